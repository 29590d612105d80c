// Which desktop the launcher reaches, and the put-back files of launchers in real mode.
#include "platform/host/real_desktop.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#ifdef PELMORA_REAL_DESKTOP
#include "platform/host/sway_desktop.h"
#include "platform/host/x11_desktop.h"
#endif

namespace platform {

std::unique_ptr<RealDesktop> ConnectRealDesktop(const std::string& output, std::string* why) {
#ifdef PELMORA_REAL_DESKTOP
    const char* sway = std::getenv("SWAYSOCK");
    if (sway != nullptr && *sway != '\0') return SwayDesktop::Connect(sway, output, why);
    const char* x11 = std::getenv("DISPLAY");
    if (x11 != nullptr && *x11 != '\0') return X11Desktop::Connect(x11, output, why);
    *why = std::getenv("WAYLAND_DISPLAY") != nullptr
               ? "this Wayland compositor is not sway (SWAYSOCK is not set), and only sway's can be turned"
               : "neither SWAYSOCK nor DISPLAY names a desktop";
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
#else
    (void)rest;
    (void)desktop;
#endif
    return false;
}

namespace {

constexpr char kPrefix[] = "pelmora-put-back.";

std::string RuntimeFolder() {
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    return folder != nullptr && *folder == '/' ? folder : "";
}

// A put-back file's first line, "launcher PID START". Read with strtol as /proc's lines are: a
// scanf would link the C library's whole scanner into the static launcher for two numbers.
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

unsigned long long ProcessStart(long process) {
    const std::string path = "/proc/" + std::to_string(process) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    // "pid (name) state ...": the start is the 22nd field, the 20th after the name. One that
    // has ended and waits only to be reaped (Z, X) runs no more.
    const char* at = std::strrchr(text, ')');
    if (at == nullptr || at[1] != ' ' || at[2] == 'Z' || at[2] == 'X') return 0;
    for (int field = 2; field < 22 && at != nullptr; ++field) at = std::strchr(at + 1, ' ');
    return at == nullptr ? 0 : std::strtoull(at + 1, nullptr, 10);
}

std::string PutBackFilePath() {
    const std::string folder = RuntimeFolder();
    if (folder.empty()) return "";
    return folder + "/" + kPrefix + std::to_string(::getpid());
}

bool WritePutBackFile(const std::string& path, const std::string& recipe) {
    if (path.empty()) return false;
    const std::string text = "launcher " + std::to_string(::getpid()) + " " +
                             std::to_string(ProcessStart(::getpid())) + "\n" + recipe;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!whole) ::unlink(path.c_str());
    return whole;
}

std::vector<VanishedLauncher> PutBackVanished(long only) {
    std::vector<VanishedLauncher> found;
    const std::string folder = RuntimeFolder();
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (dir == nullptr) return found;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, kPrefix, sizeof kPrefix - 1) == 0) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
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
