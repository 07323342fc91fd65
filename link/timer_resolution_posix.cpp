#include "link/timer_resolution.h"

// POSIX sleeps are as fine as the program asks: nothing to raise.
CTimerResolution::CTimerResolution() = default;
CTimerResolution::~CTimerResolution() = default;
