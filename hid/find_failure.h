#pragma once
// Why a search for the bootloader opened nothing: the one log line that comes before "Device
// opened failed", so that a person can tell "not attached" from "attached, but this program may
// not open it". Every backend words its reasons here, so the texts are the same on each
// platform (and exactly what the tests of a real kernel look for).
//
// A search starts from "nothing with the identity is present" and notes what went wrong with
// each matching interface it tried; the most telling note is kept: an interface with the
// identity but not the bootloader's reports beats "not attached", a failure to open beats
// that, another updater holding the device beats that, and missing permission beats
// everything, being the one a person has to fix. Among notes of one kind the first (in the
// system's order) is kept.

#include <string>

class CFindFailure {
public:
    enum class Kind {
        NotAttached = 0,    // no interface with the identity
        NotBootloader = 1,  // an interface with the identity, but other reports
        Failed = 2,         // present (or the search itself failed): the system's reason
        InUse = 3,          // present, held by another updater
        Permission = 4,     // present, this user may not open it
    };

    // Starts as NotAttached for the identity that the search looks for.
    CFindFailure(int vendorId, int productId);

    // Keeps text when kind ranks above the kind kept so far.
    void Note(Kind kind, std::string text);
    // The interface at path is held by another updater.
    void NoteInUse(const std::string& path);
    // The interface at path has the identity but reports of inputBytes and outputBytes bytes.
    void NoteNotBootloader(const std::string& path, int inputBytes, int outputBytes);
    // Opening the interface at path failed with the system error code error (errno):
    // EACCES and EPERM are missing permission, anything else a failure with its strerror text.
    void NoteOpenError(const std::string& path, int error);

    Kind Which() const { return m_kind; }
    const std::string& Text() const { return m_text; }

private:
    Kind m_kind = Kind::NotAttached;
    std::string m_text;
};

// "No bootloader (USB 1209:0001) is attached": four lower-case hexadecimal digits each, as
// udev and lsusb write them.
std::string NotAttachedText(int vendorId, int productId);
// "The bootloader at PATH is in use by another updater".
std::string InUseText(const std::string& path);
// "The HID interface at PATH has the bootloader's USB identity but is not the bootloader: its
// reports are 8 bytes in and 1 out, not 64".
std::string NotBootloaderText(const std::string& path, int inputBytes, int outputBytes);
// "The bootloader at PATH cannot be opened: permission denied (install the udev rule, see
// README)" for EACCES and EPERM; "The bootloader at PATH cannot be opened: " and the system's
// text (strerror) for any other errno value.
std::string OpenErrorText(const std::string& path, int error);
// "The bootloader at PATH cannot be opened: " and reason, for failures that the platform
// words itself (a Windows call and its error).
std::string CannotOpenText(const std::string& path, const std::string& reason);
