// CHidChannel on the Windows setup API and HID.DLL. HID.DLL is loaded at run time so that the
// program starts (and reports "no device") on a system without it.
//
// Search: each present HID interface is opened without access rights, which the system allows
// for any HID collection (keyboards and mice included), only to read its vendor and product
// ID and its report lengths (another interface of the device has the same identity; only the
// bootloader's reports carry 64 data bytes each way). On a match the device lock (device_lock.h) is
// taken, so a second updater neither opens the device nor is counted as a match, and only then are
// the two overlapped handles opened. Interfaces that cannot even be queried are not known to be the
// bootloader and are passed over without a reason; failures of the search itself and of opening a
// match are worded into FailureReason with the failed call (FailureText).

#include "hid/hid_channel_win32.h"

#include <dbt.h>
#include <setupapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "hid/device_lock.h"
#include "hid/find_failure.h"
#include "hid/hid_report.h"

namespace {

// The device-notification registration: one per process, as there is one open channel at a
// time. Touched only on the window thread (Find and Close).
HDEVNOTIFY g_notification = nullptr;

bool IsHandle(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

void CloseIfHandle(HANDLE& handle) {
    if (IsHandle(handle)) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

}  // namespace

struct CHidChannel::Backend {
    int libraryLoaded = 0;
    hid_win32::HidLibrary library;
    GUID interfaceGuid{};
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

    // Records the failed call with the thread's last error; returns 0 for the caller's result.
    int Fail(const char* call) {
        failure.error = GetLastError();
        failure.call = call;
        return 0;
    }
    // Records the failed call and notes it as the reason of a failed search.
    void FailSearch(const char* call, CFindFailure& why) {
        Fail(call);
        why.Note(CFindFailure::Kind::Failed, hid_win32::FailureText(failure));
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
                gone = library.getAttributes == nullptr ||
                       library.getAttributes(readHandle, &attributes) == FALSE;
                break;
            }
            case hid_win32::IoErrorMeaning::Other:
                break;
        }
    }
    int SearchInterfaces(int vendorId, int productId, HWND window, CFindFailure& why);
    bool OpenIfMatching(const char* path, int vendorId, int productId, CFindFailure& why);
    void Register(HWND window);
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
    return channel.BackendState().failure;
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
    wchar_t message[256];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, failure.error, 0, message, 256, nullptr);
    while (length > 0 && (message[length - 1] == L'\r' || message[length - 1] == L'\n' ||
                          message[length - 1] == L' ')) {
        --length;
    }
    char utf8[1024];
    const int bytes = length > 0
                          ? WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(length), utf8,
                                                sizeof utf8, nullptr, nullptr)
                          : 0;
    if (bytes > 0) text += " (" + std::string(utf8, static_cast<std::size_t>(bytes)) + ")";
    return text;
}

unsigned ReportWritesAttempted(CHidChannel& channel) {
    return channel.BackendState().writeAttempts;
}

bool LibraryReady(CHidChannel& channel) {
    const CHidChannel::Backend& state = channel.BackendState();
    return state.libraryLoaded == 1 && state.library.getHidGuid != nullptr &&
           state.library.getAttributes != nullptr;
}

void AdoptHandles(CHidChannel& channel, HANDLE writeHandle, HANDLE readHandle) {
    CHidChannel::Backend& state = channel.BackendState();
    state.writeHandle = writeHandle;
    state.readHandle = readHandle;
    state.open = 1;
}

bool NotificationRegistered() {
    return g_notification != nullptr;
}

}  // namespace hid_win32

CHidChannel::CHidChannel() : m_backend(std::make_unique<Backend>()) {
    Backend& state = *m_backend;
    state.library = hid_win32::LoadHidLibrary();
    state.libraryLoaded = state.library.module != nullptr ? 1 : 0;
    state.writeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (state.writeEvent == nullptr) state.Fail("CreateEventA");
}

CHidChannel::~CHidChannel() {
    Close();
    Backend& state = *m_backend;
    if (state.writeEvent != nullptr) CloseHandle(state.writeEvent);
    state.writeEvent = nullptr;
    state.libraryLoaded = 0;  // the library itself stays loaded until the process ends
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
    if (state.open == 1) {
        state.open = 0;
        if (g_notification != nullptr) {
            UnregisterDeviceNotification(g_notification);
            g_notification = nullptr;
        }
    }
}

