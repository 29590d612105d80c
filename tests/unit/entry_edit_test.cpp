// The edit that pelmora-ini set streams: fed the old text in pieces of any size, it makes the
// text that the plain whole-text edit below makes, and the keys it names for weighing are all
// the entries whose reading by the launcher's rules the change may alter.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tools/ini/entry_edit.h"
#include "tools/ini/ini_text.h"

namespace {

class Collected : public UnitSink {
public:
    void Put(std::u16string_view units) override { text += units; }
    std::u16string text;
};

struct Line {
    std::u16string text;  // without its line end
    bool ended;
};

// The lines as the settings reader's rules see them: each ends at a line feed, one carriage
// return before it belonging to the line end.
std::vector<Line> LinesOf(const std::u16string& text) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t lf = text.find(u'\n', begin);
        if (lf == std::u16string::npos) {
            if (begin < text.size() || lines.empty()) lines.push_back({text.substr(begin), false});
            return lines;
        }
        std::u16string line = text.substr(begin, lf - begin);
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        lines.push_back({line, true});
        begin = lf + 1;
    }
}

// The edit made on the whole text at once: every line end CR LF, then the entry on the first
// KEY= line of the first [SECTION], else after its last line that is not blank, else in a new
// section at the end.
std::u16string EditedWhole(const std::u16string& old, const std::u16string& section,
                           const std::u16string& key, const std::u16string& value) {
    std::vector<Line> lines = LinesOf(old);
    const std::u16string entry = key + u"=" + value;
    const auto join = [&] {
        std::u16string text;
        for (const Line& line : lines) text += line.text + (line.ended ? u"\r\n" : u"");
        return text;
    };
    std::size_t h = 0;
    while (h < lines.size() && lines[h].text != u"[" + section + u"]") ++h;
    if (h == lines.size()) {
        if (!lines.back().ended && !lines.back().text.empty()) lines.back().ended = true;
        lines.push_back({u"[" + section + u"]", true});
        lines.push_back({entry, true});
        return join();
    }
    std::size_t lastFilled = h;
    for (std::size_t i = h + 1; i < lines.size(); ++i) {
        const std::u16string& text = lines[i].text;
        if (text.starts_with(u"[")) break;
        if (text.starts_with(key + u"=")) {
            lines[i].text = entry;
            return join();
        }
        if (text.find_first_not_of(u" \t") != std::u16string::npos) lastFilled = i;
    }
    lines[lastFilled].ended = true;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastFilled) + 1, {entry, true});
    return join();
}

struct Streamed {
    std::u16string text;
    std::size_t converted;
    std::vector<std::u16string> keys;
};

Streamed Stream(const std::u16string& old, std::size_t piece, const std::u16string& section,
                const std::u16string& key, const std::u16string& value) {
    Collected out;
    EntryEdit edit(section, key, value, &out);
    for (std::size_t at = 0; at < old.size(); at += piece) {
        edit.Feed(std::u16string_view(old).substr(at, piece));
    }
    edit.Finish();
    return {out.text, edit.LineEndsConverted(), edit.KeysToWeigh()};
}

std::size_t LoneLineFeeds(const std::u16string& text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        count += text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r') ? 1 : 0;
    }
    return count;
}

TEST(EntryEdit, MakesTheWholeTextEditInPiecesOfAnySize) {
    using namespace std::string_literals;
    const std::u16string huge(100000, u'x');
    const std::u16string texts[] = {
        u"",
        u"[common]",
        u"[common]\r\nRUN=a.exe\r\nMODE=0\r\n",
        u"[common]\nRUN=a.exe\nMODE=0\n",
        u"[common]\r\nRUN=a.exe",
        u"[common]\r\nMODE=0\r\n  \r\n\t\r\n\r\n[doc]\r\nRUN=z\r\n",
        u"[common]\r\nMODE=0\r\n  ",
        u"[common]\r\n\r\n\r\n",
        u"[doc]\r\nA=1\r",
        u"\r\n\n\r\r\n",
        u"[common]\r\r\nRUN=a\r\n",
        u"[common]\r\nXRUN=a\r\nRUN=b\r\n",
        u"[common]\r\n[common]\r\nRUN=b",
        u"[common]\r\nMODE=0\r\n[x",
        u"; made by hand\r\n[common]\r\nRUN=a.exe\r\n  odd\rline \r\n\r\n[doc]\r\nRUN=z.exe\r\n",
        u"[doc]\r\n\0x\r\n[common]\r\nRUN=\0\r\n"s,
        u"[common]\r\nRUN=" + huge + u"\r\n" + huge + u"\n",
        huge + u"\r\n[common]\r\n" + huge,
        u"[common]\r\n" + huge + u"\r\n  \t" + huge.substr(0, 0) + u"\r\n",
    };
    const std::u16string values[] = {u"Other.exe", u""};
    for (const std::u16string& text : texts) {
        for (const std::u16string& value : values) {
            const std::u16string expected = EditedWhole(text, u"common", u"RUN", value);
            for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                            std::size_t{7}, text.size() + 1}) {
                const Streamed streamed = Stream(text, piece, u"common", u"RUN", value);
                const std::string shown = platform::Utf16ToUtf8(text.substr(0, 60)) +
                                          " in pieces of " + std::to_string(piece);
                EXPECT_EQ(streamed.text, expected) << shown;
                EXPECT_EQ(streamed.converted, LoneLineFeeds(text)) << shown;
            }
        }
    }
}

