#pragma once
// The simulated USB bus: the devices that are plugged in, in the order they were plugged.
// Internal to sim/; tests and programs plug devices through SimDevice::Plug.

class SimDevice;

void SimBusPlug(SimDevice* device, int vendorId, int productId);
void SimBusUnplug(SimDevice* device);
