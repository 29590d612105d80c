// The X11 server's output and dock windows; see x11_desktop.h. The output's CRTC is turned with
// RRSetCrtcConfig in its current mode and place, the screen made as large as the turned CRTCs
// need; a rotation the CRTC does not list is refused without asking the server.
#include "platform/host/x11_desktop.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>


namespace platform {
namespace {

template <typename T>
struct Reply {
    T* p = nullptr;
    explicit Reply(T* r) : p(r) {}
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

static_assert(kTurn0 == XCB_RANDR_ROTATION_ROTATE_0 && kTurn90 == XCB_RANDR_ROTATION_ROTATE_90 &&
              kTurn180 == XCB_RANDR_ROTATION_ROTATE_180 && kTurn270 == XCB_RANDR_ROTATION_ROTATE_270);

bool QuarterTurn(std::uint16_t rotation) {
    return (rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270)) != 0;
}

bool HasRandr(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
    if (ext == nullptr || !ext->present) return false;
    Reply version(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 3), nullptr));
    return version && (version->major_version > 1 || version->minor_version >= 3);
}

// Sets the screen's size: true when the server took it.
bool SetScreenSize(xcb_connection_t* c, std::uint32_t root, std::uint16_t width,
                   std::uint16_t height, std::uint32_t mmWidth, std::uint32_t mmHeight) {
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_randr_set_screen_size_checked(c, root, width, height, mmWidth, mmHeight));
    std::free(error);
    return error == nullptr;
}

// Puts the CRTC and the screen as the layout says: the screen grown first where the CRTC needs
// more room, then the CRTC set, then the screen given its size.
bool Apply(xcb_connection_t* c, std::uint32_t root, const X11Layout& to) {
    Reply resources(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, root), nullptr));
    Reply geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr));
    if (!resources || !geometry) return false;
    const std::uint16_t wider = std::max(geometry->width, to.width);
    const std::uint16_t taller = std::max(geometry->height, to.height);
    bool done = true;
    if (wider != geometry->width || taller != geometry->height) {
        done = SetScreenSize(c, root, wider, taller, to.mmWidth, to.mmHeight);
    }
    xcb_generic_error_t* error = nullptr;
    Reply set(xcb_randr_set_crtc_config_reply(
        c,
        xcb_randr_set_crtc_config(c, to.crtc, XCB_CURRENT_TIME, resources->config_timestamp, to.x,
                                  to.y, to.mode, to.rotation,
                                  static_cast<std::uint32_t>(to.outputs.size()),
                                  to.outputs.data()),
        &error));
    std::free(error);
    done = done && set && set->status == XCB_RANDR_SET_CONFIG_SUCCESS;
    if (to.width != wider || to.height != taller) {
        done = SetScreenSize(c, root, to.width, to.height, to.mmWidth, to.mmHeight) && done;
    }
    xcb_flush(c);
    return done;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    Reply atom(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The root's children whose window type says dock and that are mapped now.
std::vector<std::uint32_t> MappedDocks(xcb_connection_t* c, std::uint32_t root) {
    std::vector<std::uint32_t> docks;
    const xcb_atom_t type = Atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dock = Atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
    Reply tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree || type == XCB_ATOM_NONE || dock == XCB_ATOM_NONE) return docks;
    const xcb_window_t* children = xcb_query_tree_children(tree.p);
    for (int i = 0; i < xcb_query_tree_children_length(tree.p); ++i) {
        Reply property(xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], type, XCB_ATOM_ATOM, 0, 32), nullptr));
        if (!property || property->format != 32) continue;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(property.p));
        const int count = xcb_get_property_value_length(property.p) / 4;
        if (std::find(atoms, atoms + count, dock) == atoms + count) continue;
        Reply attributes(xcb_get_window_attributes_reply(
            c, xcb_get_window_attributes(c, children[i]), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            docks.push_back(children[i]);
        }
    }
    return docks;
}

// Maps or unmaps the windows (xcb_map_window_checked, xcb_unmap_window_checked), and waits
// until the server has done it: true when each still exists.
bool ForEachWindow(xcb_connection_t* c, const std::vector<std::uint32_t>& windows,
                   xcb_void_cookie_t (*request)(xcb_connection_t*, xcb_window_t)) {
    bool done = true;
    for (const std::uint32_t w : windows) {
        xcb_generic_error_t* error = xcb_request_check(c, request(c, w));
        done = done && error == nullptr;
        std::free(error);
    }
    return done;
}

xcb_connection_t* Open(const std::string& display, std::uint32_t* root, xcb_screen_t* screen) {
    int number = 0;
    xcb_connection_t* c = xcb_connect(display.c_str(), &number);
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < number && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem == 0) {
        xcb_disconnect(c);
        return nullptr;
    }
    *root = it.data->root;
    if (screen != nullptr) *screen = *it.data;
    return c;
}

}  // namespace

