// A wlroots compositor's output through its output-management protocol; see wlr_desktop.h.
// Every wait for the compositor is bounded: one that does not answer within a few seconds is
// taken as gone, and the connection is not used again.
#include "platform/host/wlr_desktop.h"

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <wayland-client.h>

#include "wlr-output-management-unstable-v1-client-protocol.h"

namespace platform {
namespace {

constexpr int kWaitMs = 3000;
constexpr std::uint32_t kVersion = 2;  // the manager's version bound at most: heads are destroyed, not released

// The turns in wl_output's numbering (its four rotations; 4 to 7 are the same, flipped).
std::int32_t TransformOf(unsigned turn) {
    switch (turn) {
        case kTurn0: return WL_OUTPUT_TRANSFORM_NORMAL;
        case kTurn90: return WL_OUTPUT_TRANSFORM_90;
        case kTurn180: return WL_OUTPUT_TRANSFORM_180;
        case kTurn270: return WL_OUTPUT_TRANSFORM_270;
        default: return -1;
    }
}

// Whether a name can stand in a recipe's line as it is: the socket's path ends its line, and
// the output's name is told from the transform after it by the line's last space.
bool OneLineName(const std::string& name) {
    return !name.empty() && name.find_first_of("\r\n") == std::string::npos;
}

const wl_callback_listener kSyncListener = {
    [](void* data, wl_callback* callback, std::uint32_t) {
        *static_cast<int*>(data) = 1;
        wl_callback_destroy(callback);
    },
};

// A mode's own properties are not needed: only which one is current, to keep it.
const zwlr_output_mode_v1_listener kModeListener = {
    [](void*, zwlr_output_mode_v1*, std::int32_t, std::int32_t) {},
    [](void*, zwlr_output_mode_v1*, std::int32_t) {},
    [](void*, zwlr_output_mode_v1*) {},
    [](void* data, zwlr_output_mode_v1* mode) {
        auto* head = static_cast<WlrHead*>(data);
        std::erase(head->modes, mode);
        if (head->mode == mode) head->mode = nullptr;
        zwlr_output_mode_v1_destroy(mode);
    },
};

const zwlr_output_head_v1_listener kHeadListener = {
    [](void* data, zwlr_output_head_v1*, const char* name) { static_cast<WlrHead*>(data)->name = name; },
    [](void*, zwlr_output_head_v1*, const char*) {},
    [](void*, zwlr_output_head_v1*, std::int32_t, std::int32_t) {},
    [](void* data, zwlr_output_head_v1*, zwlr_output_mode_v1* mode) {
        auto* head = static_cast<WlrHead*>(data);
        head->modes.push_back(mode);
        zwlr_output_mode_v1_add_listener(mode, &kModeListener, head);
    },
    [](void* data, zwlr_output_head_v1*, std::int32_t enabled) {
        auto* head = static_cast<WlrHead*>(data);
        head->enabled = enabled != 0;
        if (!head->enabled) head->mode = nullptr;
    },
    [](void* data, zwlr_output_head_v1*, zwlr_output_mode_v1* mode) { static_cast<WlrHead*>(data)->mode = mode; },
    [](void* data, zwlr_output_head_v1*, std::int32_t x, std::int32_t y) {
        static_cast<WlrHead*>(data)->x = x;
        static_cast<WlrHead*>(data)->y = y;
    },
    [](void* data, zwlr_output_head_v1*, std::int32_t transform) {
        static_cast<WlrHead*>(data)->transform = transform;
    },
    [](void* data, zwlr_output_head_v1*, wl_fixed_t scale) { static_cast<WlrHead*>(data)->scale = scale; },
    [](void* data, zwlr_output_head_v1* proxy) {
        auto* head = static_cast<WlrHead*>(data);
        head->gone = true;
        head->proxy = nullptr;
        zwlr_output_head_v1_destroy(proxy);
    },
    [](void*, zwlr_output_head_v1*, const char*) {},
    [](void*, zwlr_output_head_v1*, const char*) {},
    [](void*, zwlr_output_head_v1*, const char*) {},
    [](void*, zwlr_output_head_v1*, std::uint32_t) {},
};

const zwlr_output_manager_v1_listener kManagerListener = {
    [](void* data, zwlr_output_manager_v1*, zwlr_output_head_v1* head) {
        static_cast<WlrDesktop*>(data)->OnHead(head);
    },
    [](void* data, zwlr_output_manager_v1*, std::uint32_t serial) { static_cast<WlrDesktop*>(data)->OnDone(serial); },
    [](void*, zwlr_output_manager_v1*) {},
};

const zwlr_output_configuration_v1_listener kConfigurationListener = {
    [](void* data, zwlr_output_configuration_v1*) { static_cast<WlrDesktop*>(data)->OnAnswer(1); },
    [](void* data, zwlr_output_configuration_v1*) { static_cast<WlrDesktop*>(data)->OnAnswer(2); },
    [](void* data, zwlr_output_configuration_v1*) { static_cast<WlrDesktop*>(data)->OnAnswer(3); },
};

const wl_registry_listener kRegistryListener = {
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
        static_cast<WlrDesktop*>(data)->OnGlobal(registry, name, interface, version);
    },
    [](void*, wl_registry*, std::uint32_t) {},
};

}  // namespace

