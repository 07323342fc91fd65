/*
 * Gathers why a search for the bootloader failed and keeps a single reason to show. The text
 * starts as "not attached"; the specific Note methods word a finding through the free functions
 * below and pass it to Note, which replaces the text only for a higher Kind. The order of findings
 * therefore matters only among equals, where the first stays.
 */
#include "hid/find_failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

CFindFailure::CFindFailure(int vendorId, int productId)
    : m_text(NotAttachedText(vendorId, productId)) {}

void CFindFailure::Note(Kind kind, std::string text) {
    // The enumerators' numeric order is the ranking, so reordering Kind changes which reason is
    // reported.
    if (static_cast<int>(kind) > static_cast<int>(m_kind)) {
        m_kind = kind;
        m_text = std::move(text);
    }
}

void CFindFailure::NoteInUse(const std::string& path) {
    Note(Kind::InUse, InUseText(path));
}

void CFindFailure::NoteNotBootloader(const std::string& path, int inputBytes, int outputBytes) {
    Note(Kind::NotBootloader, NotBootloaderText(path, inputBytes, outputBytes));
}

void CFindFailure::NoteOpenError(const std::string& path, int error) {
    // OpenErrorText tests the same two codes; change both together, or rank and wording no longer
    // agree.
    const bool permission = error == EACCES || error == EPERM;
    Note(permission ? Kind::Permission : Kind::Failed, OpenErrorText(path, error));
}

std::string NotAttachedText(int vendorId, int productId) {
    // With 32-bit ints each number takes at most 8 digits, so the longest text is 49 characters
    // and its terminator.
    char text[80];
    // Arguments above 16 bits are shown whole: they are what was searched for.
    std::snprintf(text, sizeof text, "No bootloader (USB %04x:%04x) is attached",
                  static_cast<unsigned>(vendorId), static_cast<unsigned>(productId));
    return text;
}

std::string InUseText(const std::string& path) {
    return "The bootloader at " + path + " is in use by another updater";
}

std::string NotBootloaderText(const std::string& path, int inputBytes, int outputBytes) {
    return "The HID interface at " + path +
           " has the bootloader's USB identity but is not the bootloader: its reports are " +
           std::to_string(inputBytes) + " bytes in and " + std::to_string(outputBytes) +
           " out, not 64";
}

std::string OpenErrorText(const std::string& path, int error) {
    if (error == EACCES || error == EPERM) {
        return CannotOpenText(path, "permission denied (install the udev rule, see README)");
    }
    // strerror's buffer is shared; the search runs on the window thread only.
    const char* reason =
        error != 0 ? std::strerror(error) : nullptr;  // NOLINT(concurrency-mt-unsafe)
    // Error 0 bypasses strerror, which would describe success in a message about a failure.
    return CannotOpenText(path, reason != nullptr ? reason : "no reason given");
}

std::string CannotOpenText(const std::string& path, const std::string& reason) {
    return "The bootloader at " + path + " cannot be opened: " + reason;
}
