// Real desktops for the tests of PELMORA_DISPLAY=real and PELMORA_TASKBAR=real: a headless sway
// (its output 720x480, turned upside down at the start, and one bar) and an Xvfb server with a
// dock window, each in a folder of its own that is removed with it. What they show is read with
// the desktops' own clients (swaymsg, grim, xwininfo, xrandr), never with the launcher's code.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace desktops {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// Whether a program of that name is on the PATH.
inline bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string folder = rest.substr(0, colon);
        if (!folder.empty() && ::access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) break;
        rest.erase(0, colon + 1);
    }
    return false;
}

// What a command printed on its standard output (its standard error dropped).
inline std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

// A folder of its own under the temporary folder, removed with the object. A desktop that runs
// as another user needs a folder that user can reach: one under the system's /tmp where the
// temporary folder is closed to others.
struct Folder {
    fs::path path;
    explicit Folder(bool reachableByOthers = false) {
        fs::path under = fs::temp_directory_path();
        struct stat s {};
        if (reachableByOthers && (::stat(under.c_str(), &s) != 0 || (s.st_mode & S_IXOTH) == 0)) under = "/tmp";
        std::string pattern = (under / "pelmora-desktop-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

// A PNG's width and height, from its header; nothing for anything else.
inline std::optional<std::pair<int, int>> PngSize(const fs::path& file) {
    const std::string bytes = ReadAll(file);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return std::nullopt;
    const auto word = [&](std::size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    return std::pair<int, int>(word(16), word(20));
}

inline void EndProcess(pid_t& process) {
    if (process <= 0) return;
    ::kill(process, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(process, nullptr, WNOHANG) == process) {
            process = 0;
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    ::kill(process, SIGKILL);
    ::waitpid(process, nullptr, 0);
    process = 0;
}

// A wlroots compositor on the headless backend, in a folder of its own with its runtime folder
// and its log, as the unprivileged user 65534 when the tests run as root (sway refuses to run as
// root). Skip() says why the system cannot host it.
class HeadlessCompositor {
public:
    ~HeadlessCompositor() { EndProcess(process_); }
    HeadlessCompositor(const HeadlessCompositor&) = delete;
    HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;

    const std::string& Skip() const { return skip_; }
    const fs::path& Runtime() const { return runtime_; }

protected:
    HeadlessCompositor() = default;

    // Writes its configuration and starts `command` (the configuration's path after it) with the
    // headless backend's environment and `environment`: false, with Skip() saying why, when a
    // tool is missing or the folders cannot be given to the unprivileged user.
    bool Start(std::vector<const char*> tools, const std::string& configuration, std::vector<std::string> command,
               const std::vector<std::pair<const char*, std::string>>& environment = {}) {
        for (const char* tool : tools) {
            if (!OnPath(tool)) {
                skip_ = std::string(tool) + " is not installed";
                return false;
            }
        }
        runtime_ = folder_.path / "runtime";
        fs::create_directory(runtime_);
        const bool root = ::geteuid() == 0;
        if (root && (::chown(folder_.path.c_str(), 65534, 65534) != 0 ||
                     ::chown(runtime_.c_str(), 65534, 65534) != 0)) {
            skip_ = std::string("the folder cannot be given to the unprivileged user ") + command[0] + " runs as";
            return false;
        }
        ::chmod(folder_.path.c_str(), 0755);
        ::chmod(runtime_.c_str(), 0700);
        const fs::path config = folder_.path / "config";
        WriteAll(config, configuration);
        ::chmod(config.c_str(), 0644);
        command.push_back(config.string());
        if (root) command.insert(command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        std::vector<char*> argv;
        for (std::string& word : command) argv.push_back(word.data());
        argv.push_back(nullptr);
        process_ = ::fork();
        if (process_ == 0) {
            const int fd = ::open(Log().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
            ::setenv("WLR_BACKENDS", "headless", 1);
            ::setenv("WLR_RENDERER", "pixman", 1);
            ::setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
            for (const auto& [name, value] : environment) ::setenv(name, value.c_str(), 1);
            for (const char* v : {"WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS"}) ::unsetenv(v);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        return true;
    }

    // Waits up to five seconds for `ready` to say that it answers; Skip() says why when it did not.
    template <typename Ready>
    void WaitUntil(const std::string& name, Ready ready) {
        for (int i = 0; i < 250; ++i) {
            std::this_thread::sleep_for(20ms);
            if (ready()) return;
            if (::waitpid(process_, nullptr, WNOHANG) == process_) {
                process_ = 0;
                break;
            }
        }
        skip_ = name + " did not start here: " + ReadAll(Log());
    }

    fs::path Log() const { return folder_.path / "log"; }

    Folder folder_{true};
    fs::path runtime_;
    std::string skip_;
    pid_t process_ = 0;
};

// Sway on the headless backend, as an unprivileged user when the tests run as root (sway refuses
// to run as root). Its output HEADLESS-1 is 720x480 and starts turned by 180; its bar "panel" is
// docked.
class HeadlessSway : public HeadlessCompositor {
public:
    static constexpr char kStartTransform[] = "180";

    HeadlessSway() {
        if (!Start({"sway", "swaymsg", "grim"},
                   std::string("output HEADLESS-1 mode 720x480 transform ") + kStartTransform +
                       "\nbar {\n  id panel\n  mode dock\n}\n",
                   {"sway", "-c"})) {
            return;
        }
        // Ready once its socket answers.
        WaitUntil("sway", [&] {
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(runtime_, ignored)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("sway-ipc.", 0) == 0 && Transform() == kStartTransform) {
                    socket_ = entry.path().string();
                }
                if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos) {
                    wayland_ = name;
                }
            }
            return !socket_.empty();
        });
    }
    const std::string& Socket() const { return socket_; }
    // A shell command's words that reach this sway with swaymsg and grim.
    std::string Clients() const {
        return "SWAYSOCK='" + socket_ + "' XDG_RUNTIME_DIR='" + runtime_.string() +
               "' WAYLAND_DISPLAY='" + wayland_ + "'";
    }

    nlohmann::json Ask(const std::string& what) const {
        const std::string socket = socket_.empty() ? FindSocket() : socket_;
        return nlohmann::json::parse(Output("swaymsg -s '" + socket + "' -r " + what), nullptr, false);
    }
    nlohmann::json Headless(const std::string& name = "HEADLESS-1") const {
        const nlohmann::json outputs = Ask("-t get_outputs");
        if (outputs.is_array()) {
            for (const auto& o : outputs) {
                if (o.value("name", "") == name) return o;
            }
        }
        return nlohmann::json::object();
    }
    std::string Transform(const std::string& name = "HEADLESS-1") const {
        return Headless(name).value("transform", "");
    }
    // Runs a command of sway's: true when it succeeded.
    bool Run(const std::string& command) const {
        const nlohmann::json answer = Ask(command);
        return answer.is_array() && !answer.empty() && answer[0].value("success", false);
    }
    std::pair<int, int> Rect() const {
        const nlohmann::json o = Headless();
        if (!o.contains("rect")) return {0, 0};
        return {o["rect"].value("width", 0), o["rect"].value("height", 0)};
    }
    std::string BarMode() const { return Ask("-t get_bar_config panel").value("mode", ""); }
    // A screenshot of the output's size.
    std::optional<std::pair<int, int>> Screenshot(const fs::path& file) const {
        Output(Clients() + " grim '" + file.string() + "'");
        return PngSize(file);
    }

private:
    std::string FindSocket() const {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(runtime_, ignored)) {
            if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0) return entry.path().string();
        }
        return "";
    }

    std::string socket_, wayland_;
};

// Xvfb with one 720x480 screen, and a dock window on it (_NET_WM_WINDOW_TYPE_DOCK) that is
// mapped at the start.
class Xvfb {
public:
    Xvfb() {
        for (const char* tool : {"Xvfb", "xwininfo", "xrandr"}) {
            if (!OnPath(tool)) {
                skip_ = std::string(tool) + " is not installed";
                return;
            }
        }
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            skip_ = "no pipe";
            return;
        }
        log_ = folder_.path / "xvfb.log";
        server_ = ::fork();
        if (server_ == 0) {
            ::close(pipeFds[0]);
            const int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(log, 1);
            ::dup2(log, 2);
            const std::string fd = std::to_string(pipeFds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "720x480x24",
                     "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        // Read up to the line feed, through signals: a pipe closed early makes Xvfb give up
        // ("Cannot write display number").
        std::string number;
        for (char c; number.size() < 16;) {
            const ssize_t n = ::read(pipeFds[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') break;
            number.push_back(c);
        }
        ::close(pipeFds[0]);
        if (number.empty()) {
            skip_ = "Xvfb did not start here";
            return;
        }
        display_ = ":" + number;
        // Said ready, it may still be taking its first connection on a busy machine.
        for (int i = 0; i < 100; ++i) {
            connection_ = xcb_connect(display_.c_str(), nullptr);
            if (xcb_connection_has_error(connection_) == 0) break;
            xcb_disconnect(connection_);
            connection_ = nullptr;
            std::this_thread::sleep_for(50ms);
        }
        if (connection_ == nullptr) {
            skip_ = "Xvfb " + display_ + " does not answer";
            return;
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        dock_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, dock_, screen->root, 0, 0, 720, 30, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const xcb_atom_t type = Atom("_NET_WM_WINDOW_TYPE");
        const xcb_atom_t dock = Atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, dock_, type, XCB_ATOM_ATOM, 32, 1, &dock);
        xcb_map_window(connection_, dock_);
        // Another window, of no dock type, which must stay as it is.
        other_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, other_, screen->root, 0, 100, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection_, other_);
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~Xvfb() {
        if (connection_ != nullptr) xcb_disconnect(connection_);
        EndProcess(server_);
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& Skip() const { return skip_; }
    const std::string& Display() const { return display_; }
    // What the server said, and whether it still runs: for a test that failed.
    std::string Log() {
        const bool runs = server_ > 0 && ::waitpid(server_, nullptr, WNOHANG) == 0;
        return std::string(runs ? "Xvfb runs" : "Xvfb has ended") + "; it said:\n" + ReadAll(log_);
    }
    std::uint32_t Dock() const { return dock_; }
    std::uint32_t Other() const { return other_; }
    // xwininfo's word for the window's map state: IsViewable, IsUnMapped.
    std::string MapState(std::uint32_t window) const {
        const std::string info = Output("DISPLAY=" + display_ + " xwininfo -id " + std::to_string(window));
        const std::size_t at = info.find("Map State: ");
        if (at == std::string::npos) return "";
        return info.substr(at + 11, info.find('\n', at) - at - 11);
    }
    // xrandr's first line of the output: "screen connected 720x480+0+0 ..." with its rotation.
    std::string Output0() const {
        const std::string all = Output("DISPLAY=" + display_ + " xrandr");
        const std::size_t at = all.find(" connected");
        if (at == std::string::npos) return "";
        const std::size_t start = all.rfind('\n', at);
        return all.substr(start + 1, all.find('\n', at) - start - 1);
    }

private:
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = r != nullptr ? r->atom : 0;
        std::free(r);
        return atom;
    }

    Folder folder_;
    fs::path log_;
    std::string skip_, display_;
    pid_t server_ = 0;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t dock_ = 0, other_ = 0;
};

}  // namespace desktops
