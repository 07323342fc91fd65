#include "app/update_sequence.h"

#include <cstdio>

#include "app/exit_codes.h"
#include "firmware/absolute_path.h"
#include "firmware/hex_file.h"
#include "link/boot_protocol.h"
#include "link/boot_settings.h"
#include "zelvor_version.h"

CUpdateSequence::CUpdateSequence(IBoardObserver& observer, IBoardHost& host, RunSettings settings,
                                 IClock& clock)
    : m_observer(observer),
      m_host(host),
      m_settings(std::move(settings)),
      m_link(m_settings.devices, clock),
      m_clock(clock) {
    m_link.HexFile().SetDirectory(m_settings.firmwareDirectory);
    m_runLog.Open(m_settings.runLogFolder, m_settings.program);
}

CUpdateSequence::~CUpdateSequence() {
    m_link.StopWorker();
    // Closed before the update began (CANCEL, a signal): the front end's exit code says how
    // (1, or 128 + the signal), so the line names none.
    if (m_result.kind == Outcome::None) {
        m_runLog.Write("Ended without a verdict");
    }
}

std::string CUpdateSequence::FirmwarePath() const {
    return m_settings.firmwarePath.empty() ? m_settings.firmwareDirectory + FirmwareFileName()
                                           : AbsolutePath(m_settings.firmwarePath);
}

std::string CUpdateSequence::FirmwareLine(const FirmwareSnapshot& firmware) {
    return kTextFirmwarePrefix + std::to_string(firmware.sizeBytes) + " bytes, range " +
           HexText(firmware.checksum.start, 8) + " (" + std::to_string(firmware.checksum.length) +
           " bytes), CRC " + HexText(firmware.checksum.crc, 4);
}

const std::string& CUpdateSequence::FormatTitle() {
    char title[64];
    std::snprintf(title, sizeof title, kTitleFormat, kZelvorVersionText);
    m_title = title;
    return m_title;
}

void CUpdateSequence::Log(const std::string& text) {
    WriteRunLogLine(text);
    m_observer.OnLogLine(text);
}

void CUpdateSequence::WriteRunLogLine(const std::string& text) {
    m_runLog.Write(text);
    if (!m_runLogFailureTold && m_runLog.Failed()) {
        m_runLogFailureTold = true;
        m_observer.OnRunLogFailed(m_runLog.FailureText());
    }
}

bool CUpdateSequence::Queue(std::uint8_t command, RunStep step, std::uint16_t attempts,
                            std::uint16_t timeoutMs) {
    m_step = step;
    m_attempts = attempts;
    m_timeoutMs = timeoutMs;
    return m_link.QueueRequest(command, attempts, timeoutMs);
}

void CUpdateSequence::StartSequence() {
    WriteRunLogLine(std::string("Zelvor Updater ") + kZelvorVersionText + ", firmware file " +
                    FirmwarePath());
    if (m_settings.loopBoard > 0) {
        WriteRunLogLine(kTextLoopBoardPrefix + std::to_string(m_settings.loopBoard));
    }
    m_step = RunStep::File;
    SetState(BoardState::Starting);
    Log(kTextLoadingHexFile);
    const bool opened = m_settings.firmware ? m_link.HexFile().Use(m_settings.firmware)
                        : m_settings.firmwarePath.empty()
                            ? m_link.OpenHexFile()
                            : m_link.HexFile().OpenPath(m_settings.firmwarePath);
    if (!opened) {
        // Reported by the first tick, once the window is on screen with its log.
        m_startState = StartFileFailed;
        m_host.RequestTicks(kRefreshPeriodMs);
        return;
    }
    m_fileLoaded = true;
    AnnounceFirmware();
    m_step = RunStep::Device;
    Log(kTextOpenDevice);
    if (m_link.IsDeviceOpen()) {
        m_link.CloseDevice();
    }
    if (OpenBoard()) {
        Connect();
    } else if (m_settings.waitForDevice) {
        Log(kTextWaitingForDevice);
        m_deviceWaitStartMs = m_clock.NowMs();
        m_startState = StartWaitingForDevice;
        SetState(BoardState::WaitingForDevice);
        m_host.RequestTicks(kDeviceWaitPeriodMs);
        return;
    } else {
        m_startState = StartDeviceFailed;
    }
    m_host.RequestTicks(kRefreshPeriodMs);
}

bool CUpdateSequence::OpenBoard() {
    if (m_settings.board.by == BoardChoice::By::First) {
        m_link.OpenDevice(m_settings.vendorId, m_settings.productId);
    } else {
        // Exactly the board asked for, or none: another board must never be written instead.
        const std::vector<BootloaderInfo> chosen = ChosenBoards(
            m_link.Devices().List(m_settings.vendorId, m_settings.productId), m_settings.board);
        if (chosen.empty()) {
            m_boardMissing = true;
            return false;
        }
        m_boardMissing = false;
        m_link.OpenBoard(chosen.front());
    }
    if (m_link.IsDeviceOpen() == 0) return false;
    m_board = m_link.OpenedBoard();
    return true;
}

