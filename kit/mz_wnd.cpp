// The kit's window base, element area and push button.
#include "kit/mz_wnd.h"

#include <map>
#include <new>

namespace {

// Which kit window owns which system window; filled by Create, emptied when the system window
// goes away. Never destroyed: the static application object's window is destroyed after every
// other static object, this map's included, and still looks itself up here. The map lives in
// static storage rather than on the heap, so that once the last window is gone the heap holds
// nothing of it at exit.
using WindowMap = std::map<platform::WindowHandle, CMzWnd*>;
WindowMap& Windows() {
    alignas(WindowMap) static unsigned char storage[sizeof(WindowMap)];
    static WindowMap* const windows = new (storage) WindowMap;
    return *windows;
}

std::int32_t LowWord(std::int32_t v) { return static_cast<std::int16_t>(v & 0xFFFF); }
std::int32_t HighWord(std::int32_t v) { return static_cast<std::int16_t>((v >> 16) & 0xFFFF); }

}  // namespace

std::uint32_t CMzWnd::s_mKeyMessage = 0;

// --- UiWin -------------------------------------------------------------------------------------

int UiWin::SetPos(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                  std::uint32_t keepMask) {
    if ((keepMask & KEEP_POSITION) == 0) {
        m_x = x;
        m_y = y;
    }
    if ((keepMask & KEEP_SIZE) == 0) {
        m_width = width;
        m_height = height;
    }
    return 1;
}

bool UiWin::Contains(std::int32_t x, std::int32_t y) const {
    return x >= m_x && x < m_x + m_width && y >= m_y && y < m_y + m_height;
}

void UiWin::OnPointerDown(std::int32_t, std::int32_t) {}
void UiWin::OnPointerUp(std::int32_t, std::int32_t) {}
void UiWin::Paint(platform::Handle) const {}

// --- UiButton ----------------------------------------------------------------------------------

// The button looks different while pressed, so each change of state asks for a repaint.
void UiButton::OnPointerDown(std::int32_t, std::int32_t) {
    m_pressed = true;
    if (Window() != 0) platform::WindowInvalidate(Window());
}

void UiButton::OnPointerUp(std::int32_t x, std::int32_t y) {
    const bool click = m_pressed && Contains(x, y);
    m_pressed = false;
    if (Window() != 0) platform::WindowInvalidate(Window());
    if (click && Window() != 0) {
        const auto point = static_cast<std::int32_t>((static_cast<std::uint32_t>(y) << 16) |
                                                     (static_cast<std::uint32_t>(x) & 0xFFFF));
        platform::MessagePost(Window(), platform::UI_COMMAND_MESSAGE,
                              (UI_NOTIFY_CLICK << 16) | (m_id & 0xFFFF), point);
    }
}

void UiButton::Paint(platform::Handle canvas) const {
    // The kit's look for a button: a dark face, lighter while pressed, the text centred on one
    // line; white text while pressed.
    const platform::Rect r{GetPosX(), GetPosY(), GetPosX() + GetWidth(), GetPosY() + GetHeight()};
    platform::PaintFill(canvas, r, m_pressed ? 0x00806040 : 0x00503020);
    platform::PaintText(canvas, m_text.c_str(), r, m_pressed ? 0x00FFFFFF : m_textColour);
}

// --- UiElementArea -----------------------------------------------------------------------------

int UiElementArea::Bind(platform::WindowHandle window) {
    platform::Rect client{};
    if (window == 0 || platform::WindowClientRect(window, &client) == 0) return 0;
    m_window = window;
    m_width = client.right - client.left;
    m_height = client.bottom - client.top;
    for (UiWin* e : m_elements) e->Attach(window);
    return 1;
}

void UiElementArea::Add(UiWin* element) {
    m_elements.push_back(element);
    element->Attach(m_window);
}

