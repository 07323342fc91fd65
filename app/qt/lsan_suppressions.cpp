// Built into the desktop programs only in AddressSanitizer builds. On a real display Qt's
// platform integration talks to the session bus, and libdbus keeps a buffer until the process
// ends; LeakSanitizer would report it and fail the run after a clean exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
