#include "app/update_sequence.h"

#include <cstdio>

#include "firmware/hex_file.h"
#include "link/boot_protocol.h"
#include "link/boot_settings.h"

CUpdateSequence::CUpdateSequence(IClock& clock) : m_link(clock) {}

CUpdateSequence::~CUpdateSequence() = default;

void CUpdateSequence::SetFirmwareDirectory(const std::string& directory) {
    m_link.HexFile().SetDirectory(directory);
}

const std::string& CUpdateSequence::FormatTitle() {
    char title[64];
    std::snprintf(title, sizeof title, kTitleFormat, kTitleVersionText);
    m_title = title;
    return m_title;
}

void CUpdateSequence::StartSequence() {
    EnableExecButton(false);
    AppendLog(kTextLoadingHexFile);
    if (!m_link.OpenHexFile()) {
        // Reported by the first tick, once the window is on screen with its log.
        m_startState = StartFileFailed;
        StartRefreshTimer(kRefreshTimerId, kRefreshPeriodMs);
        return;
    }
    AppendLog(kTextHexFileLoaded);
    // The log always says which file was written.
    AppendLog(kTextFirmwareFilePrefix + m_link.HexFile().Path());
    AppendLog(kTextOpenDevice);
    if (m_link.IsDeviceOpen()) {
        m_link.CloseDevice();
    }
    m_link.OpenDevice(kBootVendorId, kBootProductId, NativeWindow());
    if (!m_link.IsDeviceOpen()) {
        m_startState = StartDeviceFailed;
    } else {
        AppendLog(kTextDeviceOpened);
        AppendLog(kTextConnecting);
        m_link.StopWorker();
        m_link.StartWorker(&NotificationTarget());
        m_link.QueueRequest(BOOT_CMD_READ_VERSION, kVersionAttempts, kVersionTimeoutMs);
        m_startState = StartRunning;
    }
    StartRefreshTimer(kRefreshTimerId, kRefreshPeriodMs);
    RefreshControls();
}

void CUpdateSequence::OnTimer(std::uintptr_t timerId) {
    if (timerId != kRefreshTimerId) {
        return;
    }
    switch (m_startState) {
        case StartFileFailed: {
            // Cleared first: ticks that arrive while the box is open must find nothing to do.
            m_startState = StartIdle;
            // Which file was tried and why it was refused: missing, unreadable, not a file,
            // or the line and fault of an invalid one.
            const CHexFile& file = m_link.HexFile();
            AppendLog(file.Path() + ": " + file.FaultText());
            Finish(Outcome::FileFailed, kTextHexFileFailed, kTextHexFileFailed, kIconError);
            break;
        }
        case StartDeviceFailed: {
            m_startState = StartIdle;
            // Why: not attached, no permission, held by another updater, or the system's reason.
            const std::string& reason = m_link.DeviceFailureText();
            if (!reason.empty()) {
                AppendLog(reason);
            }
            Finish(Outcome::DeviceFailed, kTextDeviceFailed, kTextDeviceFailed, kIconError);
            break;
        }
        case StartRunning: {
            std::int32_t position = 0;
            std::int32_t range = 0;
            m_link.GetProgress(position, range);
            int upper = 0;
            int barPosition = 0;
            ScaleProgress(position, range, upper, barPosition);
            SetProgress(upper, barPosition);
            break;
        }
        default:
            break;
    }
}

void CUpdateSequence::OnExecUpdate() {
    EnableExecButton(false);
    DisableCancelButton();
    m_cancelEnabled = false;
    AppendLog(kTextErasing);
    m_link.QueueRequest(BOOT_CMD_ERASE, kEraseAttempts, kEraseTimeoutMs);
}

std::intptr_t CUpdateSequence::OnBootResponse(std::uintptr_t wParam, std::intptr_t lParam) {
    const std::uint8_t byte0 = AnswerByte(lParam, 0);
    const std::uint8_t byte1 = AnswerByte(lParam, 1);
    if (m_outcome != Outcome::None) {
        return 1;  // the run has ended; its one box has been shown
    }
    switch (wParam) {
        case BOOT_CMD_READ_VERSION: {
            AppendLog(kTextConnected);
            char version[64];
            std::snprintf(version, sizeof version, kTextVersionFormat,
                          static_cast<int>(static_cast<std::int8_t>(byte0)),
                          static_cast<int>(static_cast<std::int8_t>(byte1)));
            AppendLog(version);
            EnableExecButton(true);
            break;
        }
        case BOOT_CMD_ERASE:
            AppendLog(kTextErased);
            AppendLog(kTextWriting);
            // Refused only when the file has no record line left to send (it changed on disk
            // since it was validated): nothing would be in flight and nothing would ever end
            // the run, so it ends here like every other failure.
            if (!m_link.QueueRequest(BOOT_CMD_PROGRAM, kProgramAttempts, kProgramTimeoutMs)) {
                Finish(Outcome::NothingToProgram, kTextNothingToProgram, kTextNothingToProgram,
                       kIconError);
            }
            break;
        case BOOT_CMD_PROGRAM:
            AppendLog(kTextProgrammed);
            AppendLog(kTextVerifying);
            m_link.QueueRequest(BOOT_CMD_READ_CRC, kCrcAttempts, kCrcTimeoutMs);
            break;
        case BOOT_CMD_READ_CRC: {
            const std::uint16_t deviceCrc = static_cast<std::uint16_t>(byte0 | (byte1 << 8));
            if (deviceCrc == m_link.LocalCrc()) {
                Finish(Outcome::Success, kTextVerified, kTextSuccess, kIconInformation);
            } else {
                Finish(Outcome::VerificationFailed, kTextVerifyFailed, kTextVerifyFailed,
                       kIconError);
            }
            break;
        }
        default:
            break;
    }
    return 1;
}

std::intptr_t CUpdateSequence::OnBootTimeout(std::uintptr_t wParam, std::intptr_t /*lParam*/) {
    if (wParam >= BOOT_CMD_READ_VERSION && wParam <= BOOT_CMD_READ_CRC) {
        Finish(Outcome::NoResponse, kTextNoResponse, kTextNoResponse, kIconError);
    }
    return 1;
}

void CUpdateSequence::ScaleProgress(std::int32_t position, std::int32_t range, int& upper,
                                    int& scaledPosition) {
    if (range <= kProgressLimit) {
        // The bar's classic behaviour: the low 16 bits of the range, the position unchanged.
        upper = static_cast<int>(range & 0xFFFF);
        scaledPosition = static_cast<int>(position);
        return;
    }
    // Proportional scaling is monotonic in the position, so the bar cannot run backwards.
    const std::int64_t clamped = position < 0 ? 0 : (position > range ? range : position);
    upper = kProgressLimit;
    scaledPosition = static_cast<int>(clamped * kProgressLimit / range);
}

void CUpdateSequence::Finish(Outcome outcome, const char* logText, const char* boxText,
                             unsigned icon) {
    if (m_outcome != Outcome::None) {
        return;
    }
    m_outcome = outcome;
    AppendLog(logText);
    ShowMessageBox(boxText, m_title, icon);
    CloseDialog();
}
