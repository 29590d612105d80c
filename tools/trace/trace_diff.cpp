// Comparing two traces.
#include "tools/trace/trace_diff.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "tools/trace/trace_names.h"
#include "tools/trace/trace_order.h"
#include "tools/trace/trace_show.h"

namespace pelmora_trace {

namespace {

using platform::Event;
using platform::TraceField;
using platform::TraceValue;

// The pairs of handed numbers seen so far, one set for each kind.
class Renaming {
public:
    // Empty when a's number and b's stand for the same thing; otherwise why not.
    std::optional<std::string> Pair(Handed kind, std::int64_t a, std::int64_t b,
                                    const std::string& aText, const std::string& bText) {
        Pairs& p = m_pairs[kind];
        const auto fromA = p.aToB.find(a);
        const auto fromB = p.bToA.find(b);
        if (fromA != p.aToB.end()) {
            if (fromA->second == b) return std::nullopt;
            return "A's " + aText + " has stood for B's " + m_shown[{kind, false, fromA->second}] +
                   " so far, but B has " + bText + " here";
        }
        if (fromB != p.bToA.end()) {
            return "B's " + bText + " has stood for A's " + m_shown[{kind, true, fromB->second}] +
                   " so far, but A has " + aText + " here";
        }
        p.aToB.emplace(a, b);
        p.bToA.emplace(b, a);
        m_shown[{kind, true, a}] = aText;
        m_shown[{kind, false, b}] = bText;
        return std::nullopt;
    }

private:
    struct Pairs {
        std::map<std::int64_t, std::int64_t> aToB, bToA;
    };
    std::map<Handed, Pairs> m_pairs;
    std::map<std::tuple<Handed, bool, std::int64_t>, std::string> m_shown;  // (kind, of A, n)
};

std::vector<const TraceField*> Compared(const Event& event) {
    std::vector<const TraceField*> fields;
    for (const TraceField& f : event.fields) {
        if (f.name != "time") fields.push_back(&f);
    }
    return fields;
}

std::string Names(const std::vector<const TraceField*>& fields) {
    std::string text;
    for (const TraceField* f : fields) text += (text.empty() ? "" : ", ") + f->name;
    return text.empty() ? "none" : text;
}

class Comparison {
public:
    Comparison(const Trace& a, const Trace& b)
        : m_registeredA(RegisteredNamesOf(a)), m_registeredB(RegisteredNamesOf(b)) {}

    const RegisteredNames& RegisteredA() const { return m_registeredA; }
    const RegisteredNames& RegisteredB() const { return m_registeredB; }

    // Empty when the rows at `at` are alike; otherwise what differs.
    std::optional<std::string> Difference(const std::vector<Row>& rowsA,
                                          const std::vector<Row>& rowsB, std::size_t at) {
        const Row& a = rowsA[at];
        const Row& b = rowsB[at];
        if (a.kind != b.kind) return "A has " + What(a) + " where B has " + What(b);
        if (a.depth != b.depth) {
            const bool deeperInB = b.depth > a.depth;
            const std::vector<Row>& rows = deeperInB ? rowsB : rowsA;
            const unsigned depth = deeperInB ? b.depth : a.depth;
            return std::string(deeperInB ? "B" : "A") + " has a nested call here (depth " +
                   std::to_string(depth) + ") where " + (deeperInB ? "A" : "B") +
                   " goes on at depth " + std::to_string(deeperInB ? a.depth : b.depth) + ": " +
                   Carrier(rows, at, depth) + " carries more calls in " + (deeperInB ? "B" : "A");
        }
        if (a.kind != Row::Kind::Line) return std::nullopt;
        const Event& ea = a.entry->event;
        const Event& eb = b.entry->event;
        if (ea.op != eb.op) return "A calls " + ea.op + " where B calls " + eb.op;
        const std::vector<const TraceField*> fa = Compared(ea);
        const std::vector<const TraceField*> fb = Compared(eb);
        bool sameNames = fa.size() == fb.size();
        for (std::size_t i = 0; sameNames && i < fa.size(); ++i)
            sameNames = fa[i]->name == fb[i]->name;
        if (!sameNames) {
            return "the fields of " + ea.op + " differ: A has " + Names(fa) + "; B has " +
                   Names(fb);
        }
        for (std::size_t i = 0; i < fa.size(); ++i) {
            if (auto why = FieldDifference(ea, *fa[i], eb, *fb[i]))
                return fa[i]->name + ": " + *why;
        }
        return std::nullopt;
    }

private:
    // The call that carries the row at `at` of the given depth: the last row before it of the
    // depth above.
    static std::string Carrier(const std::vector<Row>& rows, std::size_t at, unsigned depth) {
        for (std::size_t i = at; i-- > 0;) {
            if (rows[i].depth + 1 == depth) {
                return rows[i].kind == Row::Kind::Line && rows[i].entry->ok
                           ? rows[i].entry->event.op
                           : std::string("the call before");
            }
        }
        return "the call before";
    }

