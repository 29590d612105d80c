// A headless phoc for the tests of the output-management client: a wlroots compositor that
// offers the protocol and applies a transform on its headless outputs. Run as the unprivileged
// user sway runs as, in a folder of its own; its outputs (HEADLESS-1, and HEADLESS-2 when two
// are asked for) are 720x480, the first turned upside down at the start. What it shows is read
// with wlr-randr and grim, never with the launcher's code.
#pragma once

#include <sstream>

#include "tests/desktop/desktops.h"

namespace desktops {

class HeadlessPhoc : public HeadlessCompositor {
public:
    static constexpr char kStartTransform[] = "180";

    explicit HeadlessPhoc(int outputs = 1) {
        if (!Start({"phoc", "wlr-randr", "grim"},
                   std::string("[core]\nxwayland = false\n[output:HEADLESS-1]\nmode = 720x480\nrotate = ") +
                       kStartTransform + "\n[output:HEADLESS-2]\nmode = 720x480\n",
                   {"phoc", "-C"},
                   {{"HOME", folder_.path.string()},  // its settings' store
                    {"WLR_HEADLESS_OUTPUTS", std::to_string(outputs)},
                    {"GSETTINGS_BACKEND", "memory"}})) {
            return;
        }
        // Ready once wlr-randr lists the first output as configured.
        WaitUntil("phoc", [&] {
            if (fs::exists(runtime_ / "wayland-0") && Transform() == kStartTransform &&
                (outputs < 2 || !Transform("HEADLESS-2").empty())) {
                socket_ = (runtime_ / "wayland-0").string();
            }
            return !socket_.empty();
        });
    }

    // The Wayland socket's whole path.
    const std::string& Socket() const { return socket_; }
    // A shell command's words that reach this phoc with wlr-randr and grim.
    std::string Clients() const {
        return "XDG_RUNTIME_DIR='" + runtime_.string() + "' WAYLAND_DISPLAY=wayland-0";
    }
    // wlr-randr's word for the output's transform ("normal", "90", ...), empty when it is not
    // listed.
    std::string Transform(const std::string& output = "HEADLESS-1") const {
        return Field(Output(Clients() + " wlr-randr"), output, "Transform: ");
    }
    // A screenshot of the first output: its size.
    std::optional<std::pair<int, int>> Screenshot(const fs::path& file) const {
        Output(Clients() + " grim -o HEADLESS-1 '" + file.string() + "'");
        return PngSize(file);
    }
    // A field of an output in wlr-randr's listing: its lines after the output's name are
    // indented, "  Transform: 90".
    static std::string Field(const std::string& listing, const std::string& output, const std::string& field) {
        std::istringstream lines(listing);
        bool inside = false;
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with(" ")) {
                inside = line.starts_with(output + " ");
            } else if (inside) {
                const std::size_t at = line.find_first_not_of(' ');
                if (line.compare(at, field.size(), field) == 0) return line.substr(at + field.size());
            }
        }
        return "";
    }

private:
    std::string socket_;
};

}  // namespace desktops
