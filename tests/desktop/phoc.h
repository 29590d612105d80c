// A headless phoc for the tests of the output-management client: a wlroots compositor that
// offers the protocol and applies a transform on its headless outputs. Run as the unprivileged
// user sway runs as, in a folder of its own; its outputs (HEADLESS-1, and HEADLESS-2 when two
// are asked for) are 720x480, the first turned upside down at the start. What it shows is read
// with wlr-randr and grim, never with the launcher's code.
#pragma once

#include <sstream>

#include "tests/desktop/desktops.h"

namespace desktops {

class HeadlessPhoc {
public:
    static constexpr char kStartTransform[] = "180";

    explicit HeadlessPhoc(int outputs = 1) {
        for (const char* tool : {"phoc", "wlr-randr", "grim"}) {
            if (!OnPath(tool)) {
                skip_ = std::string(tool) + " is not installed";
                return;
            }
        }
        runtime_ = folder_.path / "runtime";
        fs::create_directory(runtime_);
        const bool root = ::geteuid() == 0;
        if (root && (::chown(folder_.path.c_str(), 65534, 65534) != 0 ||
                     ::chown(runtime_.c_str(), 65534, 65534) != 0)) {
            skip_ = "the folder cannot be given to the unprivileged user phoc runs as";
            return;
        }
        ::chmod(folder_.path.c_str(), 0755);
        ::chmod(runtime_.c_str(), 0700);
        const fs::path config = folder_.path / "phoc.ini";
        WriteAll(config, std::string("[core]\nxwayland = false\n[output:HEADLESS-1]\nmode = 720x480\nrotate = ") + kStartTransform +
                             "\n[output:HEADLESS-2]\nmode = 720x480\n");
        ::chmod(config.c_str(), 0644);
        const fs::path log = folder_.path / "phoc.log";
        phoc_ = ::fork();
        if (phoc_ == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
            ::setenv("HOME", folder_.path.c_str(), 1);  // its settings' store
            ::setenv("WLR_BACKENDS", "headless", 1);
            ::setenv("WLR_HEADLESS_OUTPUTS", std::to_string(outputs).c_str(), 1);
            ::setenv("WLR_RENDERER", "pixman", 1);
            ::setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
            ::setenv("GSETTINGS_BACKEND", "memory", 1);
            for (const char* v : {"WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS"}) ::unsetenv(v);
            if (root) {
                ::execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                         "phoc", "-C", config.c_str(), static_cast<char*>(nullptr));
            } else {
                ::execlp("phoc", "phoc", "-C", config.c_str(), static_cast<char*>(nullptr));
            }
            ::_exit(127);
        }
        // Ready once wlr-randr lists the first output as configured.
        for (int i = 0; i < 250 && socket_.empty(); ++i) {
            std::this_thread::sleep_for(20ms);
            if (fs::exists(runtime_ / "wayland-0") && Transform() == kStartTransform &&
                (outputs < 2 || !Transform("HEADLESS-2").empty())) {
                socket_ = (runtime_ / "wayland-0").string();
            }
            if (::waitpid(phoc_, nullptr, WNOHANG) == phoc_) {
                phoc_ = 0;
                break;
            }
        }
        if (socket_.empty()) skip_ = "phoc did not start here: " + ReadAll(log);
    }
    ~HeadlessPhoc() { EndProcess(phoc_); }
    HeadlessPhoc(const HeadlessPhoc&) = delete;
    HeadlessPhoc& operator=(const HeadlessPhoc&) = delete;

    const std::string& Skip() const { return skip_; }
    // The Wayland socket's whole path.
    const std::string& Socket() const { return socket_; }
    const fs::path& Runtime() const { return runtime_; }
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
    Folder folder_{true};
    fs::path runtime_;
    std::string skip_, socket_;
    pid_t phoc_ = 0;
};

}  // namespace desktops
