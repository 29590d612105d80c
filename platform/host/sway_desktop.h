// Sway's output and bars as the launcher's real desktop (real_desktop.h), through sway's IPC.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "platform/host/real_desktop.h"

namespace platform {

// One connection to sway's IPC socket.
class SwayIpc {
public:
    SwayIpc() = default;
    ~SwayIpc();
    SwayIpc(const SwayIpc&) = delete;
    SwayIpc& operator=(const SwayIpc&) = delete;

    bool Open(const std::string& socket);
    // One message and its answer's JSON: false when either could not be had.
    bool Ask(std::uint32_t type, std::string_view payload, nlohmann::json* answer);
    // Runs commands (separated by ";"): true when every one succeeded.
    bool Run(const std::string& command);
    const std::string& Socket() const { return m_socket; }

private:
    std::string m_socket;
    int m_fd = -1;
};

class SwayDesktop : public RealDesktop {
public:
    static std::unique_ptr<SwayDesktop> Connect(const std::string& socket,
                                                const std::string& output, std::string* why);

    const std::string& Output() const override { return m_output; }
    unsigned Turns() override;
    bool Turn(unsigned turn) override;
    bool HidePanel() override;
    bool ShowPanel() override;
    std::string Recipe(bool display, bool panel) const override;
    bool PutBackNow(bool display, bool panel) override;

private:
    SwayDesktop() = default;
    // The commands that put back the output and/or the bars as found at the start.
    std::string PutBackCommands(bool display, bool panel) const;

    SwayIpc m_ipc;
    std::string m_output;
    std::string m_turn;         // "output NAME transform ", the name quoted once it was checked
    std::string m_displayBack;  // the command that puts the output's transform back
    std::string m_hide;         // the commands that hide every bar
    std::string m_panelBack;    // the commands that put every bar's mode back
};

// Runs the commands on a fresh connection to the socket: true when none failed.
bool PutBackSway(const std::string& socket, const std::string& commands);

}  // namespace platform