struct WeighCase {
    const char* name;
    std::u16string old;
    std::u16string section, key, value;
    std::vector<std::u16string> keys;
};

TEST(EntryEdit, NamesTheKeysThatStandBeforeAnEqualsSignInTheChangedLine) {
    const WeighCase cases[] = {
        {"InTheNewValue", u"[c]\r\nA=1\r\nMODE=0\r\n", u"c", u"A", u"MODE=2", {u"MODE"}},
        {"TheTailOfTheKey", u"[c]\r\nXRUN=1\r\nUN=2\r\n", u"c", u"RUN", u"x", {u"UN"}},
        {"InTheOldValue", u"[c]\r\nRUN=B=1\r\nB=2\r\n", u"c", u"RUN", u"x", {u"B"}},
        {"UnderALaterHeaderOfTheSection",
         u"[c]\r\nRUN=1\r\n[d]\r\nK=0\r\n[c]\r\nM=3\r\nK=4\r\nK=5\r\n", u"c", u"RUN", u"K=5",
         {u"K"}},
        {"NoneThatCouldChange", u"[c]\r\nA=1\r\nB=2\r\n[d]\r\nRUN=3\r\n", u"c", u"RUN", u"x", {}},
    };
    for (const WeighCase& c : cases) {
        EXPECT_EQ(Stream(c.old, 1, c.section, c.key, c.value).keys, c.keys) << c.name;
    }
}

// On random texts of the units the rules look at, in pieces of random sizes: the text is the
// whole-text edit's, and every entry whose reading the change alters, by the launcher's rules,
// is the entry set or one of the keys named for weighing.
TEST(EntryEdit, EveryEntryTheChangeAltersIsNamedForWeighing) {
    std::mt19937 random(20240);
    const std::u16string alphabet = u"[]=\r\n\n\nKAc \t xA=K=";
    const std::u16string values[] = {u"v", u"K=1", u"A=K=2", u"cK=", u""};
    for (int round = 0; round < 20000; ++round) {
        std::u16string old;
        const int length = std::uniform_int_distribution<int>(0, 40)(random);
        for (int i = 0; i < length; ++i) {
            old.push_back(alphabet[std::uniform_int_distribution<std::size_t>(
                0, alphabet.size() - 1)(random)]);
        }
        if (round % 2 == 0) old = u"[c]\r\n" + old;
        const std::u16string key = round % 3 == 0 ? u"AK" : u"K";
        const std::u16string& value = values[static_cast<std::size_t>(round) % std::size(values)];
        const std::size_t piece = static_cast<std::size_t>(round % 7) + 1;
        const Streamed streamed = Stream(old, piece, u"c", key, value);
        EXPECT_EQ(streamed.text, EditedWhole(old, u"c", key, value))
            << platform::Utf16ToUtf8(old) << " in pieces of " << piece;

        // Every KEY= line under a line [NAME] of the old text, asked of both.
        std::vector<std::u16string> sections, keys;
        {
            std::u16string section;
            for (const Line& line : LinesOf(old)) {
                const std::u16string& t = line.text;
                if (t.size() > 2 && t.front() == u'[' && t.back() == u']') {
                    section = t.substr(1, t.size() - 2);
                    continue;
                }
                const std::size_t equals = t.find(u'=');
                if (section.empty() || equals == 0 || equals == std::u16string::npos) continue;
                sections.push_back(section);
                keys.push_back(t.substr(0, equals));
            }
        }
        std::vector<IniEntryName> asked;
        for (std::size_t i = 0; i < keys.size(); ++i) asked.push_back({sections[i], keys[i]});
        const IniText before(old);
        const IniText after(streamed.text);
        const auto was = before.ReadStrings(asked);
        const auto now = after.ReadStrings(asked);
        for (std::size_t i = 0; i < asked.size(); ++i) {
            if (was[i] == now[i] || (sections[i] == u"c" && keys[i] == key)) continue;
            const bool named = sections[i] == u"c" &&
                               std::find(streamed.keys.begin(), streamed.keys.end(), keys[i]) !=
                                   streamed.keys.end();
            EXPECT_TRUE(named) << "[" << platform::Utf16ToUtf8(sections[i]) << "] "
                               << platform::Utf16ToUtf8(keys[i]) << " changed, in "
                               << platform::Utf16ToUtf8(old) << " set "
                               << platform::Utf16ToUtf8(key) << "="
                               << platform::Utf16ToUtf8(value);
        }
    }
}

}  // namespace
