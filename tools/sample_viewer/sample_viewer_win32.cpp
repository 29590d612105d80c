// The sample viewer as a Windows program: a stand-in for the device's document viewer that
// shows, in a window of its own, what the launcher handed it: the arguments one per line, as
// Windows splits its command line, and the first lines of the document's text. A Unicode
// Windows program (no console), so a name such as "报告 2024.doc" arrives whole and nothing
// flashes up. It closes on a click or a key, or by itself after --close-after=MILLISECONDS.
//   WT6explr.exe [--close-after=MILLISECONDS] DOCUMENT...
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/win32/resources/resource_ids.h"

namespace {

constexpr wchar_t kClass[] = L"PelmoraSampleViewer";
constexpr wchar_t kCloseAfter[] = L"--close-after=";
constexpr int kShownLines = 10;
constexpr std::size_t kLongestLine = 200;       // characters of a line shown
constexpr DWORD kDocumentStart = 64 * 1024;     // bytes of the document read
constexpr UINT_PTR kCloseTimer = 1;
constexpr int kMargin = 12;                     // pixels at 96 dots per inch

std::wstring Arguments(int count) { return count == 1 ? L" argument" : L" arguments"; }

// One line of the document's bytes as text: UTF-8 where it is, the system's code page where it
// is not.
std::wstring Decode(const std::string& bytes) {
    if (bytes.empty()) return {};
    for (const UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int size = MultiByteToWideChar(codePage, flags, bytes.data(),
                                             static_cast<int>(bytes.size()), nullptr, 0);
        if (size <= 0) continue;
        std::wstring text(static_cast<std::size_t>(size), L'\0');
        MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()),
                            text.data(), size);
        return text;
    }
    return {};
}

// The document's first lines, without their line ends; *more when further text follows.
std::vector<std::wstring> DocumentLines(const std::string& bytes, bool* more) {
    std::vector<std::wstring> lines;
    std::wstring text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // UTF-16LE with its byte-order mark, as the launcher's own settings file.
        text.assign(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    } else {
        const bool utf8Mark = bytes.rfind("\xEF\xBB\xBF", 0) == 0;
        std::size_t from = utf8Mark ? 3 : 0;
        // Line by line, so that one line in another encoding does not spoil the others.
        while (from < bytes.size()) {
            std::size_t end = bytes.find('\n', from);
            if (end == std::string::npos) end = bytes.size();
            text += Decode(bytes.substr(from, end - from));
            if (end < bytes.size()) text += L'\n';
            from = end + 1;
        }
    }
    std::size_t from = 0;
    while (from < text.size() && static_cast<int>(lines.size()) < kShownLines) {
        std::size_t end = text.find(L'\n', from);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(from, end - from);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (line.size() > kLongestLine) line = line.substr(0, kLongestLine) + L"…";
        lines.push_back(line);
        from = end + 1;
    }
    *more = from < text.size();
    return lines;
}

// The start of a regular file: empty, with *opened false, when it cannot be read as one.
std::string ReadStart(const std::wstring& path, bool* opened) {
    *opened = false;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    // A device or a pipe opens like a file but has no text to show (a pipe would even block).
    if (GetFileType(file) == FILE_TYPE_DISK) {
        *opened = true;
        bytes.resize(kDocumentStart);
        DWORD got = 0;
        if (!ReadFile(file, bytes.data(), kDocumentStart, &got, nullptr)) got = 0;
        bytes.resize(got);
    }
    CloseHandle(file);
    return bytes;
}

