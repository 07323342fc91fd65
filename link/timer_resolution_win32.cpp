/*
 * Pairs each successful timeBeginPeriod(1) with a timeEndPeriod(1), as Windows requires.
 */
#include <windows.h>

#include <timeapi.h>

#include "link/timer_resolution.h"

CTimerResolution::CTimerResolution() : m_raised(timeBeginPeriod(1) == TIMERR_NOERROR) {}

CTimerResolution::~CTimerResolution() {
    if (m_raised) timeEndPeriod(1);
}