std::unique_ptr<X11Desktop> X11Desktop::Connect(const std::string& display,
                                                const std::string& wanted, std::string* why) {
    auto desktop = std::unique_ptr<X11Desktop>(new X11Desktop);
    xcb_screen_t screen{};
    desktop->m_connection = Open(display, &desktop->m_root, &screen);
    xcb_connection_t* c = desktop->m_connection;
    if (c == nullptr) {
        *why = "the X server " + display + " does not answer";
        return nullptr;
    }
    desktop->m_display = display;
    if (!HasRandr(c)) {
        *why = "the X server " + display + " has no RandR 1.3";
        return nullptr;
    }
    Reply resources(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, desktop->m_root), nullptr));
    if (!resources) {
        *why = "the X server " + display + " does not list its outputs";
        return nullptr;
    }
    Reply primary(xcb_randr_get_output_primary_reply(
        c, xcb_randr_get_output_primary(c, desktop->m_root), nullptr));
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.p);
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.p);
    // The output named, else the primary one, else the first that shows a picture.
    std::uint32_t crtc = 0;
    for (int pass = 0; pass < 2 && crtc == 0; ++pass) {
        for (int i = 0; i < count && crtc == 0; ++i) {
            Reply info(xcb_randr_get_output_info_reply(
                c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr));
            if (!info || info->crtc == 0) continue;
            const std::string name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.p)),
                                   static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.p)));
            const bool chosen = !wanted.empty() ? name == wanted
                                : pass == 0     ? primary && primary->output == outputs[i]
                                                : true;
            if (!chosen) continue;
            crtc = info->crtc;
            desktop->m_output = name;
        }
    }
    if (crtc == 0) {
        *why = wanted.empty() ? "the X server " + display + " shows no output"
                              : "the X server " + display + " has no output " + wanted + " in use";
        return nullptr;
    }
    Reply info(xcb_randr_get_crtc_info_reply(
        c, xcb_randr_get_crtc_info(c, crtc, resources->config_timestamp), nullptr));
    if (!info) {
        *why = "the X server " + display + " does not describe the output " + desktop->m_output;
        return nullptr;
    }
    X11Layout& start = desktop->m_start;
    start.width = screen.width_in_pixels;
    start.height = screen.height_in_pixels;
    start.mmWidth = screen.width_in_millimeters;
    start.mmHeight = screen.height_in_millimeters;
    start.crtc = crtc;
    start.mode = info->mode;
    start.x = info->x;
    start.y = info->y;
    start.rotation = info->rotation;
    const xcb_randr_output_t* on = xcb_randr_get_crtc_info_outputs(info.p);
    start.outputs.assign(on, on + xcb_randr_get_crtc_info_outputs_length(info.p));
    desktop->m_docks = MappedDocks(c, desktop->m_root);
    return desktop;
}

X11Desktop::~X11Desktop() {
    if (m_connection != nullptr) xcb_disconnect(m_connection);
}

// The rotations the output's CRTC lists, asked with the server's current configuration's time
// (with another the server answers with nothing but a refusal).
unsigned X11Desktop::Turns() {
    Reply resources(xcb_randr_get_screen_resources_current_reply(
        m_connection, xcb_randr_get_screen_resources_current(m_connection, m_root), nullptr));
    if (!resources) return 0;
    Reply info(xcb_randr_get_crtc_info_reply(
        m_connection, xcb_randr_get_crtc_info(m_connection, m_start.crtc, resources->config_timestamp),
        nullptr));
    if (!info || info->status != XCB_RANDR_SET_CONFIG_SUCCESS) return 0;
    return info->rotations & (kTurn0 | kTurn90 | kTurn180 | kTurn270);
}

bool X11Desktop::Turn(unsigned turn) {
    const auto rotation = static_cast<std::uint16_t>(turn);
    xcb_connection_t* c = m_connection;
    Reply resources(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, m_root), nullptr));
    if (!resources) return false;
    Reply info(xcb_randr_get_crtc_info_reply(
        c, xcb_randr_get_crtc_info(c, m_start.crtc, resources->config_timestamp), nullptr));
    // A rotation the CRTC does not list is refused before any request, as Turns() tells it.
    if (!info || info->status != XCB_RANDR_SET_CONFIG_SUCCESS || (info->rotations & turn) == 0) {
        return false;
    }
    // The mode's own size, turned: a quarter turn swaps width and height.
    const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(resources.p);
    const int count = xcb_randr_get_screen_resources_current_modes_length(resources.p);
    const auto* mode = std::find_if(modes, modes + count,
                                    [&](const xcb_randr_mode_info_t& m) { return m.id == info->mode; });
    if (mode == modes + count) return false;
    const std::uint16_t across = QuarterTurn(rotation) ? mode->height : mode->width;
    const std::uint16_t down = QuarterTurn(rotation) ? mode->width : mode->height;

    X11Layout to = m_start;
    to.mode = info->mode;
    to.x = info->x;
    to.y = info->y;
    to.rotation = rotation;
    const xcb_randr_output_t* on = xcb_randr_get_crtc_info_outputs(info.p);
    to.outputs.assign(on, on + xcb_randr_get_crtc_info_outputs_length(info.p));
    // The screen holds every CRTC that shows a picture, this one turned.
    int right = info->x + across, bottom = info->y + down;
    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.p);
    for (int i = 0; i < xcb_randr_get_screen_resources_current_crtcs_length(resources.p); ++i) {
        if (crtcs[i] == m_start.crtc) continue;
        Reply other(xcb_randr_get_crtc_info_reply(
            c, xcb_randr_get_crtc_info(c, crtcs[i], resources->config_timestamp), nullptr));
        if (!other || other->mode == 0) continue;
        right = std::max(right, other->x + other->width);
        bottom = std::max(bottom, other->y + other->height);
    }
    to.width = static_cast<std::uint16_t>(right);
    to.height = static_cast<std::uint16_t>(bottom);
    if (m_start.width != 0 && m_start.height != 0) {
        to.mmWidth = m_start.mmWidth * to.width / m_start.width;
        to.mmHeight = m_start.mmHeight * to.height / m_start.height;
    }
    return Apply(c, m_root, to);
}

