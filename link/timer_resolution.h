#pragma once
// Asks for a 1 ms system timer while an object lives. Windows rounds every sleep up to its
// timer's tick, 15.6 ms by default, so the worker's 1 ms pause in an idle pass would last
// fifteen times longer; other systems sleep as asked and need nothing. The worker holds one for
// as long as it runs. One definition per platform.

class CTimerResolution {
public:
    CTimerResolution();
    ~CTimerResolution();
    CTimerResolution(const CTimerResolution&) = delete;
    CTimerResolution& operator=(const CTimerResolution&) = delete;

private:
    [[maybe_unused]] bool m_raised = false;  // only where the system has such a timer
};
