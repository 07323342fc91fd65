// CHidChannel and CHidContext on the Windows setup API and HID.DLL. HID.DLL is loaded at run
// time, once per context, so that the program starts (and reports "no device") on a system
// without it.
//
// Listing: each present HID interface is opened without access rights, which the system allows
// for any HID collection (keyboards and mice included), only to read its vendor and product
// ID, its report lengths (another interface of the device has the same identity; only the
// bootloader's reports carry 64 data bytes each way: one passed over is noted as the reason for
// a search that finds nothing else) and, for a bootloader, its serial string; its location is the
// location path of the nearest device node above it that has one (the USB port, as Device Manager
// shows it), and whether another updater holds it comes from trying its device lock. Interfaces
// that cannot even be queried are not known to be the bootloader and are passed over without a
// reason; failures of the listing itself are worded into the search's reason with the failed call
// (FailureText). Opening a board takes its device lock, so a second updater neither opens the
// device nor counts it as free, and only then opens the two overlapped handles. Nothing here is
// process-wide: there is no device-notification registration (nothing in the program read
// the notifications).

#include "hid/hid_channel_win32.h"

#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "hid/device_lock.h"
#include "hid/find_failure.h"
#include "hid/hid_report.h"
#include "text/utf8_from_utf16.h"

namespace {

bool IsHandle(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

void CloseIfHandle(HANDLE& handle) {
    if (IsHandle(handle)) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

// The first location path of the device node or of the nearest node above it that has one
// (the HID node itself has none; its USB parents do).
std::string LocationOf(DEVINST node) {
    // The HID collection, its USB interface, the composite device, the hub: the USB device's
    // node, which has the path, is at most this many steps up.
    constexpr int kNodesLookedAt = 4;
    // A multi-string of paths, each a few dozen characters per hub on the way (USB allows
    // seven tiers).
    constexpr ULONG kPathsBytes = 1024;
    for (int level = 0; level < kNodesLookedAt; ++level) {
        char paths[kPathsBytes];
        ULONG size = sizeof paths;
        ULONG type = 0;
        if (CM_Get_DevNode_Registry_PropertyA(node, CM_DRP_LOCATION_PATHS, &type, paths, &size,
                                              0) == CR_SUCCESS &&
            size > 1 && paths[0] != '\0') {
            paths[sizeof paths - 1] = '\0';
            return paths;  // a multi-string: its first entry
        }
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) break;
        node = parent;
    }
    return kUnknownLocation;
}

bool HeldByAnother(const std::string& path) {
    CDeviceLock probe;
    return probe.Take(path) == DeviceLockResult::InUse;
}  // a lock taken by the probe is given up here

}  // namespace

struct CHidContext::Backend {
    hid_win32::HidLibrary library;
    bool ready = false;  // the library and the two functions that the search needs
    // The listing's last failed call; the window thread only.
    hid_win32::Failure failure;

    void Fail(const char* call, CFindFailure* why) {
        failure.error = GetLastError();
        failure.call = call;
        if (why != nullptr) why->Note(CFindFailure::Kind::Failed, hid_win32::FailureText(failure));
    }
    // The interface at path when its identity and reports are the bootloader's, with its
    // serial; false otherwise (an interface with the identity but other reports noted into why).
    bool Query(const char* path, int vendorId, int productId, std::string& serial,
               CFindFailure* why);
};

struct CHidChannel::Backend {
    HANDLE writeHandle = INVALID_HANDLE_VALUE;
    HANDLE readHandle = INVALID_HANDLE_VALUE;
    int open = 0;
    // Signals the completion of one report's write; made once, reused by every write, so a
    // write allocates nothing.
    HANDLE writeEvent = nullptr;
    hid_win32::Failure failure;
    CDeviceLock lock;  // held while open
    unsigned writeAttempts = 0;
    bool gone = false;  // a read or write found the device removed
    // The context's HID.DLL (the channel keeps its context, so this outlives the channel).
    const hid_win32::HidLibrary* library = nullptr;