bool X11Desktop::HidePanel() {
    return ForEachWindow(m_connection, m_docks, xcb_unmap_window_checked);
}

bool X11Desktop::ShowPanel() {
    return ForEachWindow(m_connection, m_docks, xcb_map_window_checked);
}

std::string X11Desktop::Recipe(bool display, bool panel) const {
    using std::to_string;
    std::string lines;
    if (display) {
        lines += "screen " + to_string(m_start.width) + ' ' + to_string(m_start.height) + ' ' +
                 to_string(m_start.mmWidth) + ' ' + to_string(m_start.mmHeight) + "\ncrtc " +
                 to_string(m_start.crtc) + ' ' + to_string(m_start.mode) + ' ' + to_string(m_start.x) +
                 ' ' + to_string(m_start.y) + ' ' + to_string(m_start.rotation);
        for (const std::uint32_t o : m_start.outputs) lines += ' ' + to_string(o);
        lines += '\n';
    }
    if (panel) {
        for (const std::uint32_t w : m_docks) lines += "map " + to_string(w) + '\n';
    }
    return lines.empty() ? "" : "x11 " + m_display + "\n" + lines;
}

bool X11Desktop::PutBackNow(bool display, bool panel) {
    const bool shown = !display || Apply(m_connection, m_root, m_start);
    return (!panel || ShowPanel()) && shown;
}

namespace {

// The whole numbers of one recipe line after its first word: false for anything else.
bool Numbers(std::string_view line, std::vector<long>* numbers) {
    const std::string text(line);
    const char* at = text.c_str();
    while (*at != '\0') {
        char* end = nullptr;
        const long n = std::strtol(at, &end, 10);
        if (end == at) return false;
        numbers->push_back(n);
        at = end;
        while (*at == ' ') ++at;
    }
    return true;
}

}  // namespace

bool PutBackX11(const std::string& display, std::string_view lines) {
    X11Layout layout;
    std::vector<std::uint32_t> windows;
    bool haveScreen = false, haveCrtc = false, understood = true;
    while (!lines.empty()) {
        const std::size_t end = std::min(lines.find('\n'), lines.size());
        const std::string_view line = lines.substr(0, end);
        lines.remove_prefix(std::min(end + 1, lines.size()));
        const std::size_t space = std::min(line.find(' '), line.size());
        const std::string_view word = line.substr(0, space);
        std::vector<long> n;
        if (!Numbers(line.substr(std::min(space + 1, line.size())), &n)) {
            understood = false;
        } else if (word == "screen" && n.size() == 4) {
            haveScreen = true;
            layout.width = static_cast<std::uint16_t>(n[0]);
            layout.height = static_cast<std::uint16_t>(n[1]);
            layout.mmWidth = static_cast<std::uint32_t>(n[2]);
            layout.mmHeight = static_cast<std::uint32_t>(n[3]);
        } else if (word == "crtc" && n.size() >= 5) {
            haveCrtc = true;
            layout.crtc = static_cast<std::uint32_t>(n[0]);
            layout.mode = static_cast<std::uint32_t>(n[1]);
            layout.x = static_cast<std::int16_t>(n[2]);
            layout.y = static_cast<std::int16_t>(n[3]);
            layout.rotation = static_cast<std::uint16_t>(n[4]);
            for (std::size_t i = 5; i < n.size(); ++i) {
                layout.outputs.push_back(static_cast<std::uint32_t>(n[i]));
            }
        } else if (word == "map" && n.size() == 1) {
            windows.push_back(static_cast<std::uint32_t>(n[0]));
        } else if (!word.empty()) {
            understood = false;
        }
    }
    std::uint32_t root = 0;
    xcb_connection_t* c = Open(display, &root, nullptr);
    if (c == nullptr) return false;
    bool done = understood && haveScreen == haveCrtc;
    if (haveCrtc && haveScreen) done = HasRandr(c) && Apply(c, root, layout) && done;
    done = ForEachWindow(c, windows, xcb_map_window_checked) && done;
    xcb_disconnect(c);
    return done;
}

}  // namespace platform
