// Smoke tests of the Windows dialog app, run under Wine on a virtual display: a console
// program that starts the app from a fresh folder and drives it through the window system as
// a person would (reading window texts, clicking buttons, sending system commands), then
// checks that the app ends by itself.
//
//   zelvor_gui_driver <scenario> <app.exe> [<firmware file>]
//
// Scenarios:
//   no-firmware  no firmware file beside the app: "Hex file loading failed", then it ends
//   no-device    a firmware file but no device: why, then "Device opened failed", then it ends
//   layout       (simulated device) the main dialog's controls against the resource table
//   about        (simulated device) the About box from the system menu, twice
//   cancel       (simulated device) CANCEL while connected ends the app with no box
//   unicode-folder
//                (simulated device) started from a folder whose name the ANSI code page cannot
//                spell: the firmware file beside it is found and named in the log
//   file-argument
//                (simulated device) the firmware file, under a name that the ANSI code page
//                cannot spell and not beside the app, given as the app's argument (as a file
//                dropped onto its icon arrives): that file is loaded and named in the log
//   update       (simulated device) the bar stays empty until EXEC UPDATE, which runs to
//                "Update Success"; closing is refused, once with a word why, while the update
//                runs; the box shows its caption whole; then it ends
//
// Exit code 0 when every check held; 1 with the failed checks on stderr otherwise.

#include <windows.h>
// after windows.h, whose types it uses
#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr char kTitle[] = "Zelvor Updater Ver1.21";
constexpr int kIdProgress = 1000, kIdLog = 1001, kIdExec = 1002, kIdVersionText = 1003;
constexpr int kIdMessageText = 0xFFFF;  // the message box's text control
// How long the driver waits for the app to show what it must before calling it stuck. The app
// promises what it shows, not how soon: a busy machine can slow Wine tenfold, so this only
// tells a hang from a slow run.
constexpr DWORD kPatienceMs = 120000;

int g_failures = 0;

void Check(bool condition, const std::string& what) {
    if (!condition) {
        ++g_failures;
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    }
}

// Wine hands Unix paths to the program unchanged; its Z: drive is the Unix root.
std::string WindowsPath(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

std::string FileName(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::wstring Wide(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                           wide.data(), static_cast<int>(wide.size()));
    wide.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return wide;
}

std::string Narrow(const std::wstring& wide) {
    std::string text(wide.size() * 2, '\0');
    const int length =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                            static_cast<int>(text.size()), nullptr, nullptr);
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return text;
}

