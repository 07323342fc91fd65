#pragma once
// The hid/ context of a simulated bus: channels made with it list and open the devices
// plugged into that bus, and no other. The bus must outlive every channel made with it.

#include "hid/hid_context.h"
#include "sim/sim_bus.h"

CHidContext SimHidContext(CSimBus& bus);
