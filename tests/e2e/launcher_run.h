// Runs of the built program for the end-to-end tests: a folder of its own for each run, the
// launcher installed in it and started from another folder, in the ways a hostile or unlucky
// environment starts it (signals ignored, blocked or pending, no /proc, a full disk, a
// terminal of its own), and what the run left: its status, its standard error and the shell
// records on the test's own queue.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <mqueue.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "tests/support/file_bytes.h"
#include "tests/support/run_folder.h"

extern char** environ;

namespace pelmora_e2e {

namespace fs = std::filesystem;

inline constexpr char kShellQueue[] = "/QueueNameOffAppsAskShellEvent";
inline constexpr auto kLimit = std::chrono::seconds(30);

using pelmora_test::ReadAll;

inline void WriteAll(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// Every record waiting in the shell queue, taken out of it.
inline std::vector<std::vector<std::uint8_t>> DrainShellQueue() {
    std::vector<std::vector<std::uint8_t>> records;
    const mqd_t queue = ::mq_open(kShellQueue, O_RDONLY | O_NONBLOCK);
    if (queue == static_cast<mqd_t>(-1)) return records;
    mq_attr attributes{};
    ::mq_getattr(queue, &attributes);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(attributes.mq_msgsize));
    for (;;) {
        const ssize_t n = ::mq_receive(queue, reinterpret_cast<char*>(buffer.data()),
                                       buffer.size(), nullptr);
        if (n < 0) break;
        records.emplace_back(buffer.begin(), buffer.begin() + n);
    }
    ::mq_close(queue);
    return records;
}

// The codes of the shell records waiting in the queue, taken out of it; 0 for a record too
// short to hold one.
inline std::vector<std::uint32_t> TakeShellRecords() {
    std::vector<std::uint32_t> codes;
    for (const std::vector<std::uint8_t>& record : DrainShellQueue()) {
        std::uint32_t code = 0;
        if (record.size() >= sizeof code) std::memcpy(&code, record.data(), sizeof code);
        codes.push_back(code);
    }
    return codes;
}

// The launcher's environment: this process's without any PELMORA_ variable, then `extra`.
inline std::vector<std::string> LauncherEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "PELMORA_", 8) != 0) environment.emplace_back(*e);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

// The folders of one run: the launcher installed in `install` with its viewer beside it, and
// `elsewhere`, the folder it is started from, holding a stranger of the viewer's name.
struct Layout {
    fs::path root;
    fs::path install;
    fs::path elsewhere;

    fs::path Program() const { return install / "pelmora.exe"; }
    // A path as the launcher writes it: the device's form.
    std::string Device(const fs::path& path) const {
        std::string text = path.string();
        for (char& c : text) c = c == '/' ? '\\' : c;
        return text;
    }
    fs::path Record() const { return root / "record"; }
    fs::path Ready() const { return root / "ready"; }
    fs::path Counted() const { return root / "counted"; }
};

// How the launcher is started, beyond its folders.
struct Start {
    std::vector<std::string> arguments = {"report.doc"};
    std::vector<std::string> environment;  // added to the test's own
    std::vector<int> ignored;              // ignored when it starts
    std::vector<int> blocked;              // blocked when it starts
    int pendingSignal = 0;                 // sent before it runs, blocked until it unblocks it
    bool withoutProc = false;              // /proc hidden in a mount namespace of its own
    fs::path fullDisk;                     // a 16 KiB file system here with no page left
    bool errorsReaderGone = false;         // standard error a pipe whose reader has left
    bool terminal = false;                 // started on a terminal of its own, as from a shell
    std::vector<int> closed;               // standard descriptors it starts without
    bool queueRefused = false;             // no message queue may be made (RLIMIT_MSGQUEUE 0)
                                           // in a user namespace of its own
    rlim_t descriptors = 0;                // RLIMIT_NOFILE when not 0
    // Runs while the launcher does, with its process id (and the terminal's side, if any).
    std::function<void(const Layout&, pid_t, int terminal)> during;
};

struct Outcome {
    bool skipped = false;   // the system refused what the run needs
    bool finished = false;  // ended within the time limit
    int exitCode = -1;      // -1 when it did not exit
    int signal = 0;         // the signal that ended it, 0 when it exited
    std::string errors;     // its standard error (on a terminal: what the terminal showed)
};

inline constexpr int kRefused = 97;  // the child's status when the system refused its set-up

