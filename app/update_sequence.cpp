#include "app/update_sequence.h"

#include <cstdio>

#include "app/exit_codes.h"
#include "firmware/hex_file.h"
#include "link/boot_protocol.h"
#include "link/boot_settings.h"

CUpdateSequence::CUpdateSequence(IUpdateWindow& window, IClock& clock)
    : m_window(window), m_link(clock), m_clock(clock) {}

CUpdateSequence::~CUpdateSequence() {
    m_link.StopWorker();
    // Closed before the update began (CANCEL, a signal): the front end's exit code says how
    // (1, or 128 + the signal), so the line names none.
    if (m_outcome == Outcome::None) {
        m_runLog.Write("Ended without a verdict");
    }
}

void CUpdateSequence::SetFirmwareDirectory(const std::string& directory) {
    m_firmwareDirectory = directory;
    m_link.HexFile().SetDirectory(directory);
}

void CUpdateSequence::SetFirmwarePath(const std::string& path) {
    m_firmwarePath = path;
}

void CUpdateSequence::SetDeviceWait(bool wait, std::uint32_t waitMs) {
    m_deviceWait = wait;
    m_deviceWaitMs = waitMs;
}

void CUpdateSequence::EnableRunLog(const std::string& folder, const std::string& program) {
    m_runLog.Open(folder, program);
}

std::string CUpdateSequence::FirmwarePath() const {
    return m_firmwarePath.empty() ? m_firmwareDirectory + FirmwareFileName() : m_firmwarePath;
}

const std::string& CUpdateSequence::FormatTitle() {
    char title[64];
    std::snprintf(title, sizeof title, kTitleFormat, kTitleVersionText);
    m_title = title;
    return m_title;
}

void CUpdateSequence::Log(const std::string& text) {
    m_runLog.Write(text);
    m_window.AppendLog(text);
}

void CUpdateSequence::StartSequence() {
    m_runLog.Write(std::string("Zelvor Updater ") + kTitleVersionText + ", firmware file " +
                   FirmwarePath());
    m_window.EnableExecButton(false);
    Log(kTextLoadingHexFile);
    const bool opened =
        m_firmwarePath.empty() ? m_link.OpenHexFile() : m_link.HexFile().OpenPath(m_firmwarePath);
    if (!opened) {
        // Reported by the first tick, once the window is on screen with its log.
        m_startState = StartFileFailed;
        m_window.StartRefreshTimer(kRefreshTimerId, kRefreshPeriodMs);
        return;
    }
    Log(kTextHexFileLoaded);
    // The log always says which file was written.
    Log(kTextFirmwareFilePrefix + m_link.HexFile().Path());
    Log(kTextOpenDevice);
    if (m_link.IsDeviceOpen()) {
        m_link.CloseDevice();
    }
    m_link.OpenDevice(kBootVendorId, kBootProductId, m_window.NativeWindow());
    if (m_link.IsDeviceOpen()) {
        Connect();
    } else if (m_deviceWait) {
        Log(kTextWaitingForDevice);
        m_deviceWaitStartMs = m_clock.NowMs();
        m_startState = StartWaitingForDevice;
        m_window.StartRefreshTimer(kRefreshTimerId, kDeviceWaitPeriodMs);
        m_window.RefreshControls();
        return;
    } else {
        m_startState = StartDeviceFailed;
    }
    m_window.StartRefreshTimer(kRefreshTimerId, kRefreshPeriodMs);
    m_window.RefreshControls();
}

void CUpdateSequence::Connect() {
    Log(kTextDeviceOpened);
    Log(kTextConnecting);
    m_link.StopWorker();
    m_link.StartWorker(&m_window.NotificationTarget());
    m_link.QueueRequest(BOOT_CMD_READ_VERSION, kVersionAttempts, kVersionTimeoutMs);
    m_startState = StartRunning;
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
            Log(file.Path() + ": " + file.FaultText());
            Finish(Outcome::FileFailed, kTextHexFileFailed, kTextHexFileFailed, kIconError);
            break;
        }
        case StartWaitingForDevice:
            m_link.OpenDevice(kBootVendorId, kBootProductId, m_window.NativeWindow());
            if (m_link.IsDeviceOpen()) {
                Connect();
                m_window.StartRefreshTimer(kRefreshTimerId, kRefreshPeriodMs);
                m_window.RefreshControls();
                break;
            }
            if (m_deviceWaitMs == kWaitForever ||
                m_clock.NowMs() - m_deviceWaitStartMs < m_deviceWaitMs) {
                break;
            }
            // The wait is over: the same end as a device that was not there at once.
            [[fallthrough]];
        case StartDeviceFailed: {
            m_startState = StartIdle;
            // Why: not attached, no permission, held by another updater, or the system's reason.
            const std::string& reason = m_link.DeviceFailureText();
            if (!reason.empty()) {
                Log(reason);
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
            m_window.SetProgress(upper, barPosition);
            break;
        }
        default:
            break;
    }
}

void CUpdateSequence::OnExecUpdate() {
    m_window.EnableExecButton(false);
    m_window.DisableCancelButton();
    m_cancelEnabled = false;
    Log(kTextErasing);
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
            Log(kTextConnected);
            char version[64];
            std::snprintf(version, sizeof version, kTextVersionFormat,
                          static_cast<int>(static_cast<std::int8_t>(byte0)),
                          static_cast<int>(static_cast<std::int8_t>(byte1)));
            Log(version);
            m_window.OnBootloaderVersion(static_cast<std::int8_t>(byte0),
                                         static_cast<std::int8_t>(byte1));
            m_window.EnableExecButton(true);
            break;
        }
        case BOOT_CMD_ERASE:
            Log(kTextErased);
            Log(kTextWriting);
            // Refused only when the file has no record line to send, which a file that passed
            // the check always has; were it refused, nothing would be in flight and nothing
            // would ever end the run, so it ends here like every other failure.
            if (!m_link.QueueRequest(BOOT_CMD_PROGRAM, kProgramAttempts, kProgramTimeoutMs)) {
                Finish(Outcome::NothingToProgram, kTextNothingToProgram, kTextNothingToProgram,
                       kIconError);
            }
            break;
        case BOOT_CMD_PROGRAM:
            Log(kTextProgrammed);
            Log(kTextVerifying);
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

std::intptr_t CUpdateSequence::OnBootTimeout(std::uintptr_t wParam, std::intptr_t lParam) {
    if (wParam >= BOOT_CMD_READ_VERSION && wParam <= BOOT_CMD_READ_CRC &&
        m_outcome == Outcome::None) {
        if (lParam == kTimeoutDeviceGone) {
            Log(kTextDisconnected);
        }
        Finish(Outcome::NoResponse, kTextNoResponse, kTextNoResponse, kIconError);
    }
    return 1;
}

bool CUpdateSequence::ProgramProgress(std::int32_t& done, std::int32_t& total) {
    if (m_link.CurrentCommand() != BOOT_CMD_PROGRAM || m_outcome != Outcome::None) return false;
    m_link.GetProgress(done, total);
    return true;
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
    Log(logText);
    m_runLog.Write(std::string("Outcome: ") + boxText + " (exit code " +
                   std::to_string(ExitCodeFor(outcome)) + ")");
    m_window.ShowMessageBox(boxText, m_title, icon);
    m_window.CloseDialog();
}