    // Records the failed call with the thread's last error; returns 0 for the caller's result.
    int Fail(const char* call) {
        failure.error = GetLastError();
        failure.call = call;
        return 0;
    }
    // Records a failed read or write (as Fail) and whether it says that the device is gone.
    void FailIo(const char* call) {
        Fail(call);
        switch (hid_win32::MeaningOfIoError(failure.error)) {
            case hid_win32::IoErrorMeaning::Gone:
                gone = true;
                break;
            case hid_win32::IoErrorMeaning::MaybeGone: {
                HIDD_ATTRIBUTES attributes{};
                attributes.Size = sizeof attributes;
                gone = library == nullptr || library->getAttributes == nullptr ||
                       library->getAttributes(readHandle, &attributes) == FALSE;
                break;
            }
            case hid_win32::IoErrorMeaning::Other:
                break;
        }
    }
    bool WriteReport(const std::uint8_t* report);
};

namespace hid_win32 {

HidLibrary LoadHidLibrary() {
    HidLibrary library;
    library.module = LoadLibraryA("HID.DLL");
    if (library.module != nullptr) {
        // GetProcAddress gives a generic function address; these are the functions' own types.
        library.getHidGuid = reinterpret_cast<GetHidGuidFunction>(
            reinterpret_cast<void*>(GetProcAddress(library.module, "HidD_GetHidGuid")));
        library.getAttributes = reinterpret_cast<GetAttributesFunction>(
            reinterpret_cast<void*>(GetProcAddress(library.module, "HidD_GetAttributes")));
        library.getSerial = reinterpret_cast<GetSerialFunction>(
            reinterpret_cast<void*>(GetProcAddress(library.module, "HidD_GetSerialNumberString")));
        library.getPreparsedData = reinterpret_cast<GetPreparsedDataFunction>(
            reinterpret_cast<void*>(GetProcAddress(library.module, "HidD_GetPreparsedData")));
        library.freePreparsedData = reinterpret_cast<FreePreparsedDataFunction>(
            reinterpret_cast<void*>(GetProcAddress(library.module, "HidD_FreePreparsedData")));
        library.getCaps = reinterpret_cast<GetCapsFunction>(
            reinterpret_cast<void*>(GetProcAddress(library.module, "HidP_GetCaps")));
    }
    return library;
}

bool ReadReportLengths(const HidLibrary& library, HANDLE handle, USHORT& inputLength,
                       USHORT& outputLength) {
    if (library.getPreparsedData == nullptr || library.freePreparsedData == nullptr ||
        library.getCaps == nullptr) {
        return false;
    }
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!library.getPreparsedData(handle, &preparsed)) {
        return false;
    }
    HIDP_CAPS caps{};
    const bool read = library.getCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS;
    library.freePreparsedData(preparsed);
    if (read) {
        inputLength = caps.InputReportByteLength;
        outputLength = caps.OutputReportByteLength;
    }
    return read;
}

Failure LastFailure(CHidChannel& channel) {
    const Failure own = channel.BackendState().failure;
    return own.call != nullptr ? own : channel.Context().State().failure;
}

IoErrorMeaning MeaningOfIoError(DWORD error) {
    constexpr DWORD kNoSuchDevice = 433;  // ERROR_NO_SUCH_DEVICE, missing from some headers
    switch (error) {
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:
        case ERROR_DEV_NOT_EXIST:
        case kNoSuchDevice:
            return IoErrorMeaning::Gone;
        case ERROR_GEN_FAILURE:
        case ERROR_BAD_COMMAND:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_ACCESS_DENIED:
            return IoErrorMeaning::MaybeGone;
        default:
            return IoErrorMeaning::Other;
    }
}

std::string FailureText(const Failure& failure) {
    char number[16];
    std::snprintf(number, sizeof number, failure.error > 0xFFFF ? "0x%08lX" : "%lu",
                  static_cast<unsigned long>(failure.error));
    std::string text =
        std::string(failure.call != nullptr ? failure.call : "A call") + " failed: error " + number;
    // Wide, then UTF-8 like every other text of the log: the narrow call gives the system's
    // language in the ANSI code page ("Acc\xE8s refus\xE9.").
    // A system message is a sentence or two; one that does not fit is left out (the call then
    // fails), and the error number still names the failure.
    constexpr DWORD kMessageChars = 256;
    wchar_t message[kMessageChars];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, failure.error, 0, message, kMessageChars, nullptr);
    while (length > 0 && (message[length - 1] == L'\r' || message[length - 1] == L'\n' ||
                          message[length - 1] == L' ')) {
        --length;
    }
    if (length > 0) text += " (" + Utf8FromWide({message, length}) + ")";
    return text;
}

unsigned ReportWritesAttempted(CHidChannel& channel) {
    return channel.BackendState().writeAttempts;
}

bool LibraryReady(CHidChannel& channel) {
    return channel.Context().State().ready;
}

void AdoptHandles(CHidChannel& channel, HANDLE writeHandle, HANDLE readHandle) {
    CHidChannel::Backend& state = channel.BackendState();
    state.writeHandle = writeHandle;
    state.readHandle = readHandle;
    state.open = 1;
}

}  // namespace hid_win32

CHidContext::CHidContext() : m_backend(std::make_shared<Backend>()) {
    m_backend->library = hid_win32::LoadHidLibrary();
    m_backend->ready = m_backend->library.module != nullptr &&
                       m_backend->library.getHidGuid != nullptr &&
                       m_backend->library.getAttributes != nullptr;
}

