#include "app/win32/orvalen_dlg.h"

#include <commctrl.h>

#include <cstdint>
#include <string>

#include "app/win32/about_dlg.h"
#include "app/win32/captioned_message_box.h"
#include "app/win32/resource.h"
#include "link/boot_protocol.h"

COrvalenDlg::COrvalenDlg(RunSettings settings, HWND parent)
    : CModalDialog(IDD_MAIN_DIALOG, parent),
      m_hIcon(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))),
      m_sequence(*this, *this, std::move(settings)) {}

COrvalenDlg::~COrvalenDlg() {
    // Posts that the worker makes until the sequence stops it find no window.
    m_notifyTarget.SetWindow(nullptr);
}

void COrvalenDlg::DoDataExchange() {
    m_logEdit = GetDlgItem(Window(), IDC_LOG);
    m_progress = GetDlgItem(Window(), IDC_PROGRESS);
    m_execButton = GetDlgItem(Window(), IDC_EXEC_UPDATE);
}

void COrvalenDlg::UpdateData(BOOL saveAndValidate) {
    if (saveAndValidate) return;
    // The log's lines are the fixed ASCII texts and, in the line that names the firmware file,
    // a path as UTF-8: shown wide, so that any folder name reads as it is.
    const int length = MultiByteToWideChar(CP_UTF8, 0, m_logText.data(),
                                           static_cast<int>(m_logText.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, m_logText.data(), static_cast<int>(m_logText.size()),
                        text.data(), length);
    SetWindowTextW(m_logEdit, text.c_str());
}

BOOL COrvalenDlg::OnInitDialog() {
    DoDataExchange();

    HMENU systemMenu = GetSystemMenu(Window(), FALSE);
    if (systemMenu != nullptr) {
        char about[128];
        if (LoadStringA(GetModuleHandleA(nullptr), IDS_ABOUTBOX, about, sizeof about) > 0) {
            AppendMenuA(systemMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuA(systemMenu, MF_STRING, IDM_ABOUTBOX, about);
        }
    }

    SendMessageA(Window(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageA(Window(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    SetWindowTextA(Window(), m_sequence.FormatTitle().c_str());

    m_notifyTarget.SetWindow(Window());
    m_sequence.StartSequence();
    return TRUE;
}

// The message map.
bool COrvalenDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
        case WM_SYSCOMMAND:
            return OnSysCommand(static_cast<UINT>(wParam), lParam);
        case WM_PAINT:
            return OnPaint();
        case WM_QUERYDRAGICON:
            result = reinterpret_cast<LRESULT>(OnQueryDragIcon());
            return true;
        case WM_CLOSE:
            // The close box and Alt+F4 end in IDCANCEL; refused while the update runs, with a
            // word why.
            return !m_sequence.RequestClose();
        case WM_COMMAND:
            if (HIWORD(wParam) != BN_CLICKED) return false;
            if (LOWORD(wParam) == IDCANCEL) {
                OnCancelButton();
                return true;
            }
            if (LOWORD(wParam) == IDC_EXEC_UPDATE) {
                m_sequence.Go();
                return true;
            }
            return false;  // IDOK: the base's default, OnOK
        case WM_TIMER:
            if (wParam == kRefreshTimerId) m_sequence.OnTick();
            return false;  // then default processing, whatever the timer
        case WM_DEVICECHANGE:
            // Nothing here reacts to devices arriving or leaving.
            result = DefWindowProcA(Window(), message, wParam, lParam);
            return true;
        case WM_BOOT_RESPONSE:
            // wParam the command answered, lParam its first two answer bytes.
            m_sequence.OnLinkEvent(LinkEvent::Response(
                static_cast<std::uint8_t>(wParam), AnswerByte(lParam, 0), AnswerByte(lParam, 1)));
            result = 1;
            return true;
        case WM_BOOT_TIMEOUT: {
            // wParam the command, lParam why: no answer, or the device gone.
            const auto command = static_cast<std::uint8_t>(wParam);
            m_sequence.OnLinkEvent(lParam == kTimeoutDeviceGone ? LinkEvent::Gone(command)
                                                                : LinkEvent::NoResponse(command));
            result = 1;
            return true;
        }
        case WM_DESTROY:
            // Notifications posted from now on would find no window.
            m_notifyTarget.SetWindow(nullptr);
            return false;
        default:
            return false;
    }
}

bool COrvalenDlg::OnSysCommand(UINT id, LPARAM) {
    // The system keeps the low four bits of a command id for itself.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout(Window());
        dlgAbout.DoModal();
        return true;
    }
    // A close from the close box or the system menu is dropped while the update runs;
    // anything else goes on to default processing.
    return (id & 0xFFF0) == SC_CLOSE && !m_sequence.RequestClose();
}

bool COrvalenDlg::OnPaint() {
    if (!IsIconic(Window())) return false;  // the dialog paints itself
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(Window(), &paint);
    SendMessageA(Window(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(Window(), &rect);
    // Signed arithmetic, truncating towards zero: a client narrower than the icon gives a
    // negative position.
    const int x = (rect.right - rect.left - cxIcon + 1) / 2;
    const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(Window(), &paint);
    return true;
}

HCURSOR COrvalenDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

void COrvalenDlg::OnCancelButton() {
    // Escape reaches here too (the dialog manager sends IDCANCEL whatever the button's state).
    if (m_sequence.RequestClose()) OnCancel();
}

void COrvalenDlg::OnOK() {
    // Enter, with no default button, sends IDOK: it ends the dialog like CANCEL, and is
    // refused while the update runs.
    if (m_sequence.RequestClose()) CModalDialog::OnOK();
}

void COrvalenDlg::OnCancel() {
    CModalDialog::OnCancel();
}

void COrvalenDlg::OnLogLine(const std::string& text) {
    m_logText += text;
    m_logText += "\r\n";
    UpdateData(FALSE);
    // The caret after character 0x7FFF, which for any shorter log is its end, scrolled into
    // view: the newest line is always shown.
    SendMessageA(m_logEdit, EM_SETSEL, 0x7FFF, 0x7FFF);
    SendMessageA(m_logEdit, EM_SCROLLCARET, 0, 0);
}

void COrvalenDlg::OnOutcome(const RunOutcome& outcome, const std::string& boxText) {
    CaptionedMessageBox(Window(), boxText.c_str(), m_sequence.Title().c_str(),
                        MB_OK | (outcome.IsError() ? MB_ICONERROR : MB_ICONINFORMATION));
    OnCancel();
}

void COrvalenDlg::OnState(BoardState state) {
    EnableWindow(m_execButton, state == BoardState::ReadyForGo ? TRUE : FALSE);
    if (state == BoardState::Updating) {
        EnableWindow(GetDlgItem(Window(), IDCANCEL), FALSE);
        // The close box and the system menu's Close go grey with it.
        EnableMenuItem(GetSystemMenu(Window(), FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    }
}

void COrvalenDlg::OnProgress(int upper, int position) {
    SendMessageA(m_progress, PBM_SETRANGE, 0, MAKELPARAM(0, upper));
    SendMessageA(m_progress, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void COrvalenDlg::RequestTicks(unsigned periodMs) {
    // The same id again: SetTimer replaces the period.
    SetTimer(Window(), kRefreshTimerId, periodMs, nullptr);
}
