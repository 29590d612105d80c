// The launchers a shell has heard of, and those that went without leaving.
//
// Each launcher may have written one leaving, placed after its announcement and before its
// closing; each leaving was written by one launcher. Which assignment is the true one the
// records do not say: a launcher went without leaving for certain when no assignment that owns
// as many leavings as can be owned gives it one, it left for certain when every such assignment
// does, and otherwise it is uncertain. A leaving's possible writers form an interval of places,
// so the largest assignment is found greedily: the launchers by their closing, earliest first,
// each taking the earliest leaving it may have written.
#include "tools/shell_watch/launcher_watch.h"

#include <algorithm>
#include <limits>
#include <numeric>

void LauncherWatch::Announced(std::uint32_t window) {
    // A window announced again is the same launcher announcing itself once more.
    std::erase_if(m_launchers, [&](const Launcher& l) { return l.window == window; });
    m_launchers.push_back({window, m_next++, false, std::nullopt});
}

void LauncherWatch::Left() { m_leavings.push_back(m_next++); }

bool LauncherWatch::AnyEnded() {
    bool any = false;
    for (Launcher& l : m_launchers) {
        if (!l.ended && !m_stillRuns(l.window)) l.ended = true;
        any = any || l.ended;
    }
    return any;
}

bool LauncherWatch::MayHaveWritten(const Launcher& l, std::uint64_t leaving) const {
    return leaving > l.announced && (!l.closed || leaving < *l.closed);
}

// `byClosing`: the launchers' indices, by their closing, earliest first.
std::size_t LauncherWatch::MostLeavingsOwned(const std::vector<std::size_t>& byClosing,
                                             std::optional<std::size_t> withoutLauncher,
                                             std::optional<std::size_t> withoutLeaving) const {
    std::vector<bool> taken(m_leavings.size(), false);
    if (withoutLeaving) taken[*withoutLeaving] = true;
    std::size_t owned = 0;
    for (const std::size_t i : byClosing) {
        if (withoutLauncher == i) continue;
        for (std::size_t j = 0; j < m_leavings.size(); ++j) {
            if (!taken[j] && MayHaveWritten(m_launchers[i], m_leavings[j])) {
                taken[j] = true;
                ++owned;
                break;
            }
        }
    }
    return owned;
}

std::vector<LauncherWatch::Verdict> LauncherWatch::Gone() {
    for (Launcher& l : m_launchers) {
        if (l.ended && !l.closed) l.closed = m_next;
    }
    // A leaving that no launcher watched may have written is no one's known.
    std::erase_if(m_leavings, [&](std::uint64_t leaving) {
        return std::none_of(m_launchers.begin(), m_launchers.end(),
                            [&](const Launcher& l) { return MayHaveWritten(l, leaving); });
    });

    std::vector<std::size_t> byClosing(m_launchers.size());
    std::iota(byClosing.begin(), byClosing.end(), std::size_t{0});
    const auto closing = [&](std::size_t i) {
        return m_launchers[i].closed.value_or(std::numeric_limits<std::uint64_t>::max());
    };
    std::stable_sort(byClosing.begin(), byClosing.end(),
                     [&](std::size_t a, std::size_t b) { return closing(a) < closing(b); });
    const std::size_t most = MostLeavingsOwned(byClosing, std::nullopt, std::nullopt);
    std::vector<Verdict> verdicts;
    std::vector<std::uint32_t> among;  // the windows of the launchers whose verdict is uncertain
    for (std::size_t i = 0; i < m_launchers.size(); ++i) {
        if (!m_launchers[i].closed) continue;
        const bool mayHaveGone = MostLeavingsOwned(byClosing, i, std::nullopt) == most;
        bool mayHaveLeft = false;
        for (std::size_t j = 0; j < m_leavings.size() && !mayHaveLeft; ++j) {
            mayHaveLeft = MayHaveWritten(m_launchers[i], m_leavings[j]) &&
                          MostLeavingsOwned(byClosing, i, j) + 1 == most;
        }
        const Verdict::Kind kind = !mayHaveLeft   ? Verdict::Gone
                                   : !mayHaveGone ? Verdict::Left
                                                  : Verdict::Uncertain;
        if (kind == Verdict::Uncertain) among.push_back(m_launchers[i].window);
        verdicts.push_back({m_launchers[i].window, kind, 0, {}});
    }

    // While a launcher that still runs may have written a leaving, its end may settle what is
    // uncertain now: only the certain verdicts are given, and only those whose launchers owned
    // no leaving, so that the leavings still weigh as before for the rest.
    const bool runningMayOwn = std::any_of(
        m_launchers.begin(), m_launchers.end(), [&](const Launcher& l) {
            return !l.closed && std::any_of(m_leavings.begin(), m_leavings.end(),
                                            [&](std::uint64_t j) { return MayHaveWritten(l, j); });
        });
    if (runningMayOwn) {
        std::erase_if(verdicts, [](const Verdict& v) { return v.kind != Verdict::Gone; });
        std::erase_if(m_launchers, [&](const Launcher& l) {
            return std::any_of(verdicts.begin(), verdicts.end(),
                               [&](const Verdict& v) { return v.window == l.window; });
        });
        return verdicts;
    }

    // Every leaving left could have been written only by launchers given their verdict now: of
    // the uncertain ones, as many are gone as the closed ones less the `most` that left a
    // leaving and those gone for certain.
    const auto goneForCertain = static_cast<std::size_t>(std::count_if(
        verdicts.begin(), verdicts.end(), [](const Verdict& v) { return v.kind == Verdict::Gone; }));
    for (Verdict& v : verdicts) {
        if (v.kind != Verdict::Uncertain) continue;
        v.goneOf = verdicts.size() - most - goneForCertain;
        v.among = among;
    }
    std::erase_if(m_launchers, [](const Launcher& l) { return l.closed.has_value(); });
    m_leavings.clear();
    return verdicts;
}

std::optional<std::string> VerdictLine(const std::string& time, const LauncherWatch::Verdict& v,
                                       std::uint32_t process, bool json) {
    switch (v.kind) {
        case LauncherWatch::Verdict::Gone:
            return shellwatch::GoneLine(time, v.window, process, json);
        case LauncherWatch::Verdict::Uncertain:
            return shellwatch::UncertainGoneLine(time, v.window, process, v.goneOf, v.among, json);
        case LauncherWatch::Verdict::Left:
            break;
    }
    return std::nullopt;
}