void CUpdateSequence::Connect() {
    Log(kTextDeviceOpened);
    // Which board this run writes, as the firmware file's line names the file.
    Log(kTextBoardPrefix + DescribeBoard(m_board));
    m_observer.OnBoardOpened(m_board);
    Log(kTextConnecting);
    m_link.StopWorker();
    m_link.StartWorker(&m_host.NotificationTarget());
    Queue(BOOT_CMD_READ_VERSION, RunStep::Version, kVersionAttempts, kVersionTimeoutMs);
    m_startState = StartRunning;
}

void CUpdateSequence::OnTick() {
    switch (m_startState) {
        case StartFileFailed: {
            // Cleared first: ticks that arrive while the box is open must find nothing to do.
            m_startState = StartIdle;
            // Which file was tried and why it was refused: missing, unreadable, not a file,
            // or the line and fault of an invalid one.
            const CHexFile& file = m_link.HexFile();
            Finish(Outcome::FileFailed, kTextHexFileFailed, kTextHexFileFailed,
                   file.Path() + ": " + file.FaultText());
            break;
        }
        case StartWaitingForDevice:
            if (OpenBoard()) {
                SetState(BoardState::Starting);
                Connect();
                m_host.RequestTicks(kRefreshPeriodMs);
                break;
            }
            if (m_settings.waitMs == kWaitForever ||
                m_clock.NowMs() - m_deviceWaitStartMs < m_settings.waitMs) {
                break;
            }
            // The wait is over: the same end as a device that was not there at once.
            [[fallthrough]];
        case StartDeviceFailed: {
            m_startState = StartIdle;
            // Why: not attached (or not the board asked for), no permission, held by another
            // updater, or the system's reason.
            Finish(Outcome::DeviceFailed, kTextDeviceFailed, kTextDeviceFailed,
                   m_boardMissing ? m_settings.board.MissingText() : m_link.DeviceFailureText());
            break;
        }
        case StartRunning: {
            // The bar shows the update: the version request's attempts before the go would
            // read as an update already done.
            if (m_state != BoardState::Updating) break;
            std::int32_t position = 0;
            std::int32_t range = 0;
            m_link.GetProgress(position, range);
            int upper = 0;
            int barPosition = 0;
            ScaleProgress(position, range, upper, barPosition);
            m_observer.OnProgress(upper, barPosition);
            break;
        }
        default:
            break;
    }
}

void CUpdateSequence::Go() {
    // Once, and only when the run waits for it: a second press would erase again mid-update.
    if (m_state != BoardState::ReadyForGo || m_result.kind != Outcome::None) return;
    SetState(BoardState::Updating);
    Log(kTextErasing);
    Queue(BOOT_CMD_ERASE, RunStep::Erase, kEraseAttempts, kEraseTimeoutMs);
}

void CUpdateSequence::AnnounceFirmware() {
    Log(kTextHexFileLoaded);
    // The log always says which file was written, and what it held.
    Log(kTextFirmwareFilePrefix + m_link.HexFile().Path());
    if (const FirmwareSnapshotPtr firmware = m_link.HexFile().Snapshot()) {
        Log(FirmwareLine(*firmware));
        m_observer.OnFirmwareLoaded(*firmware);
    }
}

bool CUpdateSequence::RequestClose() {
    if (CanClose()) return true;
    if (!m_closeRefusalSaid && m_result.kind == Outcome::None) {
        m_closeRefusalSaid = true;
        Log(kTextCloseRefused);
    }
    return false;
}

bool CUpdateSequence::ReplaceFirmwareFile(const std::string& path) {
    if (!m_fileLoaded || m_result.kind != Outcome::None) return false;
    if (!CanClose()) {
        Log(kTextFileFixed);
        return false;
    }
    Log(kTextLoadingHexFile);
    // Checked on its own first: a file that fails leaves the run's file as it was.
    CHexFile candidate;
    if (!candidate.OpenPath(path)) {
        Log(candidate.Path() + ": " + candidate.FaultText());
        Log(kTextFileStaysPrefix + m_link.HexFile().Path());
        return false;
    }
    // Before the go the worker sends no program request, so the window thread may swap the
    // file it will read.
    m_link.HexFile().Use(candidate.Snapshot());
    AnnounceFirmware();
    return true;
}