CHidContext::CHidContext(std::shared_ptr<Backend> backend) : m_backend(std::move(backend)) {}

CHidContext::~CHidContext() = default;

bool CHidContext::Backend::Query(const char* path, int vendorId, int productId, std::string& serial,
                                 CFindFailure* why) {
    // No access rights: enough for the attributes, and refused by no HID collection.
    HANDLE query = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               0, nullptr);
    if (!IsHandle(query)) return false;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;  // 12
    const bool read = library.getAttributes(query, &attributes) != FALSE;
    // The comparison is on ints, so an argument above 0xFFFF never matches.
    bool match = read && attributes.VendorID == vendorId && attributes.ProductID == productId;
    USHORT inputLength = 0;
    USHORT outputLength = 0;
    // Another interface of the device (its keyboard, say) has the same identity; only the
    // bootloader's has 64 data bytes each way. Sizes that cannot be read keep it a candidate.
    if (match && hid_win32::ReadReportLengths(library, query, inputLength, outputLength) &&
        (inputLength != kReportSize || outputLength != kReportSize)) {
        const auto data = [](USHORT length) { return length > 0 ? length - 1 : 0; };
        if (why != nullptr) why->NoteNotBootloader(path, data(inputLength), data(outputLength));
        match = false;
    }
    if (match && library.getSerial != nullptr) {
        // USB string descriptors hold at most 126 characters.
        wchar_t text[128] = {};
        if (library.getSerial(query, text, sizeof text - sizeof text[0]) != FALSE) {
            serial = Utf8FromWide(text);
        }
    }
    CloseHandle(query);
    return match;
}

std::vector<BootloaderInfo> CHidContext::List(int vendorId, int productId,
                                              CFindFailure* failure) const {
    Backend& state = *m_backend;
    state.failure = {};
    std::vector<BootloaderInfo> boards;
    if (!state.ready) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        state.Fail("LoadLibraryA(HID.DLL)", nullptr);
        if (failure != nullptr)
            failure->Note(CFindFailure::Kind::Failed, "HID.DLL cannot be loaded");
        return boards;
    }
    GUID interfaceGuid{};
    state.library.getHidGuid(&interfaceGuid);
    HDEVINFO set = SetupDiGetClassDevsA(&interfaceGuid, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        state.Fail("SetupDiGetClassDevsA", failure);
        return boards;
    }
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &interfaceGuid, index, &interfaceData)) {
            if (GetLastError() != ERROR_NO_MORE_ITEMS) {
                state.Fail("SetupDiEnumDeviceInterfaces", failure);
            }
            break;
        }
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, nullptr, 0, &required, nullptr);
        if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
            state.Fail("SetupDiGetDeviceInterfaceDetailA(size)", nullptr);
            continue;
        }
        auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(std::malloc(required));
        if (detail == nullptr) continue;
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        SP_DEVINFO_DATA node{};
        node.cbSize = sizeof node;
        std::string serial;
        if (!SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, detail, required, &required,
                                              &node)) {
            state.Fail("SetupDiGetDeviceInterfaceDetailA", nullptr);
        } else if (state.Query(detail->DevicePath, vendorId, productId, serial, failure)) {
            BootloaderInfo board;
            board.path = detail->DevicePath;
            board.serial = std::move(serial);
            board.location = LocationOf(node.DevInst);
            board.inUse = HeldByAnother(board.path);
            boards.push_back(std::move(board));
        }
        std::free(detail);
    }
    SetupDiDestroyDeviceInfoList(set);
    return boards;
}

CHidChannel::CHidChannel(CHidContext context)
    : m_context(std::move(context)), m_backend(std::make_unique<Backend>()) {
    Backend& state = *m_backend;
    state.library = &m_context.State().library;
    state.writeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (state.writeEvent == nullptr) state.Fail("CreateEventA");
}

CHidChannel::~CHidChannel() {
    Close();
    Backend& state = *m_backend;
    if (state.writeEvent != nullptr) CloseHandle(state.writeEvent);
    state.writeEvent = nullptr;
}

int CHidChannel::IsOpen() const {
    return m_backend->open != 0 ? 1 : 0;
}

void CHidChannel::Close() {
    Backend& state = *m_backend;
    state.gone = false;
    CloseIfHandle(state.writeHandle);
    CloseIfHandle(state.readHandle);
    // After the handles: another updater that gets the lock finds the device closed.
    state.lock.Release();
    state.open = 0;
}