void UiElementArea::OnMessage(std::uint32_t message, std::uint32_t, std::int32_t lParam) {
    const std::int32_t x = LowWord(lParam);
    const std::int32_t y = HighWord(lParam);
    switch (message) {
        case platform::WM_SIZE:
            m_width = LowWord(lParam) & 0xFFFF;
            m_height = HighWord(lParam) & 0xFFFF;
            break;
        case platform::WM_LBUTTONDOWN:
            m_captured = nullptr;
            for (auto it = m_elements.rbegin(); it != m_elements.rend(); ++it) {
                if ((*it)->Contains(x, y)) {
                    m_captured = *it;
                    m_captured->OnPointerDown(x, y);
                    break;
                }
            }
            break;
        case platform::WM_LBUTTONUP:
            // The element that took the press gets the release, wherever it happens, so that a
            // press dragged off the button is no click.
            if (m_captured != nullptr) {
                UiWin* e = m_captured;
                m_captured = nullptr;
                e->OnPointerUp(x, y);
            }
            break;
        default:
            break;
    }
}

void UiElementArea::Paint(platform::Handle canvas) const {
    for (const UiWin* e : m_elements) e->Paint(canvas);
}

// --- CMzWnd ------------------------------------------------------------------------------------

const char16_t* CMzWnd::GetWindowClassName() { return u"CMzWnd"; }

CMzWnd::~CMzWnd() {
    if (m_hWnd != 0) {
        const platform::WindowHandle h = m_hWnd;
        platform::WindowDestroy(h);
        Windows().erase(h);
        m_hWnd = 0;
    }
}

std::intptr_t CMzWnd::WindowProcedure(platform::WindowHandle window, std::uint32_t message,
                                      std::uint32_t wParam, std::int32_t lParam) {
    const auto it = Windows().find(window);
    if (it == Windows().end()) return platform::MessageDefault(window, message, wParam, lParam);
    CMzWnd* self = it->second;
    if (message == platform::WM_NCDESTROY) {
        // The system window is gone; the object may outlive it.
        Windows().erase(it);
        self->m_hWnd = 0;
        return platform::MessageDefault(window, message, wParam, lParam);
    }
    self->m_area.OnMessage(message, wParam, lParam);
    return self->OnMessage(message, wParam, lParam);
}

std::intptr_t CMzWnd::OnMessage(std::uint32_t message, std::uint32_t wParam, std::int32_t lParam) {
    const std::int32_t x = LowWord(lParam);
    const std::int32_t y = HighWord(lParam);
    if (s_mKeyMessage != 0 && message == s_mKeyMessage) {
        // The shell's M-key: the kit answers for the window and ends the application.
        const int answer = GetMKeyAnswer();
        platform::QuitPost(0);
        return answer;
    }
    switch (message) {
        case platform::WM_LBUTTONDBLCLK:
            OnLButtonDblClk(wParam, x, y);
            return 0;
        case platform::WM_LBUTTONDOWN:
            OnLButtonDown(wParam, x, y);
            return 0;
        case platform::WM_LBUTTONUP:
            OnLButtonUp(wParam, x, y);
            return 0;
        case platform::WM_MOUSEMOVE:
            if (x != m_lastMoveX || y != m_lastMoveY) {
                m_lastMoveX = x;
                m_lastMoveY = y;
                OnMouseMove(wParam, x, y);
            }
            return 0;
        case platform::WM_TIMER:
            OnTimer(wParam);
            return 0;
        case platform::WM_SIZE:
            OnSize(LowWord(lParam) & 0xFFFF, HighWord(lParam) & 0xFFFF);
            return 0;
        case platform::WM_SETTINGCHANGE:
            OnSettingChange(wParam, lParam);
            return 0;
        case platform::WM_PAINT:
            OnPaint();
            return 0;
        case platform::UI_COMMAND_MESSAGE:
            OnUiCommand(wParam, lParam);
            return 0;
        case platform::WM_INITDIALOG:
            return OnWindowInit();
        case platform::WM_COMMAND:
            OnCommand(wParam >> 16, wParam & 0xFFFF, lParam);
            return 0;
        default:
            return platform::MessageDefault(m_hWnd, message, wParam, lParam);
    }
}

void CMzWnd::OnLButtonDblClk(std::uint32_t, std::int32_t, std::int32_t) {}
void CMzWnd::OnLButtonDown(std::uint32_t, std::int32_t, std::int32_t) {}
void CMzWnd::OnLButtonUp(std::uint32_t, std::int32_t, std::int32_t) {}
void CMzWnd::OnMouseMove(std::uint32_t, std::int32_t, std::int32_t) {}
void CMzWnd::OnTimer(std::uint32_t) {}
// The element area has already taken the new size from the message.
void CMzWnd::OnSize(std::int32_t, std::int32_t) {}
void CMzWnd::OnSettingChange(std::uint32_t, std::int32_t) {}

