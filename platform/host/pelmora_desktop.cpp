// pelmora-desktop: the launcher's real desktop, served on the descriptor the launcher started it
// with (desktop_helper.h). It links the desktops' libraries so that the launcher need not.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/host/desktop_helper.h"
#include "platform/host/put_back_file.h"
#include "platform/host/real_desktop.h"
#include "platform/host/standard_streams.h"

namespace {

using platform::kDesktopHelperDescriptor;

// "D P" after a request's word: the display and the panel, each 0 or 1.
bool Parts(std::string_view rest, bool* display, bool* panel) {
    if (rest.size() != 3 || rest[1] != ' ') return false;
    for (const char c : {rest[0], rest[2]}) {
        if (c != '0' && c != '1') return false;
    }
    *display = rest[0] == '1';
    *panel = rest[2] == '1';
    return true;
}

// What was changed and is not put back yet, to be put back when the launcher is gone.
struct Changed {
    bool turned = false, hidden = false;
};

std::string Answer(platform::RealDesktop& desktop, std::string_view request, Changed* changed) {
    const auto yes = [](bool done) { return std::string(done ? "1" : "0"); };
    bool display = false, panel = false;
    if (request == "turns") return std::to_string(desktop.Turns());
    if (request.starts_with("turn ")) {
        char* end = nullptr;
        const std::string number(request.substr(5));
        const unsigned long turn = std::strtoul(number.c_str(), &end, 10);
        if (end == number.c_str() || *end != '\0') return "0";
        // Even a turn that failed may have left the output otherwise than it was.
        changed->turned = true;
        return yes(desktop.Turn(static_cast<unsigned>(turn)));
    }
    if (request == "hide") {
        changed->hidden = true;
        return yes(desktop.HidePanel());
    }
    if (request == "show") {
        const bool shown = desktop.ShowPanel();
        if (shown) changed->hidden = false;
        return yes(shown);
    }
    if (request.starts_with("recipe ") && Parts(request.substr(7), &display, &panel)) {
        return platform::OneLine(desktop.Recipe(display, panel));
    }
    if (request.starts_with("back ") && Parts(request.substr(5), &display, &panel)) {
        const bool done = desktop.PutBackNow(display, panel);
        if (done && display) changed->turned = false;
        if (done && panel) changed->hidden = false;
        return yes(done);
    }
    return "0";  // not a request of the launcher's: refused
}

}  // namespace

int main() {
    platform::OpenStandardStreams();
    ucred launcher{};
    socklen_t size = sizeof launcher;
    if (::getsockopt(kDesktopHelperDescriptor, SOL_SOCKET, SO_PEERCRED, &launcher, &size) != 0) {
        std::fputs("pelmora-desktop: serves the launcher's real desktop on its descriptor 3, and is "
                   "started by the launcher alone (PELMORA_DISPLAY=real, PELMORA_TASKBAR=real)\n",
                   stderr);
        return 2;
    }
    // It ends at the end of its socket: the stop of a service sends SIGTERM to each of its
    // processes, this one with the launcher, which then still asks for its put-back. (A Ctrl-C
    // at the launcher's terminal does not reach this process's session.)
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    const int fd = kDesktopHelperDescriptor;

    // What a launcher that vanished left turned or hidden, before this one looks at the desktop.
    for (const platform::VanishedLauncher& gone : platform::PutBackVanished(0)) {
        const std::string said = std::string(gone.putBack ? "put back" : "could not put back") + " what launcher " +
                                 std::to_string(gone.process) + " left turned or hidden";
        platform::WriteLine(fd, "say " + platform::OneLine(said));
    }
    const char* output = std::getenv("PELMORA_OUTPUT");
    std::string why;
    const std::unique_ptr<platform::RealDesktop> desktop =
        platform::ConnectRealDesktop(output != nullptr ? output : "", &why);
    if (desktop == nullptr) {
        platform::WriteLine(fd, "none " + platform::OneLine(why));
        return 0;
    }
    if (!platform::WriteLine(fd, "ready " + platform::OneLine(desktop->Output()))) return 0;

    Changed changed;
    std::string request;
    while (platform::ReadLine(fd, &request) == platform::Read::Done) {
        // An answer the launcher can no longer read: it has ended, which the next read says.
        platform::WriteLine(fd, Answer(*desktop, request, &changed));
    }
    // The launcher is gone with something still changed (killed): put back now, and its file
    // with it, which nothing else need carry out any more.
    if ((changed.turned || changed.hidden) && desktop->PutBackNow(changed.turned, changed.hidden)) {
        const std::string file = platform::PutBackFilePath(launcher.pid);
        if (!file.empty()) ::unlink(file.c_str());
    }
    return 0;
}
