// The host program's stop signals; see host_signals.h.
#include "platform/host/host_signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/host/proc_files.h"

namespace platform {
namespace {

constexpr int kStops[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, which runs only while no wait is under way; during a wait the
// signals are blocked and taken with sigwaitinfo instead.
volatile sig_atomic_t g_first = 0;         // the first stop signal, 0 for none
volatile sig_atomic_t g_latest = 0;        // the latest one the handler took
volatile sig_atomic_t g_latestFromTerminal = 0;
volatile sig_atomic_t g_taken = 0;         // how many the handler took
sig_atomic_t g_dealtWith = 0;              // how many of those a wait has passed on (or not)
bool g_caught[NSIG] = {};                  // the stop signals this program catches

void Remember(int signal, const siginfo_t* info) {
    if (g_first == 0) g_first = signal;
    g_latest = signal;
    g_latestFromTerminal = info != nullptr && info->si_code == SI_KERNEL ? 1 : 0;
    g_taken = g_taken + 1;
}

void OnStop(int signal, siginfo_t* info, void*) { Remember(signal, info); }

// A terminal sends its signals (Ctrl-C, a hang-up) to its whole foreground process group: a
// process in the launcher's own group has had it already, and must not get it twice.
void PassOnTo(pid_t process, int signal, bool fromTerminal) {
    if (fromTerminal && ::getpgid(process) == ::getpgrp()) return;
    ::kill(process, signal);
}

// Calls `each(pid, parent, state)` for every process /proc shows, in the order of their ids;
// false without /proc.
template <typename Each>
bool ForEachProcess(Each each) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return false;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        char text[512];
        // "state ppid ...". Read with strtol: a scanf would link the C library's whole scanner
        // into the static program for one number.
        const char* at = ProcessStatAfterName(pid, text, sizeof text);
        if (at == nullptr || at[1] != ' ') continue;
        char* ppidEnd = nullptr;
        const long ppid = std::strtol(at + 2, &ppidEnd, 10);
        if (ppidEnd != at + 2) {
            each(static_cast<pid_t>(pid), static_cast<pid_t>(ppid), at[0]);
        }
    }
    ::closedir(proc);
    return true;
}

// A process in this state starts no other process any more: stopped (by a signal or a
// debugger), ended, or asleep in the kernel where no signal wakes it (a parent waiting for the
// child it started with vfork, which is found on its own).
bool StartsNoMore(char state) {
    return state == 'T' || state == 't' || state == 'Z' || state == 'X' || state == 'D';
}

// Stops every process descended from this one with SIGSTOP and gives their ids; empty without
// /proc. A process is stopped the moment it is found, so that one about to start another and
// end has little time to; what it started meanwhile is found by the next look. A stopped
// process starts no other, so the looks end: once one has found no process it did not know and
// every process it found stopped, and the look after it has found none new either, nothing
// descended from this one runs. A process that ends lets its children become this process's
// (BecomeReaper), where they are found too.
std::vector<pid_t> StopDescendants() {
    const pid_t self = ::getpid();
    std::set<pid_t> stopped;
    bool settled = false;
    for (;;) {
        bool found = false;  // a process not stopped before
        bool moving = false;  // a process that may still start another
        const bool proc = ForEachProcess([&](pid_t pid, pid_t parent, char state) {
            // The tree is this process and those stopped. A process listed before its parent
            // (ids wrap) is found by the next look.
            if (pid == self || (parent != self && stopped.count(parent) == 0)) return;
            if (stopped.insert(pid).second) {
                ::kill(pid, SIGSTOP);
                found = true;
            } else if (!StartsNoMore(state)) {
                moving = true;
            }
        });
        if (!proc) return {};
        const bool quiet = !found && !moving;
        if (quiet && settled) break;
        settled = quiet;
        if (!found && moving) ::sched_yield();  // let the stopped ones get there
    }
    return {stopped.begin(), stopped.end()};
}

// Passes the signal on to the child, or with `tree` to every process descended from this one,
// those it starts while the signal is passed on included: the tree is stopped first, so that
// none starts another meanwhile, and then given the signal and let go on (a process that
// catches it can only once it runs again; one that does not ends either way).
void PassOn(pid_t child, bool tree, int signal, bool fromTerminal) {
    if (!tree) {
        PassOnTo(child, signal, fromTerminal);
        return;
    }
    const std::vector<pid_t> all = StopDescendants();
    if (all.empty()) {  // without /proc: the child alone
        PassOnTo(child, signal, fromTerminal);
        return;
    }
    for (const pid_t p : all) PassOnTo(p, signal, fromTerminal);
    for (const pid_t p : all) ::kill(p, SIGCONT);
}

sigset_t WaitedFor() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    for (const int s : kStops) {
        if (g_caught[s]) sigaddset(&set, s);
    }
    return set;
}

