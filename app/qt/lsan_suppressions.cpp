// Built into the desktop programs only in AddressSanitizer builds. On a real display Qt's
// platform integration talks to the session bus, and libdbus keeps a buffer until the process
// ends; LeakSanitizer would report it and fail the run after a clean exit.
// The name is LeakSanitizer's own, reserved as it is.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
    return "leak:libdbus-1.so\n";
}
