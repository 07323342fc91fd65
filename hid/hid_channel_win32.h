#pragma once
// Windows backend of CHidChannel: what it shares with its tests. The product calls only the
// CHidChannel operations; the tests under Wine use these seams to reach what a machine without
// the device cannot show (the HID library, the handles of an open channel, the registration).

#include <windows.h>
// windows.h first: the HID header needs its types (it brings hidpi.h, the capabilities, too).
#include <hidsdi.h>

#include <string>

#include "hid/hid_channel.h"

namespace hid_win32 {

// How long one output report may take to be handed to the device. The link never kills its
// worker, so a device that stops taking reports must not hold a write for ever; a report that
// has not gone after this long is cancelled and counts as failed, which ends the Write (the
// reports after it are not attempted: hid_report.h). A full-speed HID endpoint
// takes a report every few milliseconds, so a second is far beyond any working device.
inline constexpr DWORD kWriteTimeoutMs = 1000;

using GetAttributesFunction = BOOLEAN(__stdcall*)(HANDLE, PHIDD_ATTRIBUTES);
using GetHidGuidFunction = void(__stdcall*)(LPGUID);
using GetPreparsedDataFunction = BOOLEAN(__stdcall*)(HANDLE, PHIDP_PREPARSED_DATA*);
using FreePreparsedDataFunction = BOOLEAN(__stdcall*)(PHIDP_PREPARSED_DATA);
using GetCapsFunction = NTSTATUS(__stdcall*)(PHIDP_PREPARSED_DATA, PHIDP_CAPS);

// HID.DLL and the functions that the search needs, resolved at run time. module is null when
// the library could not be loaded; a function is null when it is missing. The two that find
// the device are required; the three that read its report sizes are not (without them every
// interface with the identity is tried, as the search did before it looked at sizes). The
// library is never unloaded.
struct HidLibrary {
    HMODULE module = nullptr;
    GetHidGuidFunction getHidGuid = nullptr;
    GetAttributesFunction getAttributes = nullptr;
    GetPreparsedDataFunction getPreparsedData = nullptr;
    FreePreparsedDataFunction freePreparsedData = nullptr;
    GetCapsFunction getCaps = nullptr;
};
HidLibrary LoadHidLibrary();

// The lengths of an interface's longest input and output reports, the report ID byte included
// (the bootloader's: 65 each), from its capabilities (HidD_GetPreparsedData, HidP_GetCaps) on
// handle, which needs no access rights. False when they cannot be read.
bool ReadReportLengths(const HidLibrary& library, HANDLE handle, USHORT& inputLength,
                       USHORT& outputLength);

// The platform call that failed last on this channel and its error code, or a null call when
// none has failed. The search words its FailureReason from it (FailureText); kept for a
// debugger and for tests too.
struct Failure {
    const char* call = nullptr;
    DWORD error = 0;
};
Failure LastFailure(CHidChannel& channel);

// "SetupDiGetClassDevsA failed: error 5 (Access is denied.)": the call, its error code
// (decimal, or hexadecimal above 0xFFFF as setup API codes are), and the system's text for
// the code, in UTF-8, when the system has one.
std::string FailureText(const Failure& failure);

// What the error code of a failed read or write says of the device. HID.DLL's class driver
// fails the I/O of a device that has been removed with STATUS_DEVICE_NOT_CONNECTED
// (ERROR_DEVICE_NOT_CONNECTED); STATUS_DEVICE_REMOVED, STATUS_DEVICE_DOES_NOT_EXIST and
// STATUS_NO_SUCH_DEVICE (ERROR_DEVICE_REMOVED, ERROR_DEV_NOT_EXIST, ERROR_NO_SUCH_DEVICE) say
// the same: Gone. A USB transfer cut off by the removal, and I/O on a handle whose device is
// being deleted, end in codes that a present device can give too: ERROR_GEN_FAILURE (a stalled
// or failed transfer), ERROR_BAD_COMMAND (STATUS_INVALID_DEVICE_STATE), ERROR_FILE_NOT_FOUND
// and ERROR_ACCESS_DENIED (STATUS_DELETE_PENDING, which Wine gives): MaybeGone, which the
// backend confirms by asking for the interface's attributes, answered from the class
// driver's own data while the device is there. Anything else (a cancelled read, a time-out, a
// broken pipe) says nothing of the kind: Other.
enum class IoErrorMeaning { Other, Gone, MaybeGone };
IoErrorMeaning MeaningOfIoError(DWORD error);

// How many output reports the channel's writes have handed to WriteFile since it was made:
// a Write that gives up at a failed report attempts none after it.
unsigned ReportWritesAttempted(CHidChannel& channel);

// Whether the channel's constructor found HID.DLL with both functions.
bool LibraryReady(CHidChannel& channel);

// Makes a closed channel open on two handles that the caller opened with FILE_FLAG_OVERLAPPED
// (a stand-in for a device: e.g. the client ends of two named pipes), as a search does on a
// match but with no search and no device-notification registration. The channel owns and
// closes them from then on.
void AdoptHandles(CHidChannel& channel, HANDLE writeHandle, HANDLE readHandle);

// True while the process holds a device-notification registration (one channel at a time).
bool NotificationRegistered();

}  // namespace hid_win32
