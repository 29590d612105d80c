// The UI kit's window base, its element area and its elements, written from what the launcher
// needs of the device's kit and standing only on the seam. Only operating-system-independent
// code here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/seam.h"

// An element of a window: a rectangle of the window's element area that draws itself and may
// answer pointer input.
class UiWin {
public:
    virtual ~UiWin() = default;

    // Bits of the keep-mask of SetPos.
    static constexpr std::uint32_t KEEP_SIZE = 1;
    static constexpr std::uint32_t KEEP_POSITION = 2;

    // Moves and sizes the element; a set bit of keepMask keeps that part as it was. 1 when done.
    int SetPos(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
               std::uint32_t keepMask);
    std::int32_t GetPosX() const { return m_x; }
    std::int32_t GetPosY() const { return m_y; }
    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetHeight() const { return m_height; }
    bool Contains(std::int32_t x, std::int32_t y) const;

    // Pointer input, in the window's coordinates, as the element area hands it on.
    virtual void OnPointerDown(std::int32_t x, std::int32_t y);
    virtual void OnPointerUp(std::int32_t x, std::int32_t y);
    virtual void Paint(platform::Handle canvas) const;

    // Set by the element area when the element is added to a window.
    void Attach(platform::WindowHandle window) { m_window = window; }
    platform::WindowHandle Window() const { return m_window; }

private:
    std::int32_t m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    platform::WindowHandle m_window = 0;
};

// The kit's push button. When pressed and released inside its area it posts UI_COMMAND_MESSAGE
// to its window: the command id in the low 16 bits of the first parameter, the notification
// code UI_NOTIFY_CLICK in the high 16 bits, the release point (x low, y high) in the second.
class UiButton : public UiWin {
public:
    static constexpr std::uint32_t UI_NOTIFY_CLICK = 0;

    void SetButtonType(std::uint32_t style) { m_style = style; }
    void SetID(std::uint32_t id) { m_id = id; }
    void SetText(const char16_t* text) { m_text = text != nullptr ? text : u""; }
    // Colours are 0x00BBGGRR.
    void SetTextColor(std::uint32_t colour) { m_textColour = colour; }

    std::uint32_t GetButtonType() const { return m_style; }
    std::uint32_t GetID() const { return m_id; }
    const std::u16string& GetText() const { return m_text; }
    std::uint32_t GetTextColor() const { return m_textColour; }
    bool IsPressed() const { return m_pressed; }

    void OnPointerDown(std::int32_t x, std::int32_t y) override;
    void OnPointerUp(std::int32_t x, std::int32_t y) override;
    void Paint(platform::Handle canvas) const override;

private:
    std::uint32_t m_style = 0;
    std::uint32_t m_id = 0;
    std::u16string m_text;
    std::uint32_t m_textColour = 0x00000000;
    bool m_pressed = false;
};

// The layer of a window that owns its elements: it sees every window message first, hands
// pointer input to the element under the pointer, and is sized to the window's client area.
class UiElementArea {
public:
    // Sizes the area to the window's client area and binds it to the window; 1 on success.
    int Bind(platform::WindowHandle window);
    void Add(UiWin* element);
    void OnMessage(std::uint32_t message, std::uint32_t wParam, std::int32_t lParam);
    void Paint(platform::Handle canvas) const;

    std::int32_t Width() const { return m_width; }
    std::int32_t Height() const { return m_height; }
    const std::vector<UiWin*>& Elements() const { return m_elements; }

private:
    platform::WindowHandle m_window = 0;
    std::int32_t m_width = 0, m_height = 0;
    std::vector<UiWin*> m_elements;
    UiWin* m_captured = nullptr;  // the element that received the press
};

// The kit's window base. Derived windows replace the virtual handlers they answer; the kit's
// window procedure hands every message first to the element area, then to the handler.
class CMzWnd {
public:
    // A window object owns its system window, which its end destroys: it is neither copied nor
    // moved, so that no second object could ever destroy the window of the first.
    CMzWnd() = default;
    CMzWnd(const CMzWnd&) = delete;
    CMzWnd& operator=(const CMzWnd&) = delete;

    // The kit's virtual operations, in the kit's order.
    virtual const char16_t* GetWindowClassName();
    virtual ~CMzWnd();
    virtual std::intptr_t OnMessage(std::uint32_t message, std::uint32_t wParam,
                                    std::int32_t lParam);
    virtual void OnLButtonDblClk(std::uint32_t keys, std::int32_t x, std::int32_t y);
    virtual void OnLButtonDown(std::uint32_t keys, std::int32_t x, std::int32_t y);
    virtual void OnLButtonUp(std::uint32_t keys, std::int32_t x, std::int32_t y);
    virtual void OnMouseMove(std::uint32_t keys, std::int32_t x, std::int32_t y);
    virtual void OnTimer(std::uint32_t timerId);
    virtual void OnSize(std::int32_t width, std::int32_t height);
    virtual void OnSettingChange(std::uint32_t wParam, std::int32_t lParam);
    virtual int RegisterWindowClass();
    // Creates the system window: registers the class, creates the window, takes the style once
    // more when it holds no caption bit, sends WM_INITDIALOG. 1 when the window exists and
    // OnWindowInit returned non-zero.
    virtual int Create(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                       platform::WindowHandle parent = 0, std::uint32_t id = 0,
                       std::uint32_t style = 0, std::uint32_t exStyle = 0);
    virtual int CreatePopup(std::int32_t x, std::int32_t y, std::int32_t width,
                            std::int32_t height);
    virtual int CreateChild(platform::WindowHandle parent, std::int32_t x, std::int32_t y,
                            std::int32_t width, std::int32_t height, std::uint32_t id);
    // Runs a message loop of its own until the window is ended with EndModal; its code.
    virtual int DoModal();
    virtual void OnPaint();
    virtual void PaintElements(platform::Handle canvas);
    virtual std::uint32_t AdjustStyle(std::uint32_t style);
    virtual void OnUiCommand(std::uint32_t wParam, std::int32_t lParam);
    virtual int OnWindowInit();
    virtual void OnCommand(std::uint32_t notifyCode, std::uint32_t id, std::int32_t control);
    // The window's answer to the shell's M-key notification; the kit replies with it and ends
    // the application's message loop.
    virtual int GetMKeyAnswer();

    // Show (1) or hide (0); with bringToFront also brings the window to the top.
    void Show(int show, int bringToFront);
    // The kit's window base initialisation: binds the element area to the window.
    int InitWindowBase();
    void AddUiWin(UiWin* element);
    // Posts UI_COMMAND_MESSAGE to the window itself with (code << 16) | id and lParam.
    int PostUiCommand(std::uint32_t id, std::uint32_t code, std::int32_t lParam);
    void EndModal(int code);

    const UiElementArea& ElementArea() const { return m_area; }

    platform::WindowHandle m_hWnd = 0;

    // The kit's window procedure for every class it registers.
    static std::intptr_t WindowProcedure(platform::WindowHandle window, std::uint32_t message,
                                         std::uint32_t wParam, std::int32_t lParam);
    // The number of the shell's M-key notification, registered by the kit's entry.
    static std::uint32_t s_mKeyMessage;

private:
    UiElementArea m_area;
    std::int32_t m_lastMoveX = -1, m_lastMoveY = -1;  // pointer moves are handed on only when the point changed
    bool m_modal = false;
    int m_modalCode = 0;
};
