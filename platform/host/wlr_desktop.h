// A wlroots compositor's output as the launcher's real desktop (real_desktop.h), through its
// output-management protocol (zwlr_output_manager_v1): the heads and their modes are read, and
// a turn is a whole configuration in which every head is kept as it is and the chosen head's
// transform is set. Sway is reached through its IPC instead (sway_desktop.h): on its headless
// output the protocol reports the head disabled with a 0x0 mode and refuses a transform.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/real_desktop.h"

struct wl_display;
struct wl_registry;
struct zwlr_output_manager_v1;
struct zwlr_output_head_v1;
struct zwlr_output_mode_v1;

namespace platform {

// One head as the compositor last described it.
struct WlrHead {
    zwlr_output_head_v1* proxy = nullptr;
    std::string name;
    bool enabled = false;
    bool gone = false;
    zwlr_output_mode_v1* mode = nullptr;  // the current mode, null when it has none
    std::int32_t x = 0, y = 0;
    std::int32_t transform = 0;  // wl_output's numbering: 0 normal, 1 90, 2 180, 3 270, 4-7 flipped
    std::int32_t scale = 256;    // wl_fixed_t, as sent: given back as it came
    std::vector<zwlr_output_mode_v1*> modes;
};

class WlrDesktop : public RealDesktop {
public:
    // The compositor at the socket (WAYLAND_DISPLAY's value: a name in XDG_RUNTIME_DIR or a
    // path), its head named `output`, else the enabled head nearest the layout's origin.
    static std::unique_ptr<WlrDesktop> Connect(const std::string& socket, const std::string& output,
                                               std::string* why);
    ~WlrDesktop() override;
    WlrDesktop(const WlrDesktop&) = delete;
    WlrDesktop& operator=(const WlrDesktop&) = delete;

    const std::string& Output() const override { return m_output; }
    unsigned Turns() override;
    bool Turn(unsigned turn) override;
    // A client cannot hide another client's layer-shell panel through this protocol: false.
    bool HidePanel() override { return false; }
    bool ShowPanel() override { return false; }
    std::string Recipe(bool display, bool panel) const override;
    bool PutBackNow(bool display, bool panel) override;

    // Sets the output's transform (wl_output's numbering): true once the compositor says the
    // configuration succeeded.
    bool SetTransform(std::int32_t transform);

    // Events from the compositor, for the protocol's listeners.
    void OnHead(zwlr_output_head_v1* head);
    void OnDone(std::uint32_t serial) { m_serial = serial; }
    void OnGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
    void OnAnswer(int answer) { m_answer = answer; }

private:
    WlrDesktop() = default;
    // Reads and dispatches events until *flag is set, for a few seconds at most: false when the
    // compositor did not answer in time or the connection broke.
    bool WaitFor(const volatile int* flag);
    // A round trip: every event the compositor sent before it has been dispatched.
    bool RoundTrip();
    WlrHead* Chosen();

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    zwlr_output_manager_v1* m_manager = nullptr;
    std::vector<std::unique_ptr<WlrHead>> m_heads;
    std::uint32_t m_serial = 0;
    int m_answer = 0;  // the configuration's answer: 0 none yet, 1 succeeded, 2 failed, 3 cancelled
    std::string m_socket;  // the socket's whole path, for another process's put-back
    std::string m_output;
    std::int32_t m_startTransform = 0;
    bool m_dead = false;  // the compositor did not answer in time: the connection is not used again
};

// Carries out a wlr recipe's lines (after its first): true when every step was done.
bool PutBackWlr(const std::string& socket, std::string_view lines);

}  // namespace platform