void CUpdateSequence::OnResponse(std::uint8_t command, std::uint8_t byte0, std::uint8_t byte1) {
    if (m_result.kind != Outcome::None) {
        return;  // the run has ended; its outcome has been told
    }
    switch (command) {
        case BOOT_CMD_READ_VERSION: {
            Log(kTextConnected);
            char version[64];
            std::snprintf(version, sizeof version, kTextVersionFormat,
                          static_cast<int>(static_cast<std::int8_t>(byte0)),
                          static_cast<int>(static_cast<std::int8_t>(byte1)));
            Log(version);
            m_observer.OnVersion(static_cast<std::int8_t>(byte0), static_cast<std::int8_t>(byte1));
            if (m_settings.plan == UpdatePlan::Update) {
                AwaitGo();
            } else {
                // Verify only, or verify first: the board's flash is read, never changed.
                m_checkingFirst = m_settings.plan == UpdatePlan::UpdateIfDifferent;
                Verify();
            }
            break;
        }
        case BOOT_CMD_ERASE:
            Log(kTextErased);
            Log(kTextWriting);
            // Refused only when the file has no record line to send, which a file that passed
            // the check always has; were it refused, nothing would be in flight and nothing
            // would ever end the run, so it ends here like every other failure.
            if (!Queue(BOOT_CMD_PROGRAM, RunStep::Program, kProgramAttempts, kProgramTimeoutMs)) {
                Finish(Outcome::NothingToProgram, kTextNothingToProgram, kTextNothingToProgram);
            }
            break;
        case BOOT_CMD_PROGRAM:
            // Every line is sent: the progress ends full, whatever the last tick showed.
            m_observer.OnProgramCompleted(m_link.HexFile().LineTotal());
            Log(kTextProgrammed);
            Verify();
            break;
        case BOOT_CMD_READ_CRC: {
            m_deviceCrc = static_cast<std::uint16_t>(byte0 | (byte1 << 8));
            m_fileCrc = m_link.LocalCrc();
            m_crcKnown = true;
            const bool same = m_deviceCrc == m_fileCrc;
            if (m_checkingFirst) {
                m_checkingFirst = false;
                if (same) {
                    Finish(Outcome::Unchanged, kTextAlreadyHeld, kTextAlreadyHeld);
                } else {
                    Log(kTextHoldsOther);
                    AwaitGo();
                }
            } else if (same) {
                const bool updated = m_settings.plan != UpdatePlan::VerifyOnly;
                Finish(updated ? Outcome::Success : Outcome::Verified, kTextVerified,
                       updated ? kTextSuccess : kTextVerified);
            } else {
                Finish(Outcome::VerificationFailed, kTextVerifyFailed, kTextVerifyFailed,
                       CrcReason(m_deviceCrc, m_fileCrc));
            }
            break;
        }
        default:
            break;
    }
}

void CUpdateSequence::OnNoResponse(std::uint8_t command, bool gone) {
    if (command >= BOOT_CMD_READ_VERSION && command <= BOOT_CMD_READ_CRC &&
        m_result.kind == Outcome::None) {
        // The step of the request in flight: the sequence queued every one of them.
        if (!gone) {
            m_result.attempts = m_attempts;
            m_result.timeoutMs = m_timeoutMs;
        }
        Finish(Outcome::NoResponse, kTextNoResponse, kTextNoResponse,
               gone ? DisconnectedReason(m_step) : NoAnswerReason(m_step, m_attempts, m_timeoutMs));
    }
}

void CUpdateSequence::Verify() {
    Log(kTextVerifying);
    Queue(BOOT_CMD_READ_CRC, RunStep::Verify, kCrcAttempts, kCrcTimeoutMs);
}

void CUpdateSequence::AwaitGo() {
    SetState(BoardState::ReadyForGo);
}

void CUpdateSequence::SetState(BoardState state) {
    m_state = state;
    m_observer.OnState(state);
}

bool CUpdateSequence::VerifiedCrcs(std::uint16_t& deviceCrc, std::uint16_t& fileCrc) const {
    deviceCrc = m_deviceCrc;
    fileCrc = m_fileCrc;
    return m_crcKnown;
}

void CUpdateSequence::OnLinkEvent(const LinkEvent& event) {
    switch (event.kind) {
        case LinkEventKind::Response:
            OnResponse(event.command, event.answer[0], event.answer[1]);
            break;
        case LinkEventKind::NoResponse:
            OnNoResponse(event.command, false);
            break;
        case LinkEventKind::Gone:
            OnNoResponse(event.command, true);
            break;
        case LinkEventKind::None:
            break;
    }
}

bool CUpdateSequence::ProgramProgress(std::int32_t& done, std::int32_t& total) {
    if (m_link.CurrentCommand() != BOOT_CMD_PROGRAM || m_result.kind != Outcome::None) {
        return false;
    }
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
                             const std::string& reason) {
    if (m_result.kind != Outcome::None) {
        return;
    }
    m_result.kind = outcome;
    m_result.step = m_step;
    m_result.text = boxText;
    m_result.reason = reason;
    m_result.crcsKnown = m_crcKnown;
    m_result.deviceCrc = m_deviceCrc;
    m_result.fileCrc = m_fileCrc;
    if (!reason.empty()) {
        Log(reason);
    }
    Log(logText);
    WriteRunLogLine(std::string("Outcome: ") + boxText + " (exit code " +
                    std::to_string(ExitCodeFor(outcome)) + ")");
    // The box names the run log only while it is written: a path that holds nothing would
    // send the person looking in vain.
    const std::string runLog = m_runLog.Failed() ? std::string() : m_runLog.Path();
    m_observer.OnOutcome(m_result, OutcomeBoxText(m_result, runLog));
}
