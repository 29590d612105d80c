// The Win32 backend's window system: classes, windows, messages, the message box and painting.
//
// The seam's window procedures take the device's 32-bit message parameters. Every class the
// seam registers gets one system procedure, which hands each message on with its parameters
// cut to 32 bits and keeps the whole message while the seam's procedure runs: when that
// procedure passes the message on to the system's default handling, the default handling gets
// the whole parameters back (many carry pointers, which do not survive the cut).
#include "platform/win32/win32_backend.h"

#include <map>
#include <string>

namespace platform {
namespace {

// The seam's procedure of each class the seam registered, by the class's atom.
std::map<ATOM, WindowProcedure>& Procedures() {
    static std::map<ATOM, WindowProcedure> procedures;
    return procedures;
}

// The messages being handled on this thread, innermost first.
struct Handling {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    const Handling* outer;
};
thread_local const Handling* t_handling = nullptr;

LRESULT CALLBACK SystemProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto atom = static_cast<ATOM>(GetClassLongPtrW(window, GCW_ATOM));
    const auto it = Procedures().find(atom);
    if (it == Procedures().end()) return DefWindowProcW(window, message, wParam, lParam);
    const Handling handling{window, message, wParam, lParam, t_handling};
    t_handling = &handling;
    const std::intptr_t result =
        it->second(ToSeam(window), Win32Backend::SeamMessage(message),
                   static_cast<std::uint32_t>(wParam), static_cast<std::int32_t>(lParam));
    t_handling = handling.outer;
    return result;
}

HWND Window(WindowHandle window) { return FromSeam<HWND>(window); }

// The program's icon at the system's size for windows (big) or for captions (small); none in a
// program without one.
HICON ProgramIcon(bool small) {
    const int width = small ? GetSystemMetrics(SM_CXSMICON) : GetSystemMetrics(SM_CXICON);
    const int height = small ? GetSystemMetrics(SM_CYSMICON) : GetSystemMetrics(SM_CYICON);
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(PELMORA_ICON),
                                         IMAGE_ICON, width, height, LR_SHARED));
}

// A window handle for the seam; 0 for none, and for one that would not fit.
WindowHandle Seam(HWND window) {
    return window != nullptr && FitsSeam(window) ? ToSeam(window) : 0;
}

UINT UiCommandMessage() {
    // Above the range of the system's message numbers, so the kit's command message travels
    // under a number registered for it.
    static const UINT number = RegisterWindowMessageW(L"Pelmora.UiCommandMessage.FFF10001");
    return number;
}

}  // namespace

UINT Win32Backend::SystemMessage(std::uint32_t seamMessage) {
    return seamMessage == UI_COMMAND_MESSAGE ? UiCommandMessage() : seamMessage;
}

std::uint32_t Win32Backend::SeamMessage(UINT systemMessage) {
    return systemMessage != 0 && systemMessage == UiCommandMessage() ? UI_COMMAND_MESSAGE
                                                                     : systemMessage;
}

// --- Classes and windows -----------------------------------------------------------------------

int Win32Backend::WindowRegisterClass(const WindowClass& windowClass) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = windowClass.style;  // CS_DBLCLKS is the desktop's value too
    wc.lpfnWndProc = &SystemProcedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The program's icon, for the taskbar and Alt+Tab.
    wc.hIcon = ProgramIcon(false);
    wc.hIconSm = ProgramIcon(true);
    wc.lpszClassName = Wide(windowClass.className);
    // No background brush: the kit paints the whole window itself.
    const ATOM atom = RegisterClassExW(&wc);
    if (atom == 0) {
        if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return 0;
        WNDCLASSEXW existing{};
        existing.cbSize = sizeof existing;
        const auto found =
            static_cast<ATOM>(GetClassInfoExW(wc.hInstance, wc.lpszClassName, &existing));
        const auto it = Procedures().find(found);
        return it != Procedures().end() && it->second == windowClass.procedure ? 1 : 0;
    }
    Procedures()[atom] = windowClass.procedure;
    return 1;
}

// A top-level window has no id on the desktop (the place holds a menu): the id is passed to
// child windows only. A top-level window without a title is named after the program, so that
// the taskbar and Alt+Tab name it; it shows no caption for that.
WindowHandle Win32Backend::WindowCreate(std::uint32_t exStyle, const char16_t* className,
                                        const char16_t* title, std::uint32_t style, std::int32_t x,
                                        std::int32_t y, std::int32_t width, std::int32_t height,
                                        WindowHandle parent, std::uint32_t id) {
    const auto menu =
        parent != 0 ? reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)) : nullptr;
    const wchar_t* text = title != nullptr ? Wide(title) : parent == 0 ? kWindowTitle : nullptr;
    const HWND created =
        CreateWindowExW(exStyle, Wide(className), text, style, x, y, width, height,
                        Window(parent), menu, GetModuleHandleW(nullptr), nullptr);
    if (created == nullptr) return 0;
    if (!FitsSeam(created)) {
        DestroyWindow(created);
        return 0;
    }
    return ToSeam(created);
}