bool CHidChannel::OpenOne(const BootloaderInfo& board, CFindFailure& why) {
    Backend& state = *m_backend;
    state.failure = {};
    const char* path = board.path.c_str();
    CDeviceLock taken;
    switch (taken.Take(path)) {
        case DeviceLockResult::Taken:
            break;
        case DeviceLockResult::InUse:
            why.NoteInUse(path);
            return false;
        case DeviceLockResult::Failed:
            state.failure = {"CreateMutexA", static_cast<DWORD>(taken.Error())};
            why.Note(CFindFailure::Kind::Failed,
                     CannotOpenText(path, hid_win32::FailureText(state.failure)));
            return false;
    }
    // Both handles are overlapped: reads wait at most 100 ms and each report's write is
    // bounded too (kWriteTimeoutMs), so neither can block the worker for ever.
    state.writeHandle =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (state.writeHandle == INVALID_HANDLE_VALUE) state.Fail("CreateFileA(write)");
    state.readHandle =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (state.readHandle == INVALID_HANDLE_VALUE) state.Fail("CreateFileA(read)");
    if (IsHandle(state.writeHandle) && IsHandle(state.readHandle)) {
        state.open = 1;
        state.lock = std::move(taken);
        return true;
    }
    const DWORD error = state.failure.error;
    why.Note(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                 ? CFindFailure::Kind::NotAttached
                 : CFindFailure::Kind::Failed,
             CannotOpenText(path, hid_win32::FailureText(state.failure)));
    CloseIfHandle(state.writeHandle);
    CloseIfHandle(state.readHandle);
    return false;
}

int CHidChannel::Write(const std::uint8_t* data, int length) {
    Backend& state = *m_backend;
    if (state.open == 0 || !IsHandle(state.writeHandle) || length <= 0) return 0;
    return WriteAsReports(
               data, length,
               [&state](const std::uint8_t* report) { return state.WriteReport(report); })
               ? 1
               : 0;
}

bool CHidChannel::Backend::WriteReport(const std::uint8_t* report) {
    if (writeEvent == nullptr) {
        Fail("CreateEventA");
        return false;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = writeEvent;
    DWORD written = 0;
    ++writeAttempts;
    if (!WriteFile(writeHandle, report, kReportSize, &written, &overlapped)) {
        if (GetLastError() != ERROR_IO_PENDING) {
            FailIo("WriteFile");
            return false;
        }
        if (WaitForSingleObject(writeEvent, hid_win32::kWriteTimeoutMs) != WAIT_OBJECT_0) {
            Fail("WriteFile(time-out)");
            CancelIo(writeHandle);
            // The report buffer and the record must outlive the write: wait for its end.
            GetOverlappedResult(writeHandle, &overlapped, &written, TRUE);
            return false;
        }
    }
    if (!GetOverlappedResult(writeHandle, &overlapped, &written, FALSE)) {
        FailIo("WriteFile(result)");
        return false;
    }
    return true;
}

int CHidChannel::ReadReport(std::uint8_t* destination, int capacity) {
    Backend& state = *m_backend;
    if (state.open == 0 || !IsHandle(state.readHandle) || capacity < kReportDataSize) return 0;

    HANDLE event = CreateEventA(nullptr, FALSE, TRUE, "");
    if (event == nullptr) return state.Fail("CreateEventA");
    OVERLAPPED overlapped{};
    overlapped.Offset = 0;
    overlapped.OffsetHigh = 0;
    overlapped.hEvent = event;
    std::uint8_t report[kReportSize];
    report[0] = kReportId;
    DWORD count = 0;
    if (!ReadFile(state.readHandle, report, kReportSize, &count, &overlapped) &&
        GetLastError() != ERROR_IO_PENDING) {
        state.FailIo("ReadFile");
        CloseHandle(event);
        return 0;
    }
    const bool waitedOut = WaitForSingleObject(event, kReadTimeoutMs) != WAIT_OBJECT_0;
    if (waitedOut) {
        CancelIo(state.readHandle);
        // The cancelled read still owns report and overlapped until it has finished.
        WaitForSingleObject(event, INFINITE);
    }
    // A read that ended in an error (a device unplugged mid-read, or cancelled) or delivered
    // less than a whole report has nothing to hand on: the buffer would hold stale bytes. One
    // that completed whole just as the wait ran out, before the cancel could reach it, holds a
    // report of the device's: dropping it would lose an answer.
    const bool finished = GetOverlappedResult(state.readHandle, &overlapped, &count, FALSE);
    const bool whole = finished && count == static_cast<DWORD>(kReportSize);
    if (!finished && !waitedOut) {
        state.FailIo("ReadFile(result)");
    } else if (!whole && !waitedOut) {
        state.Fail("ReadFile(short)");
    }
    CloseHandle(event);
    if (!whole) return 0;
    std::memcpy(destination, report + 1, kReportDataSize);
    return kReportDataSize;
}

bool CHidChannel::DeviceGone() const {
    return m_backend->gone;
}