int CMzWnd::RegisterWindowClass() {
    return platform::WindowRegisterClass(platform::WindowClass{
        GetWindowClassName(), platform::CS_DBLCLKS, &CMzWnd::WindowProcedure});
}

int CMzWnd::Create(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                   platform::WindowHandle parent, std::uint32_t id, std::uint32_t style,
                   std::uint32_t exStyle) {
    RegisterWindowClass();
    const platform::WindowHandle h = platform::WindowCreate(
        exStyle, GetWindowClassName(), nullptr, style, x, y, width, height, parent, id);
    if (h == 0) return 0;
    m_hWnd = h;
    Windows()[h] = this;
    // The system may add a caption to a window created without one; take the style again.
    if ((style & platform::WS_CAPTION) == 0) platform::WindowSetStyle(h, AdjustStyle(style));
    return platform::MessageSend(h, platform::WM_INITDIALOG, 0, 0) != 0 ? 1 : 0;
}

int CMzWnd::CreatePopup(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    constexpr std::uint32_t WS_POPUP = 0x80000000;
    return Create(x, y, width, height, 0, 0, WS_POPUP, 0);
}

int CMzWnd::CreateChild(platform::WindowHandle parent, std::int32_t x, std::int32_t y,
                        std::int32_t width, std::int32_t height, std::uint32_t id) {
    constexpr std::uint32_t WS_CHILD = 0x40000000;
    return Create(x, y, width, height, parent, id, WS_CHILD, 0);
}

int CMzWnd::DoModal() {
    m_modal = true;
    platform::Message m{};
    while (m_modal) {
        const int got = platform::MessageGet(&m);
        if (got <= 0) {
            // The quit message ends the application: put it back for the outer loop.
            if (got == 0) platform::QuitPost(static_cast<int>(m.wParam));
            m_modal = false;
            break;
        }
        platform::MessageDispatch(m);
    }
    return m_modalCode;
}

void CMzWnd::EndModal(int code) {
    m_modalCode = code;
    m_modal = false;
}

void CMzWnd::OnPaint() {
    const platform::Handle canvas = platform::PaintBegin(m_hWnd);
    if (canvas == 0) return;
    // The kit's window face, then its elements over it.
    platform::PaintFill(canvas, platform::Rect{0, 0, m_area.Width(), m_area.Height()}, 0x00000000);
    PaintElements(canvas);
    platform::PaintEnd(m_hWnd, canvas);
}

void CMzWnd::PaintElements(platform::Handle canvas) { m_area.Paint(canvas); }

std::uint32_t CMzWnd::AdjustStyle(std::uint32_t style) { return style; }

void CMzWnd::OnUiCommand(std::uint32_t, std::int32_t) {}
int CMzWnd::OnWindowInit() { return InitWindowBase(); }
void CMzWnd::OnCommand(std::uint32_t, std::uint32_t, std::int32_t) {}
int CMzWnd::GetMKeyAnswer() { return 0; }

void CMzWnd::Show(int show, int bringToFront) {
    if (show != 0) {
        platform::WindowShow(m_hWnd, platform::SW_SHOW);
        platform::MessageSend(m_hWnd, platform::WM_SHOWWINDOW, 1, 0);
        if (bringToFront != 0) platform::WindowBringToTop(m_hWnd);
    } else {
        platform::WindowShow(m_hWnd, platform::SW_HIDE);
        platform::MessageSend(m_hWnd, platform::WM_SHOWWINDOW, 0, 0);
    }
}

int CMzWnd::InitWindowBase() { return m_area.Bind(m_hWnd); }

void CMzWnd::AddUiWin(UiWin* element) { m_area.Add(element); }

int CMzWnd::PostUiCommand(std::uint32_t id, std::uint32_t code, std::int32_t lParam) {
    return platform::MessagePost(m_hWnd, platform::UI_COMMAND_MESSAGE,
                                 ((code & 0xFFFF) << 16) | (id & 0xFFFF), lParam);
}
