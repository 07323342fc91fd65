#pragma once
// Character reads from a C stream that take the stream's lock once per piece instead of once
// per character. Once a program has a second thread the C library locks every getc, and a
// firmware file of 200,000 lines is several million characters.

#include <cstdio>

class CStreamLock {
public:
    explicit CStreamLock(std::FILE* file) : m_file(file) { Lock(); }
    ~CStreamLock() { Unlock(); }
    CStreamLock(const CStreamLock&) = delete;
    CStreamLock& operator=(const CStreamLock&) = delete;

    // getc for the holder of the lock.
    int Get() {
#if defined(_WIN32)
        return _getc_nolock(m_file);
#else
        return getc_unlocked(m_file);
#endif
    }

private:
    void Lock() {
#if defined(_WIN32)
        _lock_file(m_file);
#else
        flockfile(m_file);
#endif
    }
    void Unlock() {
#if defined(_WIN32)
        _unlock_file(m_file);
#else
        funlockfile(m_file);
#endif
    }

    std::FILE* m_file;
};