int CHidChannel::Find(int vendorId, int productId, void* window) {
    Close();
    Backend& state = *m_backend;
    CFindFailure why(vendorId, productId);
    if (state.libraryLoaded == 0 || state.library.getHidGuid == nullptr ||
        state.library.getAttributes == nullptr) {
        state.Fail("LoadLibraryA(HID.DLL)");
        why.Note(CFindFailure::Kind::Failed, "HID.DLL cannot be loaded");
    } else {
        state.library.getHidGuid(&state.interfaceGuid);
        state.SearchInterfaces(vendorId, productId, static_cast<HWND>(window), why);
    }
    m_failureReason = state.open == 1 ? std::string() : why.Text();
    return state.open;
}

int CHidChannel::Backend::SearchInterfaces(int vendorId, int productId, HWND window,
                                           CFindFailure& why) {
    HDEVINFO set = SetupDiGetClassDevsA(&interfaceGuid, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        FailSearch("SetupDiGetClassDevsA", why);
        return 0;
    }

    for (DWORD index = 0; open == 0; ++index) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &interfaceGuid, index, &interfaceData)) {
            if (GetLastError() != ERROR_NO_MORE_ITEMS) {
                FailSearch("SetupDiEnumDeviceInterfaces", why);
            }
            break;
        }
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, nullptr, 0, &required, nullptr);
        if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
            Fail("SetupDiGetDeviceInterfaceDetailA(size)");
            continue;
        }
        auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(std::malloc(required));
        if (detail == nullptr) continue;
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, detail, required, &required,
                                             nullptr)) {
            OpenIfMatching(detail->DevicePath, vendorId, productId, why);
        } else {
            Fail("SetupDiGetDeviceInterfaceDetailA");
        }
        std::free(detail);
    }
    if (open == 1) Register(window);
    SetupDiDestroyDeviceInfoList(set);
    return open;
}

bool CHidChannel::Backend::OpenIfMatching(const char* path, int vendorId, int productId,
                                          CFindFailure& why) {
    // No access rights: enough for the attributes, and refused by no HID collection.
    HANDLE query = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               0, nullptr);
    if (!IsHandle(query)) {
        Fail("CreateFileA(query)");
        return false;
    }
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;  // 12
    const bool read = library.getAttributes(query, &attributes) != FALSE;
    if (!read) Fail("HidD_GetAttributes");
    USHORT inputLength = 0;
    USHORT outputLength = 0;
    const bool sized = hid_win32::ReadReportLengths(library, query, inputLength, outputLength);
    CloseHandle(query);
    // The comparison is on ints, so an argument above 0xFFFF never matches.
    if (!read || attributes.VendorID != vendorId || attributes.ProductID != productId) {
        return false;
    }
    // Another interface of the device (its keyboard, say) has the same identity; only the
    // bootloader's has 64 data bytes each way. Sizes that cannot be read keep it a candidate.
    if (sized && (inputLength != kReportSize || outputLength != kReportSize)) {
        const auto data = [](USHORT length) { return length > 0 ? length - 1 : 0; };
        why.NoteNotBootloader(path, data(inputLength), data(outputLength));
        return false;
    }

    CDeviceLock taken;
    switch (taken.Take(path)) {
        case DeviceLockResult::Taken:
            break;
        case DeviceLockResult::InUse:
            why.NoteInUse(path);
            return false;
        case DeviceLockResult::Failed:
            failure = {"CreateMutexA", static_cast<DWORD>(taken.Error())};
            why.Note(CFindFailure::Kind::Failed,
                     CannotOpenText(path, hid_win32::FailureText(failure)));
            return false;
    }
    // Both handles are overlapped: reads wait at most 100 ms and each report's write is
    // bounded too (kWriteTimeoutMs), so neither can block the worker for ever.
    writeHandle =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (writeHandle == INVALID_HANDLE_VALUE) Fail("CreateFileA(write)");
    readHandle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (readHandle == INVALID_HANDLE_VALUE) Fail("CreateFileA(read)");
    if (IsHandle(writeHandle) && IsHandle(readHandle)) {
        open = 1;
        lock = std::move(taken);
        return true;
    }
    why.Note(CFindFailure::Kind::Failed, CannotOpenText(path, hid_win32::FailureText(failure)));
    CloseIfHandle(writeHandle);
    CloseIfHandle(readHandle);
    return false;
}

void CHidChannel::Backend::Register(HWND window) {
    DEV_BROADCAST_DEVICEINTERFACE_A filter;
    std::memset(&filter, 0, sizeof filter);
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_reserved = 0;
    filter.dbcc_classguid = interfaceGuid;
    // A failed registration leaves the channel open: nothing in the program acts on the
    // notifications, and Close then has nothing to end.
    g_notification = RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (g_notification == nullptr) Fail("RegisterDeviceNotificationA");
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