// SIG_IGN or SIG_DFL for the signal, with no mask and no flags.
void SetPlainAction(int signal, void (*action)(int)) {
    struct sigaction plain {};
    plain.sa_handler = action;
    sigemptyset(&plain.sa_mask);
    ::sigaction(signal, &plain, nullptr);
}

}  // namespace

void CatchStopSignals() {
    SetPlainAction(SIGPIPE, SIG_IGN);
    // A child can only be waited for while SIGCHLD keeps its default action.
    SetPlainAction(SIGCHLD, SIG_DFL);

    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGCHLD);
    for (const int s : kStops) {
        struct sigaction before {};
        ::sigaction(s, nullptr, &before);
        // Ignored by whoever started the program (a background job, nohup): it stays ignored.
        if (before.sa_handler == SIG_IGN) continue;
        struct sigaction catching {};
        catching.sa_sigaction = &OnStop;
        catching.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&catching.sa_mask);
        ::sigaction(s, &catching, nullptr);
        g_caught[s] = true;
        sigaddset(&unblock, s);
    }
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

int PendingStop() { return g_first; }

void EndByPendingStop() {
    const int signal = g_first;
    if (signal == 0) return;
    SetPlainAction(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // Not reached for the stop signals' default action; should one have been delivered some
    // other way, end as that signal would.
    ::_exit(128 + signal);
}

bool BecomeReaper() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

int WaitForChild(pid_t child, bool tree, long timeoutMs, int* status, bool* reaped) {
    const sigset_t waited = WaitedFor();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &waited, &before);
    // A stop signal the handler took since the child was started is passed on first.
    if (g_taken != g_dealtWith) {
        g_dealtWith = g_taken;
        PassOn(child, tree, g_latest, g_latestFromTerminal != 0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool& childEnded = *reaped;
    int result = 0;
    for (;;) {
        if (!childEnded) {
            pid_t r;
            do r = ::waitpid(child, status, WNOHANG);
            while (r < 0 && errno == EINTR);
            if (r < 0) {
                result = -1;
                break;
            }
            childEnded = r == child;
        }
        if (childEnded && !tree) {
            result = 1;
            break;
        }
        if (childEnded) {
            // What the child left behind has become this process's own children: reap them as
            // they end, until none is left. Any other child started here would be reaped too,
            // its status lost: the launcher waits so for its one viewer alone.
            int ignored = 0;
            pid_t r;
            while ((r = ::waitpid(-1, &ignored, WNOHANG)) > 0) {
            }
            if (r < 0 && errno == ECHILD) {
                result = 1;
                break;
            }
        }
        siginfo_t info{};
        int signal;
        if (timeoutMs < 0) {
            signal = ::sigwaitinfo(&waited, &info);
        } else {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) break;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            const timespec wait{static_cast<time_t>(ns / 1000000000),
                                static_cast<long>(ns % 1000000000)};
            signal = ::sigtimedwait(&waited, &info, &wait);
        }
        if (signal <= 0 || signal == SIGCHLD) continue;
        Remember(signal, &info);
        g_dealtWith = g_taken;
        PassOn(child, tree, signal, info.si_code == SI_KERNEL);
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return result;
}

}  // namespace platform
