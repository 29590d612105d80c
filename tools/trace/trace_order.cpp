// Nesting the trace's calls under their carriers, from the depth each call was recorded at.
#include "tools/trace/trace_order.h"

#include <utility>

namespace pelmora_trace {

namespace {

struct Node {
    Row row;
    std::vector<Node> children;
};

class Nesting {
public:
    // A bad line counts as a call of depth 0: its depth is unknown, and a broken line is most
    // often the carrier of the nested calls before it.
    void Add(const Entry& entry) {
        const unsigned depth = entry.ok ? entry.depth : 0;
        Node node{Row{Row::Kind::Line, &entry, depth}, Collect(depth + 1, Row::Kind::Missing)};
        Pending(depth).push_back(std::move(node));
    }

    std::vector<Node> Finish() {
        std::vector<Node> running = Collect(1, Row::Kind::Running);
        std::vector<Node> roots = std::move(Pending(0));
        if (!running.empty())
            roots.push_back(Node{Row{Row::Kind::Running, nullptr, 0}, std::move(running)});
        return roots;
    }

private:
    std::vector<Node>& Pending(unsigned depth) {
        if (m_pending.size() <= depth) m_pending.resize(depth + 1);
        return m_pending[depth];
    }

    // The calls waiting at `depth`, and after them a stand-in of that depth for the calls
    // waiting deeper still, which came after them: their carrier is not in the trace (yet).
    std::vector<Node> Collect(unsigned depth, Row::Kind standIn) {
        std::vector<Node> taken;
        if (depth >= m_pending.size()) return taken;
        taken = std::move(m_pending[depth]);
        m_pending[depth].clear();
        bool deeper = false;
        for (std::size_t d = depth + 1; d < m_pending.size(); ++d)
            deeper = deeper || !m_pending[d].empty();
        if (deeper)
            taken.push_back(Node{Row{standIn, nullptr, depth}, Collect(depth + 1, standIn)});
        return taken;
    }

    // Index: the depth. The calls recorded at that depth whose carrier has not come yet; at 0,
    // the calls of the launcher itself.
    std::vector<std::vector<Node>> m_pending;
};

void Flatten(const std::vector<Node>& nodes, std::vector<Row>* rows) {
    for (const Node& n : nodes) {
        rows->push_back(n.row);
        Flatten(n.children, rows);
    }
}

}  // namespace

std::vector<Row> ReadingOrder(const Trace& trace) {
    Nesting nesting;
    for (const Entry& e : trace.entries) nesting.Add(e);
    std::vector<Row> rows;
    Flatten(nesting.Finish(), &rows);
    return rows;
}

}  // namespace pelmora_trace
