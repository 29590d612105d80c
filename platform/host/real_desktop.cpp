// Which desktop is reached, and the put-back of launchers in real mode that vanished.
#include "platform/host/real_desktop.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/host/put_back_file.h"

#ifdef PELMORA_REAL_DESKTOP
#include "platform/host/sway_desktop.h"
#include "platform/host/x11_desktop.h"
#endif
#ifdef PELMORA_WLR_DESKTOP
#include "platform/host/wlr_desktop.h"
#endif

namespace platform {

std::unique_ptr<RealDesktop> ConnectRealDesktop(const std::string& output, std::string* why) {
#ifdef PELMORA_REAL_DESKTOP
    const char* sway = std::getenv("SWAYSOCK");
    if (sway != nullptr && *sway != '\0') return SwayDesktop::Connect(sway, output, why);
#ifdef PELMORA_WLR_DESKTOP
    // Another wlroots compositor: its output-management protocol. Before DISPLAY, which a
    // Wayland session sets for its Xwayland, whose outputs are not the screen's.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && *wayland != '\0') return WlrDesktop::Connect(wayland, output, why);
#endif
    const char* x11 = std::getenv("DISPLAY");
    if (x11 != nullptr && *x11 != '\0') return X11Desktop::Connect(x11, output, why);
#ifdef PELMORA_WLR_DESKTOP
    *why = "neither SWAYSOCK, WAYLAND_DISPLAY nor DISPLAY names a desktop";
#else
    *why = std::getenv("WAYLAND_DISPLAY") != nullptr
               ? "this Wayland compositor is not sway (SWAYSOCK is not set), and only sway's can be turned"
               : "neither SWAYSOCK nor DISPLAY names a desktop";
#endif
#else
    (void)output;
    *why = "this launcher was built without the real desktop (libxcb-randr and nlohmann-json were not found)";
#endif
    return nullptr;
}

bool PutBack(std::string_view recipe) {
    const std::size_t end = std::min(recipe.find('\n'), recipe.size());
    const std::string_view first = recipe.substr(0, end);
    const std::string_view rest = recipe.substr(std::min(end + 1, recipe.size()));
    const std::size_t space = first.find(' ');
    if (space == std::string_view::npos) return false;
    const std::string_view desktop = first.substr(0, space);
    const std::string where(first.substr(space + 1));
#ifdef PELMORA_REAL_DESKTOP
    if (desktop == "sway") {
        constexpr std::string_view kCommand = "command ";
        if (rest.substr(0, kCommand.size()) != kCommand) return false;
        std::string commands(rest.substr(kCommand.size()));
        while (!commands.empty() && commands.back() == '\n') commands.pop_back();
        return PutBackSway(where, commands);
    }
    if (desktop == "x11") return PutBackX11(where, rest);
#endif
#ifdef PELMORA_WLR_DESKTOP
    if (desktop == "wlr") return PutBackWlr(where, rest);
#else
    (void)rest;
    (void)desktop;
#endif
    return false;
}

namespace {

// A put-back file's first line, "launcher PID START".
bool ReadLauncherLine(const std::string& text, long* process, unsigned long long* start) {
    constexpr std::string_view kWord = "launcher ";
    if (!text.starts_with(kWord)) return false;
    const char* at = text.c_str() + kWord.size();
    char* end = nullptr;
    *process = std::strtol(at, &end, 10);
    if (end == at || *end != ' ') return false;
    at = end + 1;
    *start = std::strtoull(at, &end, 10);
    return end != at;
}

bool ReadWhole(const std::string& path, std::string* text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text->append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return n == 0;
}

}  // namespace

std::vector<VanishedLauncher> PutBackVanished(long only) {
    std::vector<VanishedLauncher> found;
    const std::string folder = PutBackFolder();
    if (folder.empty()) return found;
    // One launcher's file has its name; every launcher's are looked for in the folder.
    std::vector<std::string> paths;
    if (only != 0) {
        paths.push_back(PutBackFilePath(only));
    } else if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strncmp(entry->d_name, kPutBackFilePrefix, sizeof kPutBackFilePrefix - 1) == 0) {
                paths.push_back(folder + "/" + entry->d_name);
            }
        }
        ::closedir(dir);
    }
    for (const std::string& path : paths) {
        std::string text;
        if (!ReadWhole(path, &text)) continue;
        long process = 0;
        unsigned long long start = 0;
        if (!ReadLauncherLine(text, &process, &start)) continue;
        if (only != 0 && process != only) continue;
        // A launcher that still runs puts its own back.
        if (ProcessStart(process) == start && start != 0) continue;
        const std::size_t body = text.find('\n');
        const bool done = body != std::string::npos && PutBack(std::string_view(text).substr(body + 1));
        // Tried once: a desktop that does not answer has most likely ended with what was turned.
        ::unlink(path.c_str());
        found.push_back({process, done});
    }
    return found;
}

}  // namespace platform