// The frame is recomputed at once, so that a caption the system added is gone from the client
// area as well.
std::uint32_t Win32Backend::WindowSetStyle(WindowHandle window, std::uint32_t style) {
    SetLastError(0);
    const LONG previous = SetWindowLongW(Window(window), GWL_STYLE, static_cast<LONG>(style));
    if (previous == 0 && GetLastError() != 0) return 0;
    SetWindowPos(Window(window), nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return static_cast<std::uint32_t>(previous);
}

// A window placed after itself keeps its place in the Z-order, as on the device; the flags
// are the desktop's own values.
int Win32Backend::WindowSetPos(WindowHandle window, WindowHandle insertAfter, std::int32_t x,
                               std::int32_t y, std::int32_t width, std::int32_t height,
                               std::uint32_t flags) {
    UINT systemFlags = flags;
    if (insertAfter == window) systemFlags |= SWP_NOZORDER;
    const BOOL placed =
        SetWindowPos(Window(window), Window(insertAfter), x, y, width, height, systemFlags);
    return placed ? 1 : 0;
}

int Win32Backend::WindowClientRect(WindowHandle window, Rect* rect) {
    RECT client;
    if (!GetClientRect(Window(window), &client)) return 0;
    *rect = Rect{client.left, client.top, client.right, client.bottom};
    return 1;
}

int Win32Backend::WindowShow(WindowHandle window, int command) {
    if (!IsWindow(Window(window))) return 0;
    return ShowWindow(Window(window), command) ? 1 : 0;
}

int Win32Backend::WindowBringToTop(WindowHandle window) {
    return BringWindowToTop(Window(window)) ? 1 : 0;
}

int Win32Backend::WindowDestroy(WindowHandle window) {
    return DestroyWindow(Window(window)) ? 1 : 0;
}

WindowHandle Win32Backend::WindowFind(const char16_t* className, const char16_t* windowName) {
    return Seam(FindWindowW(Wide(className), Wide(windowName)));
}

int Win32Backend::WindowInvalidate(WindowHandle window) {
    return InvalidateRect(Window(window), nullptr, FALSE) ? 1 : 0;
}

// --- Messages ----------------------------------------------------------------------------------

int Win32Backend::MessagePost(WindowHandle window, std::uint32_t message, std::uint32_t wParam,
                              std::int32_t lParam) {
    return PostMessageW(Window(window), SystemMessage(message), wParam, lParam) ? 1 : 0;
}

std::intptr_t Win32Backend::MessageSend(WindowHandle window, std::uint32_t message,
                                        std::uint32_t wParam, std::int32_t lParam) {
    return SendMessageW(Window(window), SystemMessage(message), wParam, lParam);
}

int Win32Backend::MessageGet(Message* message) {
    MSG got{};
    const BOOL r = GetMessageW(&got, nullptr, 0, 0);
    if (r == -1) {
        m_haveRetrieved = false;
        return -1;
    }
    m_retrieved = got;
    m_haveRetrieved = r != 0;
    *message =
        Message{Seam(got.hwnd), SeamMessage(got.message), static_cast<std::uint32_t>(got.wParam),
                static_cast<std::int32_t>(got.lParam)};
    return r != 0 ? 1 : 0;
}

std::intptr_t Win32Backend::MessageDispatch(const Message& message) {
    const bool retrieved = m_haveRetrieved && Seam(m_retrieved.hwnd) == message.window &&
                           SeamMessage(m_retrieved.message) == message.message &&
                           static_cast<std::uint32_t>(m_retrieved.wParam) == message.wParam &&
                           static_cast<std::int32_t>(m_retrieved.lParam) == message.lParam;
    MSG m = m_retrieved;
    if (!retrieved) {
        m = MSG{};
        m.hwnd = Window(message.window);
        m.message = SystemMessage(message.message);
        m.wParam = message.wParam;
        m.lParam = message.lParam;
    }
    m_haveRetrieved = false;
    TranslateMessage(&m);
    return DispatchMessageW(&m);
}

std::intptr_t Win32Backend::MessageDefault(WindowHandle window, std::uint32_t message,
                                           std::uint32_t wParam, std::int32_t lParam) {
    const HWND h = Window(window);
    const UINT m = SystemMessage(message);
    WPARAM w = wParam;
    LPARAM l = lParam;
    if (const Handling* in = t_handling; in != nullptr && in->window == h && in->message == m &&
                                         static_cast<std::uint32_t>(in->wParam) == wParam &&
                                         static_cast<std::int32_t>(in->lParam) == lParam) {
        w = in->wParam;
        l = in->lParam;
        if (m == WM_GETMINMAXINFO) {
            // The desktop keeps a window within the screen's size plus a frame; the device's
            // windows take the size they are given (720 wide while the screen still stands in
            // portrait, before it turns).
            const LRESULT r = DefWindowProcW(h, m, w, l);
            auto* limits = reinterpret_cast<MINMAXINFO*>(l);
            limits->ptMaxTrackSize = POINT{0x7FFF, 0x7FFF};
            return r;
        }
    }
    return DefWindowProcW(h, m, w, l);
}

std::uint32_t Win32Backend::MessageRegister(const char16_t* name) {
    return RegisterWindowMessageW(Wide(name));
}

// The kit's Yes/No box (style 4) as the system's. The system labels the buttons in its own
// language.
//
// With a quit message already waiting the box is not shown: the application is ending with that
// quit, so no answer could change anything, and the quit would close the system's box at once
// anyway. The call answers 0, as for a box the quit closed, and the quit stays waiting. This is
// the launcher's case when a click on Exit was posted to its window while the viewer ran: it is
// served after the launch's own shutdown has posted its quit.
int Win32Backend::MessageBoxShow(WindowHandle owner, const char16_t* text, const char16_t* caption,
                                 std::uint32_t style) {
    constexpr std::uint32_t kKitYesNo = 4;
    if (style != kKitYesNo) return 0;
    MSG quit;
    if (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0) {
        PostQuitMessage(static_cast<int>(quit.wParam));
        return 0;
    }
    const int answer = MessageBoxW(Window(owner), Wide(text), Wide(caption), MB_YESNO);
    switch (answer) {
        case IDYES: return 1;
        case IDNO: return 2;
        default: return 0;
    }
}

// --- Painting ----------------------------------------------------------------------------------

// The kit's font: a face that holds Simplified Chinese, so that "退出" is drawn, at the size
// of the kit's button text.
HFONT Win32Backend::KitFont() {
    if (m_font == nullptr) {
        m_font = CreateFontW(-40, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                            DEFAULT_PITCH | FF_DONTCARE, nullptr);
    }
    return m_font;
}

Handle Win32Backend::PaintBegin(WindowHandle window) {
    Canvas canvas{Window(window), {}, nullptr};
    if (BeginPaint(canvas.window, &canvas.paint) == nullptr) return 0;
    canvas.previousFont = SelectObject(canvas.paint.hdc, KitFont());
    SetBkMode(canvas.paint.hdc, TRANSPARENT);
    const Handle h = m_nextCanvas++;
    m_canvases[h] = canvas;
    return h;
}

int Win32Backend::PaintFill(Handle canvas, const Rect& rect, std::uint32_t colour) {
    const auto it = m_canvases.find(canvas);
    if (it == m_canvases.end()) return 0;
    const HBRUSH brush = CreateSolidBrush(colour);  // 0x00BBGGRR is the desktop's COLORREF
    const RECT r{rect.left, rect.top, rect.right, rect.bottom};
    const int done = FillRect(it->second.paint.hdc, &r, brush);
    DeleteObject(brush);
    return done != 0 ? 1 : 0;
}

int Win32Backend::PaintText(Handle canvas, const char16_t* text, const Rect& rect,
                            std::uint32_t colour) {
    const auto it = m_canvases.find(canvas);
    if (it == m_canvases.end()) return 0;
    SetTextColor(it->second.paint.hdc, colour);
    RECT r{rect.left, rect.top, rect.right, rect.bottom};
    return DrawTextW(it->second.paint.hdc, Wide(text), -1, &r,
                     DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX) != 0
               ? 1
               : 0;
}

void Win32Backend::PaintEnd(WindowHandle window, Handle canvas) {
    const auto it = m_canvases.find(canvas);
    if (it == m_canvases.end() || it->second.window != Window(window)) return;
    SelectObject(it->second.paint.hdc, it->second.previousFont);
    EndPaint(it->second.window, &it->second.paint);
    m_canvases.erase(it);
}

}  // namespace platform
