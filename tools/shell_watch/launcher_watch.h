// The launchers a shell has heard of: each well-formed record with code 10 announces a launcher
// by its window, and one that ends without its record with code 11 leaves the taskbar hidden,
// which the shell should know. A record with code 11 carries no window, so which launcher wrote
// it is told only by when it came: after that launcher's announcement, and before the queue was
// seen empty once that launcher had been found ended. A leaving is given only to a launcher that
// has ended; when the records leave more than one way open, the verdict says it is uncertain.
// Only operating-system-independent code here; the shell says how it tells that a launcher still
// runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/shell_watch/shell_record.h"

class LauncherWatch {
public:
    // Whether the launcher that announced this window still runs.
    using StillRuns = std::function<bool(std::uint32_t window)>;

    // What became of a launcher found ended.
    struct Verdict {
        enum Kind { Left, Gone, Uncertain };
        std::uint32_t window;
        Kind kind;
        // For Uncertain: how many of the launchers in `among` (this one included) ended without
        // leaving, and which they are.
        std::size_t goneOf = 0;
        std::vector<std::uint32_t> among;
    };

    explicit LauncherWatch(StillRuns stillRuns) : m_stillRuns(std::move(stillRuns)) {}

    // A well-formed record with code 10 and its window.
    void Announced(std::uint32_t window);
    // A well-formed record with code 11.
    void Left();
    // Looks which launchers have ended; whether any is found ended and not yet given a verdict.
    bool AnyEnded();
    // The verdicts on launchers found ended, each given once and then forgotten. Call it only
    // once the queue has been seen empty after that AnyEnded: a launcher writes its leaving
    // before it ends, so a leaving of one found ended then has been read by now, and no leaving
    // read later is its own. A launcher whose verdict hangs on whether a launcher still running
    // wrote a leaving waits for that one's end.
    std::vector<Verdict> Gone();
    // Whether a launcher is announced and not yet given a verdict.
    bool Watching() const { return !m_launchers.empty(); }

private:
    struct Launcher {
        std::uint32_t window;
        std::uint64_t announced;              // its place among the records
        bool ended = false;
        std::optional<std::uint64_t> closed;  // no leaving from this place on is its own
    };
    bool MayHaveWritten(const Launcher& l, std::uint64_t leaving) const;
    std::size_t MostLeavingsOwned(const std::vector<std::size_t>& byClosing,
                                  std::optional<std::size_t> withoutLauncher,
                                  std::optional<std::size_t> withoutLeaving) const;

    StillRuns m_stillRuns;
    std::vector<Launcher> m_launchers;      // in the order of their announcements
    std::vector<std::uint64_t> m_leavings;  // the place of each leaving not yet accounted for
    std::uint64_t m_next = 0;
};

// The line said of a verdict, without its line end: the launcher in `process` gone, or maybe
// gone; nothing for one that left.
std::optional<std::string> VerdictLine(const std::string& time, const LauncherWatch::Verdict& v,
                                       std::uint32_t process, bool json);

// A record that was shown: an announcement is noted by the shell's own list of launchers (which
// tells whether each still runs) and by the watch, a leaving by the watch.
template <typename Launchers>
void NoteShown(const shellwatch::Received& r, Launchers& launchers, LauncherWatch& watch) {
    if (const auto window = shellwatch::AnnouncedWindow(r)) {
        launchers.Announced(*window);
        watch.Announced(*window);
    } else if (shellwatch::IsLeaving(r)) {
        watch.Left();
    }
}
