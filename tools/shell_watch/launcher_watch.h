// The launchers a shell has heard of: each record with code 10 announces a launcher by its
// window, and one that ends without its record with code 11 leaves the taskbar hidden, which
// the shell should know. A record with code 11 carries no window, so it is taken as the leaving
// of a launcher that announced itself before it; a launcher that is found ended, with no such
// leaving to take, has gone without leaving. Only operating-system-independent code here; the
// shell says how it tells that a launcher still runs.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class LauncherWatch {
public:
    // Whether the launcher that announced this window still runs.
    using StillRuns = std::function<bool(std::uint32_t window)>;

    explicit LauncherWatch(StillRuns stillRuns) : m_stillRuns(std::move(stillRuns)) {}

    // A record with code 10 and its window.
    void Announced(std::uint32_t window);
    // A record with code 11.
    void Left();
    // Whether a launcher announced and not yet given by Gone has ended; those found ended are
    // the ones the next Gone weighs.
    bool AnyEnded();
    // The windows of the launchers the last AnyEnded found ended, without their leaving, each
    // given once and then forgotten. Call it only once the queue has been seen empty after that
    // AnyEnded: a launcher writes its leaving before it ends, so a leaving of one found ended
    // then has been read by now. One that ended after AnyEnded is weighed the next time, since
    // its leaving may still be on its way.
    std::vector<std::uint32_t> Gone();
    // Whether a launcher is announced and not yet known to have left or gone.
    bool Watching() const { return !m_announced.empty(); }

private:
    struct Announcement {
        std::uint32_t window;
        std::uint64_t order;
    };
    StillRuns m_stillRuns;
    std::vector<Announcement> m_announced;
    std::vector<std::uint32_t> m_ended;  // the windows the last AnyEnded found ended
    std::vector<std::uint64_t> m_leavings;  // the order of each leaving not yet taken
    std::uint64_t m_next = 0;
};
