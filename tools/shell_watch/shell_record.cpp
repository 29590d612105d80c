// How pelmora-shell shows one message of the shell's event queue.
#include "tools/shell_watch/shell_record.h"

#include <cstring>
#include <utility>

#include "platform/records.h"
#include "shell/shell.h"

namespace shellwatch {
namespace {

std::string Hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
        hex.push_back(kDigits[bytes[i] >> 4]);
        hex.push_back(kDigits[bytes[i] & 0xF]);
    }
    return hex;
}

const char* CodeName(std::uint32_t code) {
    if (code == ASK_SHELL_APP_WINDOW) return "ASK_SHELL_APP_WINDOW";
    if (code == ASK_SHELL_APP_LEAVING) return "ASK_SHELL_APP_LEAVING";
    return nullptr;
}

}  // namespace

Received Read(std::string time, const unsigned char* bytes, std::size_t size) {
    Received r{std::move(time), bytes, size, {}, {}, {}, nullptr};
    if (size >= offsetof(platform::AskShellRecord, windowHandle)) {
        std::uint32_t code = 0;
        std::memcpy(&code, bytes + offsetof(platform::AskShellRecord, code), sizeof code);
        r.code = code;
    }
    if (size >= offsetof(platform::AskShellRecord, reserved)) {
        std::uint32_t window = 0;
        std::memcpy(&window, bytes + offsetof(platform::AskShellRecord, windowHandle),
                    sizeof window);
        r.window = window;
    }
    if (size != sizeof(platform::AskShellRecord)) {
        r.problem = "wrong size";
        return r;
    }
    for (std::size_t i = offsetof(platform::AskShellRecord, reserved); i < size; ++i) {
        if (bytes[i] != 0) r.reservedSet.push_back(i);
    }
    if (!r.reservedSet.empty()) r.problem = "reserved bytes set";
    return r;
}

std::optional<std::uint32_t> AnnouncedWindow(const Received& r) {
    if (r.problem != nullptr || r.code != ASK_SHELL_APP_WINDOW || !r.window || *r.window == 0) {
        return std::nullopt;
    }
    return r.window;
}

bool IsLeaving(const Received& r) { return r.problem == nullptr && r.code == ASK_SHELL_APP_LEAVING; }

namespace {

std::string AsText(const Received& r) {
    std::string line = r.time;
    if (r.problem != nullptr && std::strcmp(r.problem, "wrong size") == 0) {
        line += " wrong size: " + std::to_string(r.size) + " bytes, not " +
                std::to_string(sizeof(platform::AskShellRecord)) + ":";
    }
    if (r.code) {
        const char* name = CodeName(*r.code);
        line += name != nullptr ? std::string(" ") + name : " code=" + std::to_string(*r.code);
    }
    if (r.window) line += " window=" + std::to_string(*r.window);
    if (!r.reservedSet.empty()) {
        line += " reserved bytes set at";
        for (std::size_t i = 0; i < r.reservedSet.size(); ++i) {
            line += (i == 0 ? " " : ", ") + std::to_string(r.reservedSet[i]);
        }
        line += ":";
    }
    if (r.problem != nullptr) line += " bytes=" + Hex(r.bytes, r.size);
    return line;
}

std::string AsJson(const Received& r) {
    const auto number = [](const std::optional<std::uint32_t>& n) {
        return n ? std::to_string(*n) : std::string("null");
    };
    // A name or null; appended rather than concatenated onto a literal, which GCC 12's
    // optimizer misjudges as an overlapping copy.
    const auto nameOrNull = [](const char* text) {
        return text != nullptr ? std::string("\"").append(text).append("\"") : std::string("null");
    };
    std::string line = "{\"time\":\"" + r.time + "\",\"size\":" + std::to_string(r.size) +
                       ",\"code\":" + number(r.code) + ",\"name\":" +
                       nameOrNull(r.code ? CodeName(*r.code) : nullptr) +
                       ",\"window\":" + number(r.window) + ",\"problem\":" +
                       nameOrNull(r.problem);
    if (!r.reservedSet.empty()) {
        line += ",\"reservedSet\":[";
        for (std::size_t i = 0; i < r.reservedSet.size(); ++i) {
            if (i != 0) line += ',';
            line += std::to_string(r.reservedSet[i]);
        }
        line += "]";
    }
    if (r.problem != nullptr) line += ",\"bytes\":\"" + Hex(r.bytes, r.size) + "\"";
    return line + "}";
}

}  // namespace

std::string RecordLine(const Received& r, bool json) { return json ? AsJson(r) : AsText(r); }

std::string GoneLine(const std::string& time, std::uint32_t window, std::uint32_t process,
                     bool json) {
    if (json) {
        return "{\"time\":\"" + time + "\",\"event\":\"launcherGone\",\"window\":" +
               std::to_string(window) + ",\"process\":" + std::to_string(process) + "}";
    }
    return time + " LAUNCHER_GONE window=" + std::to_string(window) +
           " process=" + std::to_string(process) + ": ended without ASK_SHELL_APP_LEAVING";
}

std::string UncertainGoneLine(const std::string& time, std::uint32_t window, std::uint32_t process,
                              std::size_t gone, const std::vector<std::uint32_t>& among,
                              bool json) {
    std::string list;
    for (std::size_t i = 0; i < among.size(); ++i) {
        // Appended piece by piece: a literal put before a number's text is, to GCC 12 at -O3, an
        // overlapping copy (-Wrestrict), which fails the Release builds.
        if (i != 0) list += json ? "," : ", ";
        if (!json) list += "window=";
        list += std::to_string(among[i]);
    }
    if (json) {
        return "{\"time\":\"" + time + "\",\"event\":\"launcherGone\",\"window\":" +
               std::to_string(window) + ",\"process\":" + std::to_string(process) +
               ",\"uncertain\":true,\"gone\":" + std::to_string(gone) + ",\"among\":[" + list +
               "]}";
    }
    return time + " LAUNCHER_GONE window=" + std::to_string(window) +
           " process=" + std::to_string(process) + ": uncertain: " + std::to_string(gone) +
           " of " + list + " ended without ASK_SHELL_APP_LEAVING, and the records do not tell "
           "which";
}

std::string TaskbarShownLine(const std::string& time, bool json) {
    if (json) return "{\"time\":\"" + time + "\",\"event\":\"taskbarShown\"}";
    return time + " TASKBAR_SHOWN: the taskbar is shown again after a launcher that ended "
                  "without leaving";
}

std::string PutBackLine(const std::string& time, long process, bool done, bool json) {
    if (json) {
        return "{\"time\":\"" + time + "\",\"event\":\"" + (done ? "putBack" : "putBackFailed") +
               "\",\"process\":" + std::to_string(process) + "}";
    }
    return time + (done ? " PUT_BACK" : " PUT_BACK_FAILED") + " process=" + std::to_string(process) +
           (done ? ": the screen and the panel it left are as it found them"
                 : ": what it left turned or hidden could not be put back");
}

}  // namespace shellwatch