    static std::string What(const Row& row) {
        switch (row.kind) {
            case Row::Kind::Line:
                return "a call";
            case Row::Kind::Running:
                return "a call still running";
            case Row::Kind::Missing:
                return "a carrier missing from the trace";
        }
        return {};
    }

    std::optional<std::string> FieldDifference(const Event& ea, const TraceField& a,
                                               const Event& eb, const TraceField& b) {
        const std::string aText = ValueText(ea, a, m_registeredA);
        const std::string bText = ValueText(eb, b, m_registeredB);
        const std::string plain = "A has " + aText + ", B has " + bText;
        const Handed kind = HandedKind(ea, a.name);
        const bool numbers =
            a.value.kind == TraceValue::Kind::Int && b.value.kind == TraceValue::Kind::Int;
        if (kind == Handed::No || kind != HandedKind(eb, b.name) || !numbers) {
            return a.value == b.value ? std::nullopt : std::optional<std::string>(plain);
        }
        const std::int64_t na = a.value.number;
        const std::int64_t nb = b.value.number;
        if (kind == Handed::Address) {
            if ((na == 0) == (nb == 0)) return std::nullopt;
            return plain + " (an address in one, none in the other)";
        }
        if (IsFixedValue(ea, a.name, na) || IsFixedValue(eb, b.name, nb)) {
            return na == nb ? std::nullopt : std::optional<std::string>(plain);
        }
        return m_renaming.Pair(kind, na, nb, aText, bText);
    }

    RegisteredNames m_registeredA, m_registeredB;
    Renaming m_renaming;
};

std::string LineNumber(const Row* row, std::size_t width) {
    const std::string n =
        row != nullptr && row->kind == Row::Kind::Line ? std::to_string(row->entry->line) : "";
    return std::string(width - n.size(), ' ') + n;
}

std::string EndText(const Trace& t) {
    std::string text = "(the end of the trace";
    if (t.cutOff) text += "; its last line " + std::to_string(t.cutOff->line) + " is cut off";
    return text + ")";
}

std::string CutOffNotes(const Trace& a, const Trace& b) {
    std::string notes;
    if (a.cutOff) {
        notes +=
            "A's last line " + std::to_string(a.cutOff->line) + " is cut off and not compared\n";
    }
    if (b.cutOff) {
        notes +=
            "B's last line " + std::to_string(b.cutOff->line) + " is cut off and not compared\n";
    }
    return notes;
}

}  // namespace

DiffResult Diff(const Trace& a, const Trace& b, std::size_t context) {
    const std::vector<Row> rowsA = ReadingOrder(a);
    const std::vector<Row> rowsB = ReadingOrder(b);
    Comparison comparison(a, b);

    DiffResult result;
    std::string& out = result.report;
    out = "A: " + a.name + "\nB: " + b.name + "\n";

    const std::size_t common = std::min(rowsA.size(), rowsB.size());
    std::size_t at = 0;
    std::optional<std::string> why;
    for (; at < common; ++at) {
        why = comparison.Difference(rowsA, rowsB, at);
        if (why) break;
    }
    if (!why && rowsA.size() == rowsB.size()) {
        result.same = true;
        out += "the traces match: " + std::to_string(rowsA.size()) +
               " calls alike (handles renamed, times ignored)\n" + CutOffNotes(a, b);
        return result;
    }
    if (!why) {
        why = rowsA.size() < rowsB.size() ? "A ends here, B goes on" : "B ends here, A goes on";
    }

    const Row* rowA = at < rowsA.size() ? &rowsA[at] : nullptr;
    const Row* rowB = at < rowsB.size() ? &rowsB[at] : nullptr;
    const std::size_t widthA = LineNumberWidth(a);
    const std::size_t widthB = LineNumberWidth(b);

    const auto where = [](const Row* row) {
        return row == nullptr                 ? std::string("its end")
               : row->kind == Row::Kind::Line ? "line " + std::to_string(row->entry->line)
                                              : std::string("no line");
    };
    out += "first difference at call " + std::to_string(at + 1) + " (A " + where(rowA) + ", B " +
           where(rowB) + "): " + *why + "\n";
    out += CutOffNotes(a, b);
    out += "  " + std::string(widthA - 1, ' ') + "A " + std::string(widthB - 1, ' ') + "B\n";

    const std::size_t first = at > context ? at - context : 0;
    for (std::size_t i = first; i < at; ++i) {
        out += "  " + LineNumber(&rowsA[i], widthA) + " " + LineNumber(&rowsB[i], widthB) + "  " +
               RowText(rowsA[i], comparison.RegisteredA()) + "\n";
    }
    out += "- " + LineNumber(rowA, widthA) + " " + std::string(widthB, ' ') + "  " +
           (rowA != nullptr ? RowText(*rowA, comparison.RegisteredA()) : EndText(a)) + "\n";
    out += "+ " + std::string(widthA, ' ') + " " + LineNumber(rowB, widthB) + "  " +
           (rowB != nullptr ? RowText(*rowB, comparison.RegisteredB()) : EndText(b)) + "\n";
    return result;
}

}  // namespace pelmora_trace
