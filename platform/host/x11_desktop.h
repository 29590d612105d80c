// An X11 server's output and dock windows as the launcher's real desktop (real_desktop.h):
// the output's CRTC turned through RandR, the windows of type _NET_WM_WINDOW_TYPE_DOCK unmapped
// and mapped again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/real_desktop.h"

struct xcb_connection_t;

namespace platform {

// What the launcher found at the start and puts back: the screen's size and the CRTC's mode,
// place, rotation and outputs.
struct X11Layout {
    std::uint16_t width = 0, height = 0;
    std::uint32_t mmWidth = 0, mmHeight = 0;
    std::uint32_t crtc = 0, mode = 0;
    std::int16_t x = 0, y = 0;
    std::uint16_t rotation = 0;
    std::vector<std::uint32_t> outputs;
};

class X11Desktop : public RealDesktop {
public:
    static std::unique_ptr<X11Desktop> Connect(const std::string& display,
                                               const std::string& output, std::string* why);
    ~X11Desktop() override;

    const std::string& Output() const override { return m_output; }
    unsigned Turns() override;
    bool Turn(unsigned turn) override;
    bool HidePanel() override;
    bool ShowPanel() override;
    std::string Recipe(bool display, bool panel) const override;
    bool PutBackNow(bool display, bool panel) override;

private:
    X11Desktop() = default;

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::string m_display;
    std::string m_output;
    X11Layout m_start;
    std::vector<std::uint32_t> m_docks;  // the dock windows mapped at the start
};

// Carries out an X11 recipe's lines (after its first): true when every step was done.
bool PutBackX11(const std::string& display, std::string_view lines);

}  // namespace platform