void WlrDesktop::OnGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    if (m_manager != nullptr || std::string_view(interface) != zwlr_output_manager_v1_interface.name) return;
    m_manager = static_cast<zwlr_output_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_output_manager_v1_interface, version < kVersion ? version : kVersion));
    zwlr_output_manager_v1_add_listener(m_manager, &kManagerListener, this);
}

void WlrDesktop::OnHead(zwlr_output_head_v1* proxy) {
    m_heads.push_back(std::make_unique<WlrHead>());
    m_heads.back()->proxy = proxy;
    zwlr_output_head_v1_add_listener(proxy, &kHeadListener, m_heads.back().get());
}

bool WlrDesktop::WaitFor(const volatile int* flag) {
    if (m_display == nullptr || m_dead) return false;
    const int fd = wl_display_get_fd(m_display);
    while (*flag == 0) {
        while (wl_display_prepare_read(m_display) != 0) {
            if (wl_display_dispatch_pending(m_display) < 0) return false;
            if (*flag != 0) return true;
        }
        if (wl_display_flush(m_display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(m_display);
            return false;
        }
        pollfd ready{fd, POLLIN, 0};
        int n;
        do n = ::poll(&ready, 1, kWaitMs);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            // No answer in time: the connection is not used again (a late answer would reach
            // a wait that has ended).
            wl_display_cancel_read(m_display);
            m_dead = true;
            return false;
        }
        if (wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0) return false;
    }
    return true;
}

bool WlrDesktop::RoundTrip() {
    if (m_display == nullptr || m_dead || wl_display_get_error(m_display) != 0) return false;
    volatile int done = 0;
    wl_callback* callback = wl_display_sync(m_display);
    wl_callback_add_listener(callback, &kSyncListener, const_cast<int*>(&done));
    if (WaitFor(&done)) return true;
    if (done == 0) wl_callback_destroy(callback);  // never answered: nothing dispatches it now
    return false;
}

WlrHead* WlrDesktop::Chosen() {
    for (const auto& head : m_heads) {
        if (!head->gone && head->name == m_output) return head.get();
    }
    return nullptr;
}

std::unique_ptr<WlrDesktop> WlrDesktop::Connect(const std::string& socket, const std::string& wanted,
                                                std::string* why) {
    auto desktop = std::unique_ptr<WlrDesktop>(new WlrDesktop);
    std::string path = socket;
    if (path.empty() || path[0] != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || *runtime != '/') {
            *why = "the Wayland socket " + socket + " is not a path, and XDG_RUNTIME_DIR is not set";
            return nullptr;
        }
        path = std::string(runtime) + "/" + socket;
    }
    desktop->m_socket = path;
    desktop->m_display = wl_display_connect(path.c_str());
    if (desktop->m_display == nullptr) {
        *why = "the Wayland compositor at " + path + " does not answer";
        return nullptr;
    }
    desktop->m_registry = wl_display_get_registry(desktop->m_display);
    wl_registry_add_listener(desktop->m_registry, &kRegistryListener, desktop.get());
    // The globals, then the heads the manager advertises once bound.
    if (!desktop->RoundTrip()) {
        *why = "the Wayland compositor at " + path + " does not answer";
        return nullptr;
    }
    if (desktop->m_manager == nullptr) {
        *why = "the Wayland compositor at " + path + " does not offer the output-management protocol";
        return nullptr;
    }
    if (!desktop->RoundTrip()) {
        *why = "the Wayland compositor at " + path + " does not list its outputs";
        return nullptr;
    }
    // The protocol tells no focused or primary output: without a name, the enabled one nearest
    // the layout's origin (its left, then its top; then by name) is taken.
    const WlrHead* chosen = nullptr;
    for (const auto& head : desktop->m_heads) {
        if (head->gone || (wanted.empty() ? !head->enabled : head->name != wanted)) continue;
        if (chosen == nullptr ||
            std::tie(head->x, head->y, head->name) < std::tie(chosen->x, chosen->y, chosen->name)) {
            chosen = head.get();
        }
    }
    if (chosen == nullptr || !chosen->enabled) {
        *why = wanted.empty() ? "the Wayland compositor has no enabled output"
                              : "the Wayland compositor has no enabled output " + wanted;
        return nullptr;
    }
    if (!OneLineName(chosen->name) || !OneLineName(path)) {
        *why = "the Wayland output " + chosen->name + " at " + path + " cannot be written in a put-back file";
        return nullptr;
    }
    desktop->m_output = chosen->name;
    desktop->m_startTransform = chosen->transform;
    return desktop;
}

