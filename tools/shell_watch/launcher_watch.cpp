// The launchers a shell has heard of, and those that went without leaving.
#include "tools/shell_watch/launcher_watch.h"

#include <algorithm>

void LauncherWatch::Announced(std::uint32_t window) {
    // A window announced again is the same launcher announcing itself once more.
    std::erase_if(m_announced, [&](const Announcement& a) { return a.window == window; });
    std::erase(m_ended, window);
    m_announced.push_back({window, m_next++});
}

void LauncherWatch::Left() { m_leavings.push_back(m_next++); }

bool LauncherWatch::AnyEnded() {
    m_ended.clear();
    for (const Announcement& a : m_announced) {
        if (!m_stillRuns(a.window)) m_ended.push_back(a.window);
    }
    return !m_ended.empty();
}

std::vector<std::uint32_t> LauncherWatch::Gone() {
    std::vector<std::uint32_t> gone;
    for (auto it = m_announced.begin(); it != m_announced.end();) {
        if (std::find(m_ended.begin(), m_ended.end(), it->window) == m_ended.end()) {
            ++it;
            continue;
        }
        // The earliest leaving after its announcement is taken as its own.
        const auto leaving = std::find_if(m_leavings.begin(), m_leavings.end(),
                                          [&](std::uint64_t order) { return order > it->order; });
        if (leaving != m_leavings.end()) {
            m_leavings.erase(leaving);
        } else {
            gone.push_back(it->window);
        }
        it = m_announced.erase(it);
    }
    // A leaving older than every launcher still watched can be no one's any more.
    const std::uint64_t oldest =
        m_announced.empty() ? m_next : m_announced.front().order;
    std::erase_if(m_leavings, [&](std::uint64_t order) { return order < oldest; });
    m_ended.clear();
    return gone;
}