// What the window shows, in the words of the host's sample viewer.
std::wstring Report(const std::vector<std::wstring>& arguments, const std::wstring* document) {
    const int count = static_cast<int>(arguments.size());
    std::wstring text = L"WT6explr.exe received " + std::to_wstring(count) + Arguments(count) +
                        (count > 0 ? L":" : L".") + L"\r\n";
    // Guillemets show where each argument begins and ends, spaces and quotes included.
    for (int i = 0; i < count; ++i) {
        text += L"  " + std::to_wstring(i + 1) + L": «" + arguments[i] + L"»\r\n";
    }
    if (document == nullptr) return text + L"No document was given.\r\n";
    bool opened = false;
    const std::string bytes = ReadStart(*document, &opened);
    if (!opened) return text + L"The document «" + *document + L"» cannot be opened.\r\n";
    text += L"The start of «" + *document + L"»:\r\n";
    bool more = false;
    const std::vector<std::wstring> lines = DocumentLines(bytes, &more);
    for (const std::wstring& line : lines) text += L"  | " + line + L"\r\n";
    if (lines.empty()) text += L"  (the document is empty)\r\n";
    if (more) text += L"  | ...\r\n";
    return text + L"\r\nClick or press a key to close.\r\n";
}

struct Viewer {
    HWND window = nullptr;
    HWND text = nullptr;
    HFONT font = nullptr;
    UINT dpi = 96;
};
Viewer g_viewer;

// The system's message font at the window's dots per inch.
void UseFontFor(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    const HDC screen = GetDC(nullptr);
    const int systemDpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    LOGFONTW face = metrics.lfMessageFont;
    face.lfHeight = MulDiv(face.lfHeight, static_cast<int>(dpi), systemDpi > 0 ? systemDpi : 96);
    const HFONT font = CreateFontIndirectW(&face);
    SendMessageW(g_viewer.text, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (g_viewer.font != nullptr) DeleteObject(g_viewer.font);
    g_viewer.font = font;
    g_viewer.dpi = dpi;
}

void LayOut(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    const int margin = MulDiv(kMargin, static_cast<int>(g_viewer.dpi), 96);
    MoveWindow(g_viewer.text, margin, margin, client.right - 2 * margin,
               client.bottom - 2 * margin, TRUE);
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            LayOut(window);
            return 0;
        case WM_CTLCOLORSTATIC:
            SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
            SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        // The text passes clicks on to the window, and keys come to the window: either closes.
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_TIMER:
            DestroyWindow(window);
            return 0;
        case 0x02E0: {  // WM_DPICHANGED: the window moved to a monitor of another density
            UseFontFor(HIWORD(wParam));
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments;
    for (int i = 1; argv != nullptr && i < count; ++i) arguments.emplace_back(argv[i]);
    if (argv != nullptr) LocalFree(argv);

    UINT closeAfter = 0;
    const std::wstring* document = nullptr;
    for (const std::wstring& argument : arguments) {
        if (argument.rfind(kCloseAfter, 0) == 0) {
            closeAfter = static_cast<UINT>(_wtoi(argument.c_str() + wcslen(kCloseAfter)));
        } else if (document == nullptr) {
            document = &argument;
        }
    }
    const std::wstring report = Report(arguments, document);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Procedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(PELMORA_ICON), IMAGE_ICON, 0, 0,
                                             LR_DEFAULTSIZE | LR_SHARED));
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = kClass;
    if (RegisterClassExW(&wc) == 0) return 1;

    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    std::wstring title = L"WT6explr.exe";
    if (document != nullptr) {
        const std::size_t slash = document->find_last_of(L"\\/");
        title = document->substr(slash == std::wstring::npos ? 0 : slash + 1) + L" - " + title;
    }
    g_viewer.dpi = static_cast<UINT>(dpi > 0 ? dpi : 96);
    g_viewer.window = CreateWindowExW(
        0, kClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
        MulDiv(640, static_cast<int>(g_viewer.dpi), 96),
        MulDiv(420, static_cast<int>(g_viewer.dpi), 96), nullptr, nullptr, instance, nullptr);
    if (g_viewer.window == nullptr) return 1;
    g_viewer.text = CreateWindowExW(0, L"Static", report.c_str(),
                                    WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0,
                                    g_viewer.window, nullptr, instance, nullptr);
    UseFontFor(g_viewer.dpi);
    LayOut(g_viewer.window);
    if (closeAfter != 0) SetTimer(g_viewer.window, kCloseTimer, closeAfter, nullptr);
    ShowWindow(g_viewer.window, show);
    UpdateWindow(g_viewer.window);

    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    if (g_viewer.font != nullptr) DeleteObject(g_viewer.font);
    return 0;
}
