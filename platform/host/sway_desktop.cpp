// Sway's output and bars through its IPC socket (SWAYSOCK): each message is the magic
// "i3-ipc", the payload's length and the message's type, 32 bits each in the machine's order,
// then the payload; the answer has the same form, its payload JSON. Sway's output-management
// protocol, which other wlroots compositors share, cannot turn its headless output (the head is
// reported disabled with a mode of 0x0, and a transform is refused), while the IPC command
// `output NAME transform T` turns any output sway drives.
#include "platform/host/sway_desktop.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/host/socket_io.h"

namespace platform {
namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::uint32_t kRunCommand = 0;
constexpr std::uint32_t kGetOutputs = 3;
constexpr std::uint32_t kGetBarConfig = 6;
constexpr std::size_t kHeader = sizeof kMagic + 8;

// Sway's word for each turn.
const char* Transform(unsigned turn) {
    switch (turn) {
        case kTurn0: return "normal";
        case kTurn90: return "90";
        case kTurn180: return "180";
        case kTurn270: return "270";
        default: return nullptr;
    }
}

int Connect(const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) return -1;
    std::strcpy(address.sun_path, path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool ReadAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A message as its bytes.
std::string Message(std::uint32_t type, std::string_view payload) {
    std::string bytes(kMagic, sizeof kMagic);
    const auto length = static_cast<std::uint32_t>(payload.size());
    bytes.append(reinterpret_cast<const char*>(&length), 4);
    bytes.append(reinterpret_cast<const char*>(&type), 4);
    bytes.append(payload);
    return bytes;
}

// A command's answer holds one {"success": ...} for each command it ran.
bool AllSucceeded(const nlohmann::json& answer) {
    if (!answer.is_array() || answer.empty()) return false;
    for (const auto& result : answer) {
        if (!result.is_object() || result.value("success", false) != true) return false;
    }
    return true;
}

// A name in a command, in double quotes; a name holding a quote or a backslash is refused, so a
// name can never run a command of its own.
bool Quoted(const std::string& name, std::string* out) {
    if (name.find_first_of("\"\\") != std::string::npos) return false;
    *out = "\"" + name + "\"";
    return true;
}

}  // namespace

SwayIpc::~SwayIpc() {
    if (m_fd >= 0) ::close(m_fd);
}

bool SwayIpc::Open(const std::string& socket) {
    m_socket = socket;
    m_fd = Connect(socket.c_str());
    return m_fd >= 0;
}

bool SwayIpc::Ask(std::uint32_t type, std::string_view payload, nlohmann::json* answer) {
    const std::string message = Message(type, payload);
    char header[kHeader];
    if (m_fd < 0 || !SendAll(m_fd, message.data(), message.size()) || !ReadAll(m_fd, header, sizeof header) ||
        std::memcmp(header, kMagic, sizeof kMagic) != 0) {
        return false;
    }
    std::uint32_t length = 0;
    std::memcpy(&length, header + sizeof kMagic, 4);
    std::string text(length, '\0');
    if (!ReadAll(m_fd, text.data(), text.size())) return false;
    *answer = nlohmann::json::parse(text, nullptr, false);
    return !answer->is_discarded();
}

bool SwayIpc::Run(const std::string& command) {
    nlohmann::json answer;
    return Ask(kRunCommand, command, &answer) && AllSucceeded(answer);
}

std::unique_ptr<SwayDesktop> SwayDesktop::Connect(const std::string& socket,
                                                  const std::string& wanted, std::string* why) {
    auto desktop = std::unique_ptr<SwayDesktop>(new SwayDesktop);
    if (!desktop->m_ipc.Open(socket)) {
        *why = "sway's socket " + socket + " does not answer";
        return nullptr;
    }
    nlohmann::json outputs;
    if (!desktop->m_ipc.Ask(kGetOutputs, "", &outputs) || !outputs.is_array()) {
        *why = "sway does not list its outputs";
        return nullptr;
    }
    const nlohmann::json* chosen = nullptr;
    for (const auto& output : outputs) {
        if (!output.is_object() || !output.value("active", false)) continue;
        const std::string name = output.value("name", "");
        if (!wanted.empty() ? name == wanted : output.value("focused", false)) chosen = &output;
        if (chosen != nullptr) break;
    }
    if (chosen == nullptr) {
        *why = wanted.empty() ? "sway has no focused output" : "sway has no active output " + wanted;
        return nullptr;
    }
    desktop->m_output = chosen->value("name", "");
    std::string quoted;
    if (!Quoted(desktop->m_output, &quoted)) {
        *why = "sway's output name " + desktop->m_output + " cannot be used in a command";
        return nullptr;
    }
    desktop->m_turn = "output " + quoted + " transform ";
    desktop->m_displayBack = desktop->m_turn + chosen->value("transform", std::string("normal"));

    nlohmann::json ids;
    if (!desktop->m_ipc.Ask(kGetBarConfig, "", &ids) || !ids.is_array()) {
        *why = "sway does not list its bars";
        return nullptr;
    }
    for (const auto& id : ids) {
        nlohmann::json bar;
        if (!id.is_string() || !Quoted(id.get<std::string>(), &quoted) ||
            !desktop->m_ipc.Ask(kGetBarConfig, id.get<std::string>(), &bar) || !bar.is_object()) {
            continue;
        }
        const std::string mode = bar.value("mode", std::string("dock"));
        desktop->m_hide += (desktop->m_hide.empty() ? "" : "; ") + ("bar " + quoted) + " mode invisible";
        desktop->m_panelBack += (desktop->m_panelBack.empty() ? "" : "; ") + ("bar " + quoted) + " mode " + mode;
    }
    return desktop;
}

// Sway turns any output to any of the four.
unsigned SwayDesktop::Turns() { return kTurn0 | kTurn90 | kTurn180 | kTurn270; }

bool SwayDesktop::Turn(unsigned turn) {
    const char* transform = Transform(turn);
    return transform != nullptr && m_ipc.Run(m_turn + transform);
}

// With no bar there is nothing to hide, and nothing failed.
bool SwayDesktop::HidePanel() { return m_hide.empty() || m_ipc.Run(m_hide); }
bool SwayDesktop::ShowPanel() { return m_panelBack.empty() || m_ipc.Run(m_panelBack); }

std::string SwayDesktop::PutBackCommands(bool display, bool panel) const {
    std::string commands;
    if (display) commands = m_displayBack;
    if (panel && !m_panelBack.empty()) commands += (commands.empty() ? "" : "; ") + m_panelBack;
    return commands;
}

std::string SwayDesktop::Recipe(bool display, bool panel) const {
    const std::string commands = PutBackCommands(display, panel);
    if (commands.empty()) return "";
    return "sway " + m_ipc.Socket() + "\ncommand " + commands + "\n";
}

// On a connection of its own, as another process carries out the recipe: the launcher's may be
// the one that broke.
bool SwayDesktop::PutBackNow(bool display, bool panel) {
    const std::string commands = PutBackCommands(display, panel);
    return commands.empty() || PutBackSway(m_ipc.Socket(), commands);
}

bool PutBackSway(const std::string& socket, const std::string& commands) {
    SwayIpc ipc;
    return ipc.Open(socket) && ipc.Run(commands);
}

}  // namespace platform