WlrDesktop::~WlrDesktop() {
    if (m_display == nullptr) return;
    for (const auto& head : m_heads) {
        for (zwlr_output_mode_v1* mode : head->modes) zwlr_output_mode_v1_destroy(mode);
        if (head->proxy != nullptr) zwlr_output_head_v1_destroy(head->proxy);
    }
    if (m_manager != nullptr) zwlr_output_manager_v1_destroy(m_manager);
    if (m_registry != nullptr) wl_registry_destroy(m_registry);
    wl_display_disconnect(m_display);
}

// The protocol takes every transform for any enabled head; the compositor swaps the width and
// height of a quarter turn.
unsigned WlrDesktop::Turns() {
    const WlrHead* head = Chosen();
    return m_display != nullptr && !m_dead && head != nullptr && head->enabled ? kTurn0 | kTurn90 | kTurn180 | kTurn270 : 0;
}

bool WlrDesktop::Turn(unsigned turn) {
    const std::int32_t transform = TransformOf(turn);
    return transform >= 0 && SetTransform(transform);
}

bool WlrDesktop::SetTransform(std::int32_t transform) {
    // The latest state and serial first: a configuration made against an old serial is
    // cancelled.
    if (!RoundTrip()) return false;
    const WlrHead* chosen = Chosen();
    if (chosen == nullptr || !chosen->enabled) return false;
    zwlr_output_configuration_v1* configuration = zwlr_output_manager_v1_create_configuration(m_manager, m_serial);
    zwlr_output_configuration_v1_add_listener(configuration, &kConfigurationListener, this);
    std::vector<zwlr_output_configuration_head_v1*> configured;
    for (const auto& head : m_heads) {
        if (head->gone) continue;
        if (!head->enabled) {
            zwlr_output_configuration_v1_disable_head(configuration, head->proxy);
            continue;
        }
        zwlr_output_configuration_head_v1* set = zwlr_output_configuration_v1_enable_head(configuration, head->proxy);
        if (head->mode != nullptr) zwlr_output_configuration_head_v1_set_mode(set, head->mode);
        zwlr_output_configuration_head_v1_set_position(set, head->x, head->y);
        zwlr_output_configuration_head_v1_set_transform(set, head.get() == chosen ? transform : head->transform);
        zwlr_output_configuration_head_v1_set_scale(set, head->scale);
        configured.push_back(set);
    }
    m_answer = 0;
    zwlr_output_configuration_v1_apply(configuration);
    const bool answered = WaitFor(&m_answer);
    for (zwlr_output_configuration_head_v1* set : configured) zwlr_output_configuration_head_v1_destroy(set);
    zwlr_output_configuration_v1_destroy(configuration);
    // The head's new state is taken in before anything else is asked.
    return answered && m_answer == 1 && RoundTrip();
}

std::string WlrDesktop::Recipe(bool display, bool) const {
    // Nothing of the panel is ever changed here.
    if (!display) return "";
    return "wlr " + m_socket + "\noutput " + m_output + " " + std::to_string(m_startTransform) + "\n";
}

bool WlrDesktop::PutBackNow(bool display, bool) {
    if (!display) return true;
    return SetTransform(m_startTransform);
}

bool PutBackWlr(const std::string& socket, std::string_view lines) {
    while (!lines.empty() && lines.back() == '\n') lines.remove_suffix(1);
    constexpr std::string_view kOutput = "output ";
    if (!lines.starts_with(kOutput) || lines.find('\n') != std::string_view::npos) return false;
    lines.remove_prefix(kOutput.size());
    const std::size_t space = lines.rfind(' ');
    if (space == std::string_view::npos || space == 0) return false;
    const std::string name(lines.substr(0, space));
    const std::string number(lines.substr(space + 1));
    char* end = nullptr;
    const long transform = std::strtol(number.c_str(), &end, 10);
    if (number.empty() || *end != '\0' || transform < 0 || transform > 7) return false;
    std::string why;
    const std::unique_ptr<WlrDesktop> desktop = WlrDesktop::Connect(socket, name, &why);
    return desktop != nullptr && desktop->SetTransform(static_cast<std::int32_t>(transform));
}

}  // namespace platform