std::wstring WideDirectory(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The \\?\ form, which the file functions take beyond MAX_PATH.
std::wstring Extended(const std::wstring& path) {
    return path.rfind(L"\\\\", 0) == 0 ? path : L"\\\\?\\" + path;
}

// Where a scenario's app is started from. unicode-folder: a folder whose name the ANSI code
// page cannot spell, which the narrow module-name call would give back with '?' in it.
std::wstring FolderFor(const std::string& scenario, const std::wstring& base) {
    std::wstring folder = base + L"smoke-" + Wide(scenario) + L"\\";
    CreateDirectoryW(Extended(folder).c_str(), nullptr);
    if (scenario == "unicode-folder") {
        folder += L"\u8868\u793A-\u0444\u0430\u0439\u043B\\";
        CreateDirectoryW(Extended(folder).c_str(), nullptr);
    }
    if (GetFileAttributesW(Extended(folder).c_str()) == INVALID_FILE_ATTRIBUTES) {
        Check(false, "make the folder for " + scenario);
        return {};
    }
    return folder;
}

std::wstring WideText(HWND window) {
    wchar_t text[8192];
    const LRESULT length = SendMessageW(window, WM_GETTEXT, sizeof text / sizeof text[0],
                                        reinterpret_cast<LPARAM>(text));
    return std::wstring(text, static_cast<std::size_t>(length));
}

std::string Text(HWND window) {
    if (window == nullptr) return "<no window>";
    char text[8192];
    const LRESULT length =
        SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return std::string(text, static_cast<std::size_t>(length));
}

std::string ClassName(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (!condition()) {
        if (GetTickCount64() > end) return false;
        Sleep(20);
    }
    return true;
}

// The app, started from its own fresh folder, and its top-level windows.
class App {
public:
    ~App() {
        if (m_process.hProcess != nullptr) {
            if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT) {
                TerminateProcess(m_process.hProcess, 99);  // a failed run must not linger
            }
            CloseHandle(m_process.hProcess);
            CloseHandle(m_process.hThread);
        }
    }

    // Copies the app (and the firmware file, if any) into the scenario's own folder under the
    // driver's (FolderFor) and starts it there, with the driver's folder as
    // its working folder: the firmware file must be found beside the executable, not in the
    // working folder.
    bool Start(const std::string& scenario, const std::string& exe, const std::string& firmware) {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        const std::wstring base = WideDirectory(self);
        m_folder = FolderFor(scenario, base);
        if (m_folder.empty()) return false;
        // file-argument: the file lies under another name, and the command line names it.
        const bool named = scenario == "file-argument";
        const std::wstring firmwareCopy =
            m_folder + (named ? L"\u56FA\u4EF6-Gr\u00F6\u00DFe.hex" : L"Zelvor_Ver121_Main.hex");
        DeleteFileW(Extended(m_folder + L"Zelvor_Ver121_Main.hex").c_str());
        DeleteFileW(Extended(firmwareCopy).c_str());
        const std::wstring exeCopy = m_folder + Wide(FileName(exe));
        if (!CopyFileW(Wide(exe).c_str(), Extended(exeCopy).c_str(), FALSE)) {
            Check(false, "copy " + exe);
            return false;
        }
        if (!firmware.empty() &&
            !CopyFileW(Wide(firmware).c_str(), Extended(firmwareCopy).c_str(), FALSE)) {
            Check(false, "copy " + firmware);
            return false;
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring commandLine = L"\"" + exeCopy + L"\"";
        if (named) commandLine += L" \"" + firmwareCopy + L"\"";
        m_firmware = firmwareCopy;
        if (!CreateProcessW(exeCopy.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                            nullptr, base.c_str(), &startup, &m_process)) {
            Check(false,
                  "start the app from its folder (error " + std::to_string(GetLastError()) + ")");
            return false;
        }
        const bool shown =
            WaitFor([this] { return (m_main = FindMain()) != nullptr; }, kPatienceMs);
        Check(shown, "the main dialog appears");
        return shown;
    }

    // The folder that the app was started from, with its trailing separator.
    const std::wstring& Folder() const { return m_folder; }
    // Where the firmware file was put for the app.
    const std::wstring& Firmware() const { return m_firmware; }

    HWND Main() const { return m_main; }
    HWND Control(int id) const { return GetDlgItem(m_main, id); }
    std::string Log() const { return Text(Control(kIdLog)); }

    // The dialogs of the app other than the main one whose caption is caption (message
    // boxes, the About box).
    std::vector<HWND> Others(const char* caption) const {
        struct Search {
            const App* app;
            const char* caption;
            std::vector<HWND> found;
        } search{this, caption, {}};
        EnumWindows(
            [](HWND window, LPARAM lParam) -> BOOL {
                auto* s = reinterpret_cast<Search*>(lParam);
                if (window != s->app->m_main && s->app->IsOurs(window) &&
                    ClassName(window) == "#32770" && Text(window) == s->caption) {
                    s->found.push_back(window);
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    HWND FindOther(const char* caption) const {
        const std::vector<HWND> found = Others(caption);
        return found.empty() ? nullptr : found.front();
    }

    // Waits for a message box with the title as caption and returns it, or null.
    HWND WaitForBox(DWORD timeoutMs) const {
        HWND box = nullptr;
        WaitFor([&] { return (box = FindOther(kTitle)) != nullptr; }, timeoutMs);
        return box;
    }

    bool WaitForExit(DWORD timeoutMs, DWORD& exitCode) const {
        if (WaitForSingleObject(m_process.hProcess, timeoutMs) != WAIT_OBJECT_0) return false;
        GetExitCodeProcess(m_process.hProcess, &exitCode);
        return true;
    }
    bool Running() const { return WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT; }

    // The lines that this run of the app wrote into the run log in %LOCALAPPDATA%, without
    // the time and the program's name.
    static std::string RunLogPath() {
        char folder[MAX_PATH];
        const DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", folder, sizeof folder);
        if (length == 0 || length >= sizeof folder) return {};
        return std::string(folder) + "\\Zelvor Updater\\zelvor-updater.log";
    }
    std::vector<std::string> RunLogLines() const {
        std::vector<std::string> lines;
        const std::string path = RunLogPath();
        if (path.empty()) return lines;
        const std::string tag = "[" + std::to_string(m_process.dwProcessId) + "]: ";
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) return lines;
        char line[1024];
        while (std::fgets(line, sizeof line, file) != nullptr) {
            std::string text = line;
            const std::size_t at = text.find(tag);
            if (at == std::string::npos) continue;
            text = text.substr(at + tag.size());
            if (!text.empty() && text.back() == '\n') text.pop_back();
            lines.push_back(text);
        }
        std::fclose(file);
        return lines;
    }

private:
    bool IsOurs(HWND window) const {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        return process == m_process.dwProcessId && IsWindowVisible(window);
    }
    HWND FindMain() const {
        struct Search {
            const App* app;
            HWND found;
        } search{this, nullptr};
        EnumWindows(
            [](HWND window, LPARAM lParam) -> BOOL {
                auto* s = reinterpret_cast<Search*>(lParam);
                if (s->app->IsOurs(window) && GetDlgItem(window, kIdLog) != nullptr) {
                    s->found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    PROCESS_INFORMATION m_process{};
    HWND m_main = nullptr;
    std::wstring m_folder;
    std::wstring m_firmware;
};

// The log as its lines; every line must end in CR LF.
std::vector<std::string> LogLines(const std::string& log) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < log.size()) {
        const std::size_t end = log.find("\r\n", start);
        if (end == std::string::npos) {
            Check(false, "log ends with CR LF: \"" + log + "\"");
            lines.push_back(log.substr(start));
            break;
        }
        lines.push_back(log.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// expected appear in the log in this order, possibly with other lines between them.
void CheckLogHolds(const std::string& log, const std::vector<std::string>& expected) {
    const std::vector<std::string> lines = LogLines(log);
    std::size_t next = 0;
    for (const std::string& line : lines) {
        if (next < expected.size() && line == expected[next]) ++next;
    }
    Check(next == expected.size(), "log holds \"" + (next < expected.size() ? expected[next] : "") +
                                       "\" in order; log:\n" + log);
}

bool IsEnabled(HWND window) {
    return window != nullptr && IsWindowEnabled(window);
}

// The box is wide enough for its caption in the caption font, beside the window's icon and
// its close button: the caption is not cut ("Zelvo... r1.21").
void CheckCaptionFits(HWND box) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    const std::wstring caption = WideText(box);
    SIZE extent{};
    GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    RECT rect;
    GetWindowRect(box, &rect);
    const LONG needed = extent.cx + GetSystemMetrics(SM_CXSMICON) + 2 * GetSystemMetrics(SM_CXSIZE);
    Check(rect.right - rect.left >= needed,
          "the box (" + std::to_string(rect.right - rect.left) + " px) shows its caption (" +
              std::to_string(needed) + " px with icon and close button) whole");
}

// The message box says text (its first line; for a failure, reason and the run log's path on
// the lines below), has one button, and ends the app when that button is pressed, with the
// exit code of that outcome (app/exit_codes.h).
void DismissFinalBox(App& app, HWND box, const std::string& text, DWORD expectedExitCode,
                     const std::string& reason = {}) {
    std::printf("log at the end:\n%s", app.Log().c_str());
    Check(box != nullptr, "a message box captioned \"" + std::string(kTitle) + "\" appears");
    if (box == nullptr) return;
    const std::string says =
        reason.empty() ? text : text + "\n" + reason + "\nRun log: " + App::RunLogPath();
    Check(Text(GetDlgItem(box, kIdMessageText)) == says,
          "the box says \"" + says + "\", not \"" + Text(GetDlgItem(box, kIdMessageText)) + "\"");
    int buttons = 0;
    HWND button = nullptr;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassName(child) == "Button" && IsWindowVisible(child)) {
            ++buttons;
            button = child;
        }
    }
    Check(buttons == 1 && Text(button) == "OK", "the box has one button, OK");
    CheckCaptionFits(box);
    Sleep(300);  // a second tick must not bring a second box
    Check(app.Others(kTitle).size() == 1, "only one box");
    PostMessageA(button, BM_CLICK, 0, 0);
    DWORD exitCode = 1;
    Check(app.WaitForExit(kPatienceMs, exitCode), "the app ends when the box is dismissed");
    Check(exitCode == expectedExitCode, "the app exits with code " +
                                            std::to_string(expectedExitCode) + ", not " +
                                            std::to_string(exitCode));
    // The box is gone with the window; the run log keeps how the run ended.
    const std::vector<std::string> logged = app.RunLogLines();
    const std::string outcome =
        "Outcome: " + text + " (exit code " + std::to_string(expectedExitCode) + ")";
    Check(!logged.empty() && logged.front().rfind("Zelvor Updater 1.21, firmware file ", 0) == 0,
          "the run log names the firmware file first");
    Check(!logged.empty() && logged.back() == outcome,
          "the run log ends with \"" + outcome + "\", not \"" +
              (logged.empty() ? std::string() : logged.back()) + "\"");
}

// Caret after the last line break: the newest line is in view.
void CheckCaretAtEnd(App& app) {
    const std::string log = app.Log();
    DWORD start = 0, end = 0;
    SendMessageA(app.Control(kIdLog), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    Check(start == log.size() && end == log.size(),
          "the caret stands at the end of the log (selection " + std::to_string(start) + "-" +
              std::to_string(end) + " of " + std::to_string(log.size()) + ")");
}

int StartFailure(App& app, const std::vector<std::string>& log, const char* box, DWORD exitCode) {
    Check(Text(app.Main()) == kTitle, "window title");
    HWND found = app.WaitForBox(kPatienceMs);
    const std::vector<std::string> lines = LogLines(app.Log());
    Check(lines == log, "log is exactly the start lines and the failure; log:\n" + app.Log());
    CheckCaretAtEnd(app);
    Check(!IsEnabled(app.Control(kIdExec)), "EXEC UPDATE is disabled");
    // The box gives the reason that the log has just before the failure line.
    DismissFinalBox(app, found, box, exitCode, log.size() >= 2 ? log[log.size() - 2] : "");
    return 0;
}

// The log's line with the firmware's size, range and CRC, when it has that shape (the terminal
// tool's tests check its figures): what the expected log holds in its place.
std::string FirmwareLineOf(App& app) {
    for (const std::string& line : LogLines(app.Log())) {
        if (line.rfind("Firmware: ", 0) == 0 &&
            line.find(" bytes, range 0x") != std::string::npos &&
            line.find("), CRC 0x") != std::string::npos) {
            return line;
        }
    }
    return "Firmware: (a line with size, range and CRC)";
}

// Positions in dialog units, from the dialog's client size in pixels and its template size.
void CheckLayout(App& app) {
    HWND dialog = app.Main();
    RECT client;
    GetClientRect(dialog, &client);
    const double xUnit = client.right / 208.0;
    const double yUnit = client.bottom / 141.0;
    // Styles as the live controls keep them: the controls turn a border into an edge of their
    // own (the resource test checks the template's styles).
    struct Case {
        const char* name;
        int id;
        const char* windowClass;
        const char* text;
        int x, y, width, height;
        LONG required;
        LONG absent;
    };
    const Case cases[] = {
        {"progress bar", kIdProgress, "msctls_progress32", "", 7, 84, 192, 12, WS_VISIBLE, 0},
        {"log", kIdLog, "Edit", nullptr, 7, 7, 191, 71,
         WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | WS_VSCROLL | WS_TABSTOP,
         WS_HSCROLL},
        {"EXEC UPDATE", kIdExec, "Button", "EXEC UPDATE", 7, 102, 124, 32, WS_VISIBLE | WS_TABSTOP,
         BS_DEFPUSHBUTTON},
        {"CANCEL", IDCANCEL, "Button", "CANCEL", 139, 102, 60, 32, WS_VISIBLE | WS_TABSTOP,
         BS_DEFPUSHBUTTON},
    };
    HWND previous = nullptr;
    for (const Case& c : cases) {
        HWND control = app.Control(c.id);
        const std::string name = c.name;
        Check(control != nullptr, name + " exists");
        if (control == nullptr) continue;
        Check(_stricmp(ClassName(control).c_str(), c.windowClass) == 0, name + " class");
        if (c.text != nullptr) Check(Text(control) == c.text, name + " text");
        RECT rect;
        GetWindowRect(control, &rect);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
        // Dialog units round to whole pixels; allow one pixel either way.
        auto within = [](LONG pixels, double units) { return std::fabs(pixels - units) <= 1.01; };
        Check(within(rect.left, c.x * xUnit) && within(rect.top, c.y * yUnit) &&
                  within(rect.right - rect.left, c.width * xUnit) &&
                  within(rect.bottom - rect.top, c.height * yUnit),
              name + " position and size");
        const LONG style = GetWindowLongA(control, GWL_STYLE);
        char styles[96];
        std::snprintf(styles, sizeof styles, " (style %08lX, extended %08lX)",
                      static_cast<unsigned long>(style),
                      static_cast<unsigned long>(GetWindowLongA(control, GWL_EXSTYLE)));
        Check((style & c.required) == c.required, name + " has its styles" + styles);
        Check((style & c.absent) == 0, name + " lacks the styles it must not have");
        // Template order is the tab order.
        Check(GetWindow(control, GW_HWNDPREV) == previous, name + " in template order");
        previous = control;
    }
    const LONG style = GetWindowLongA(dialog, GWL_STYLE);
    Check((style & (WS_CAPTION | WS_SYSMENU)) == (WS_CAPTION | WS_SYSMENU), "caption, system menu");
    Check((style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME)) == 0,
          "no minimise or maximise box, not resizable");
    Check((GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_APPWINDOW) != 0, "WS_EX_APPWINDOW");
    // Centred on the screen's work area.
    RECT window, area;
    GetWindowRect(dialog, &window);
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    Check(std::abs((window.left + window.right) - (area.left + area.right)) <= 2 &&
              std::abs((window.top + window.bottom) - (area.top + area.bottom)) <= 2,
          "the dialog is centred");
}

bool WaitConnected(App& app) {
    const bool connected = WaitFor([&] { return IsEnabled(app.Control(kIdExec)); }, kPatienceMs);
    Check(connected, "EXEC UPDATE is enabled once the device answers; log:\n" + app.Log());
    CheckLogHolds(app.Log(),
                  {"Loading Hex file...", "Hex file loaded successfully", "Open Device...",
                   "Device opened successfully", "Board: sim:1, serial SIM0001, location sim-1",
                   "Connecting Device...", "Device connected successfully"});
    return connected;
}

void OpenAbout(App& app, WPARAM command) {
    PostMessageA(app.Main(), WM_SYSCOMMAND, command, 0);  // the box is modal: post, not send
    HWND about = nullptr;
    WaitFor([&] { return (about = app.FindOther("About Zelvor Updater")) != nullptr; },
            kPatienceMs);
    char what[64];
    std::snprintf(what, sizeof what, "system command 0x%04X opens the About box",
                  static_cast<unsigned>(command));
    Check(about != nullptr, what);
    if (about == nullptr) return;
    Check(Text(GetDlgItem(about, kIdVersionText)) == "Zelvor Updater Version 1.21",
          "About box version line");
    Check(GetWindow(about, GW_OWNER) == app.Main(), "the About box belongs to the main dialog");
    Check(!IsWindowEnabled(app.Main()), "the main dialog waits while the About box is open");
    PostMessageA(GetDlgItem(about, IDOK), BM_CLICK, 0, 0);
    Check(WaitFor([&] { return !IsWindow(about); }, kPatienceMs), "OK closes the About box");
    Check(WaitFor([&] { return IsWindowEnabled(app.Main()) != FALSE; }, kPatienceMs),
          "the main dialog is usable again");
}

int Run(const std::string& scenario, const std::string& exe, const std::string& firmware) {
    App app;
    if (!app.Start(scenario, exe, firmware)) return 1;

    // The scenario folders of these two have ASCII names.
    const std::string firmwarePath = Narrow(app.Folder()) + "Zelvor_Ver121_Main.hex";
    if (scenario == "no-firmware") {
        return StartFailure(app,
                            {"Loading Hex file...", firmwarePath + ": No such file or directory",
                             "Hex file loading failed"},
                            "Hex file loading failed", 2);
    }
    if (scenario == "no-device") {
        return StartFailure(
            app,
            {"Loading Hex file...", "Hex file loaded successfully",
             "Firmware file: " + firmwarePath, FirmwareLineOf(app), "Open Device...",
             "No bootloader (USB 1209:0001) is attached", "Device opened failed"},
            "Device opened failed", 3);
    }
    if (!WaitConnected(app)) return 1;
    DWORD exitCode = 1;
    if (scenario == "layout") {
        CheckLayout(app);
        PostMessageA(app.Control(IDCANCEL), BM_CLICK, 0, 0);
        Check(app.WaitForExit(kPatienceMs, exitCode), "CANCEL ends the app");
    } else if (scenario == "about") {
        OpenAbout(app, 0x0010);
        OpenAbout(app, 0x001F);  // the low four bits do not matter
        PostMessageA(app.Control(IDCANCEL), BM_CLICK, 0, 0);
        Check(app.WaitForExit(kPatienceMs, exitCode), "CANCEL ends the app");
    } else if (scenario == "unicode-folder") {
        // The firmware file beside the program is the one loaded, and the log says so.
        const std::wstring line = L"Firmware file: " + app.Folder() + L"Zelvor_Ver121_Main.hex\r\n";
        Check(WideText(app.Control(kIdLog)).find(line) != std::wstring::npos,
              "the log names the firmware file beside the program; log:\n" + app.Log());
        PostMessageA(app.Control(IDCANCEL), BM_CLICK, 0, 0);
        Check(app.WaitForExit(kPatienceMs, exitCode), "CANCEL ends the app");
    } else if (scenario == "file-argument") {
        const std::wstring line = L"Firmware file: " + app.Firmware() + L"\r\n";
        Check(WideText(app.Control(kIdLog)).find(line) != std::wstring::npos,
              "the log names the file given as the argument; log:\n" + app.Log());
        PostMessageA(app.Control(IDCANCEL), BM_CLICK, 0, 0);
        Check(app.WaitForExit(kPatienceMs, exitCode), "CANCEL ends the app");
    } else if (scenario == "cancel") {
        PostMessageA(app.Control(IDCANCEL), BM_CLICK, 0, 0);
        // The worker is stopped with a one-second wait while the box-less app ends.
        Check(app.WaitForExit(kPatienceMs, exitCode), "CANCEL ends the app");
        Check(exitCode == 1, "the app exits with code 1: no verdict");
        Check(app.FindOther(kTitle) == nullptr, "no message box");
    } else if (scenario == "update") {
        // The bar stays empty over refresh ticks while the board waits for the go.
        Sleep(1000);
        Check(SendMessageA(app.Control(kIdProgress), PBM_GETPOS, 0, 0) == 0,
              "the progress bar is empty before EXEC UPDATE");
        SendMessageA(app.Control(kIdExec), BM_CLICK, 0, 0);
        Check(!IsEnabled(app.Control(kIdExec)) && !IsEnabled(app.Control(IDCANCEL)),
              "both buttons are disabled once EXEC UPDATE is pressed");
        // Every way of closing the window is refused while the update runs.
        PostMessageA(app.Main(), WM_SYSCOMMAND, SC_CLOSE, 0);
        PostMessageA(app.Main(), WM_CLOSE, 0, 0);
        PostMessageA(app.Main(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);  // Escape
        PostMessageA(app.Main(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);      // Enter
        HWND box = app.WaitForBox(kPatienceMs);
        Check(IsWindow(app.Main()) != FALSE, "the dialog was not closed during the update");
        CheckLogHolds(app.Log(),
                      {"Device connected successfully", "Erace Flash...",
                       "Flash erased successfully", "Write Flash...", "Programming completed",
                       "Verify Flash...", "Verification successfull"});
        const std::vector<std::string> lines = LogLines(app.Log());
        Check(!lines.empty() && lines.back() == "Verification successfull",
              "the log ends with the verdict");
        // Why the window stays: said once, however many tries were refused.
        Check(std::count(lines.begin(), lines.end(),
                         "The update is running; closing now would leave the device without "
                         "firmware") == 1,
              "the log says once why closing was refused; log:\n" + app.Log());
        CheckCaretAtEnd(app);
        DismissFinalBox(app, box, "Update Success", 0);
        return 0;
    } else {
        std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
        return 2;
    }
    Check(!app.Running(), "the app has ended");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s <scenario> <app.exe> [<firmware file>]\n", argv[0]);
        return 2;
    }
    const int result =
        Run(argv[1], WindowsPath(argv[2]), argc == 4 ? WindowsPath(argv[3]) : std::string());
    if (result != 0 || g_failures != 0) {
        std::fprintf(stderr, "%s: %d check(s) failed\n", argv[1], g_failures);
        return 1;
    }
    std::printf("%s: every check held\n", argv[1]);
    return 0;
}