// A private mount namespace whose mounts do not reach this machine's; root takes one directly,
// anyone else, or root asked to give up its privileges (`asUser`), first takes a user namespace of
// their own.
inline bool EnterPrivateMounts(bool asUser) {
    if (asUser || ::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        const auto write = [](const char* file, const std::string& text) {
            const int fd = ::open(file, O_WRONLY);
            if (fd < 0) return false;
            const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            ::close(fd);
            return ok;
        };
        write("/proc/self/setgroups", "deny");
        if (!write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return false;
        }
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// In the child, between fork and exec; ends the child with kRefused when the system refuses.
[[noreturn]] inline void Launch(const Layout& layout, const Start& start, const fs::path& errors) {
    if (start.withoutProc || !start.fullDisk.empty() || start.queueRefused) {
        // Root's privileges would pass by the limit on message queues.
        if (!EnterPrivateMounts(start.queueRefused)) ::_exit(kRefused);
        if (start.withoutProc && ::mount("none", "/proc", "tmpfs", 0, "size=4k") != 0) {
            ::_exit(kRefused);
        }
        if (!start.fullDisk.empty()) {
            if (::mount("none", start.fullDisk.c_str(), "tmpfs", 0, "size=16k") != 0) {
                ::_exit(kRefused);
            }
            // Every page taken, so that the trace's first write fails whatever the length of
            // the paths it names.
            WriteAll(start.fullDisk / "filler", std::string(4 * 4096, 'x'));
        }
    }
    if (::chdir(layout.elsewhere.c_str()) != 0) ::_exit(kRefused);

    for (const int s : start.ignored) ::signal(s, SIG_IGN);
    sigset_t mask;
    sigemptyset(&mask);
    for (const int s : start.blocked) sigaddset(&mask, s);
    if (start.pendingSignal != 0) sigaddset(&mask, start.pendingSignal);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (start.pendingSignal != 0) ::raise(start.pendingSignal);

    if (!start.terminal) {
        int fd = -1;
        if (start.errorsReaderGone) {
            int pipe[2];
            if (::pipe(pipe) != 0) ::_exit(kRefused);
            ::close(pipe[0]);
            fd = pipe[1];
        } else {
            fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(kRefused);
        ::close(fd);
    }

    for (const int fd : start.closed) ::close(fd);
    if (start.queueRefused) {
        const rlimit none{0, 0};
        if (::setrlimit(RLIMIT_MSGQUEUE, &none) != 0) ::_exit(kRefused);
    }
    if (start.descriptors != 0) {
        ::close_range(3, ~0U, 0);  // whatever the test process holds does not count
        const rlimit few{start.descriptors, start.descriptors};
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(kRefused);
    }

    std::vector<std::string> environment = LauncherEnvironment(
        {"PELMORA_RECORD=" + layout.Record().string(), "PELMORA_READY=" + layout.Ready().string(),
         "PELMORA_COUNTED=" + layout.Counted().string()});
    environment.insert(environment.end(), start.environment.begin(), start.environment.end());
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = layout.Program().string();
    std::vector<std::string> texts = {program};
    texts.insert(texts.end(), start.arguments.begin(), start.arguments.end());
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(kRefused + 1);
}

inline Outcome RunLauncher(const Layout& layout, const Start& start) {
    const fs::path errors = layout.root / "stderr";
    int terminal = -1;
    const pid_t pid = start.terminal ? ::forkpty(&terminal, nullptr, nullptr, nullptr) : ::fork();
    if (pid < 0) return {};
    if (pid == 0) Launch(layout, start, errors);

    std::string shown;  // what the terminal showed
    std::thread reader;
    if (terminal >= 0) {
        reader = std::thread([&] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
        });
    }
    if (start.during) start.during(layout, pid, terminal);

    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // On a terminal the launcher leads a session of its own: all of it goes, so that no
            // viewer keeps the terminal open and the reader waiting.
            if (terminal >= 0) ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            if (reader.joinable()) reader.join();
            if (terminal >= 0) ::close(terminal);
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (reader.joinable()) reader.join();
    if (terminal >= 0) ::close(terminal);
    outcome.finished = true;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kRefused) outcome.skipped = true;
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    outcome.errors = terminal >= 0 ? shown : ReadAll(errors);
    return outcome;
}

// Waits up to 10 s for the file to be there; false when it never was.
inline bool Appears(const fs::path& file) {
    for (int i = 0; i < 2000; ++i) {
        if (fs::exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Waits until the viewer says it counts signals; false when it never did.
inline bool ViewerReady(const Layout& layout) { return Appears(layout.Ready()); }

// Stops the process and waits up to 10 s until /proc shows it stopped; false when it never did.
inline bool StopAndWait(pid_t pid) {
    if (::kill(pid, SIGSTOP) != 0) return false;
    const fs::path stat = "/proc/" + std::to_string(pid) + "/stat";
    for (int i = 0; i < 2000; ++i) {
        const std::string text = ReadAll(stat);
        const std::size_t close = text.rfind(')');
        if (close != std::string::npos && text.compare(close, 3, ") T") == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A folder of its own for each run, removed with everything in it.
class RunningTheLauncher : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = pelmora_test::MakeRunFolder(&layout_.root); !why.empty()) {
            GTEST_SKIP() << why;
        }
        layout_.install = layout_.root / "app";
        layout_.elsewhere = layout_.root / "elsewhere";
        fs::create_directories(layout_.install);
        fs::create_directories(layout_.elsewhere);
        fs::copy_file(PELMORA_ARG_RECORDER, layout_.elsewhere / "WT6explr.exe");
        fs::copy_file(PELMORA_ARG_RECORDER, layout_.elsewhere / "Reader.exe");
        TakeShellRecords();
    }
    void TearDown() override {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(layout_.root, ignored)) {
            if (!entry.is_symlink()) {
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
        }
        fs::remove_all(layout_.root, ignored);
    }

    // Installs the launcher and its viewer in layout_.install.
    void Install() {
        fs::create_directories(layout_.install);
        fs::copy_file(PELMORA_PROGRAM, layout_.Program());
        fs::copy_file(PELMORA_ARG_RECORDER, layout_.install / "WT6explr.exe");
    }

    Layout layout_;
};

}  // namespace pelmora_e2e
