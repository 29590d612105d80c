// The settings reader against its rules written out plainly (tests/support/ini_reference.h), on
// texts that put what the rules look for at every offset from each other and from the text's
// end: the file operations on the recording fake, and pelmora-ini's in-memory view one question
// at a time and all at once, must answer as the plain rules do.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake/fake_backend.h"
#include "platform/text.h"
#include "settings/ini_reader.h"
#include "tests/support/ini_reference.h"
#include "tools/ini/ini_text.h"

namespace {

constexpr char16_t kPath[] = u"\\Apps\\launch.ini";

std::string Shown(std::u16string_view text) {
    std::string out;
    for (const char16_t u : text) {
        if (u >= 0x20 && u < 0x7F) {
            out.push_back(static_cast<char>(u));
        } else {
            out += "\\u" + std::to_string(static_cast<unsigned>(u)) + ";";
        }
    }
    return out;
}

std::optional<std::u16string> Owned(const std::optional<std::u16string_view>& value) {
    if (!value) return std::nullopt;
    return std::u16string(*value);
}

// Asks the file operations and the in-memory view the same questions of one file's bytes and
// expects the plain rules' answers.
void ExpectTheRules(const std::vector<std::uint8_t>& bytes,
                    const std::vector<IniEntryName>& questions) {
    platform::FakePlatform fake;
    fake->files[kPath].bytes = bytes;
    const IniText memory(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const std::string file = Shown(ini_reference::TextOf(bytes).value_or(u"(no text)"));

    for (const IniEntryName& q : questions) {
        // Appended: GCC 12 misjudges a literal + string as an overlapping copy in Release.
        const std::string asked =
            std::string("[").append(Shown(q.section)) + "] " + Shown(q.key) + " in " + file;
        const std::u16string section(q.section);
        const std::u16string key(q.key);
        const bool exists = ini_reference::SectionExists(bytes, q.section);
        EXPECT_EQ(IniSectionExists(section.c_str(), kPath), exists ? 1 : 0) << asked;
        EXPECT_EQ(memory.SectionExists(q.section), exists) << asked;

        const std::optional<std::u16string> want = ini_reference::ReadString(bytes, q.section, q.key);
        std::u16string value = u"untouched";
        EXPECT_EQ(IniReadString(section.c_str(), key.c_str(), &value, kPath), want ? 1 : 0)
            << asked;
        EXPECT_EQ(value, want.value_or(u"untouched")) << asked;
        EXPECT_EQ(Owned(memory.ReadString(q.section, q.key)), want) << asked;
    }
    const std::vector<std::optional<std::u16string_view>> all = memory.ReadStrings(questions);
    ASSERT_EQ(all.size(), questions.size());
    for (std::size_t i = 0; i < questions.size(); ++i) {
        EXPECT_EQ(Owned(all[i]), ini_reference::ReadString(bytes, questions[i].section, questions[i].key))
            << "all at once: [" << Shown(questions[i].section) << "] " << Shown(questions[i].key)
            << " in " << file;
    }
    EXPECT_EQ(fake->LiveAllocations(), 0u);
    EXPECT_EQ(fake->OpenFiles(), 0u);
}

std::vector<std::uint8_t> FileOf(const std::u16string& text) { return platform::Utf16FileBytes(text); }

// The launcher's own questions, and names that end or hold what the scans look for.
const std::vector<IniEntryName> kQuestions = {
    {u"common", u"RUN"}, {u"common", u"MODE"}, {u"doc", u"MODE"}, {u"c", u"R"},
    {u"common", u"N"},   {u"common", u"UN"},   {u"[", u"="},      {u"]", u"["},
    {u"x]", u"x"},       {u"a\n[b", u"RUN"},   {u"common", u"\n[x"}, {u"common", u"R=x"},
    {u"common", u"]\r\nRUN"},
};

// --- Every offset ----------------------------------------------------------------------------

// Each text with filler units put in at its marks "|", 0 to 4 at each and 0 to 3 before it all,
// so that what the rules look for meets the zero unit and the end of the buffer at every
// distance, in every order. The plain rules say what each variant holds.
std::vector<std::u16string> Variants(std::u16string_view text) {
    std::vector<std::u16string> variants{u""};
    for (const char16_t u : text) {
        if (u != u'|') {
            for (std::u16string& v : variants) v.push_back(u);
            continue;
        }
        std::vector<std::u16string> longer;
        for (const std::u16string& v : variants) {
            for (std::size_t filler = 0; filler <= 4; ++filler) longer.push_back(v + std::u16string(filler, u'.'));
        }
        variants = std::move(longer);
    }
    std::vector<std::u16string> all;
    for (const std::u16string& v : variants) {
        for (std::size_t filler = 0; filler <= 3; ++filler) all.push_back(std::u16string(filler, u'.') + v);
    }
    return all;
}

std::u16string Zero() { return std::u16string(1, u'\0'); }

TEST(ReadingByTheRules, AnswersAlikeAtEveryOffset) {
    const std::u16string texts[] = {
        u"[common]\r\nRUN=a.exe|\r\nMODE=0\r\n|",
        u"\n[common]\r\nX|RUN=b\r\nRUN=c\r\n|[doc]\r\nMODE=2",
        u"\n[doc]\n[common]\rx|\n[common]\r\n|RUN=d",
        u"\n[common]\r\n|N=N=UN=|RU=RUN=e\r\n",
        u"\n[commo]\r\n[common ]|\r\n[common]\r\n[\r\n|RUN=f\r\n",
        u"\n[common]\r\nRUN\r\n[RUN=g|\r\nRUN=h|",
        u"\n[common]\r\nRUNZ=\x0B[Z[\\=\x01|<=RUN=i\r\r\n|",
        u"\n[common]\r\nRUN=j|" + Zero() + u"|\r\n[doc]\r\nMODE=1\r\n......",
        u"\n[c" + Zero() + u"ommon]\r\nRUN=k\r\n",
        Zero() + u"\n[common]|\r\nRUN=l\r\n",
        u"\n[a\n[b]\r\nRUN=m\n[x\n[c]\r\n\n[=\r\n=n",
        u"\n[common]\r\nx|\n[x=o\r\n.........",
        u"\n[c]\r\nx|\n[R=p|\r\n........",
        u"\n[c]\r\nx|" + Zero() + u"R=q|\r\n........",
        u"\n[common]\r\nMODE=|\r\nRUN=",
    };
    for (const std::u16string& text : texts) {
        for (const std::u16string& variant : Variants(text)) ExpectTheRules(FileOf(variant), kQuestions);
        if (::testing::Test::HasFailure()) break;
    }
}

// --- Texts at random -----------------------------------------------------------------------

// Pieces the texts are made of: the launcher's names, the units the rules look for, and units
// one away from them.
const std::u16string kPieces[] = {
    u"[",      u"]",    u"\n",   u"\r",   u"\r\n", u"=",    u"common", u"RUN",  u"MODE",
    u"doc",    u"c",    u"R",    u"N",    u"U",    u"x",    u" ",      u"[common]",
    u"RUN=",   u"MODE=", u"Z",   u"\x0B", u"<",    u"\\",   u"\x01",   u"b",    u"O",
    u"查看",   u"[c",   u"\n[",  u"]\r\n", u"a",
};

std::u16string RandomText(std::mt19937& random, std::size_t pieces) {
    std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::u16string text;
    for (std::size_t i = 0; i < pieces; ++i) {
        // Now and then a zero unit, which ends the text.
        if (percent(random) == 0) {
            text.push_back(u'\0');
        } else {
            text += kPieces[piece(random)];
        }
    }
    return text;
}

std::u16string RandomName(std::mt19937& random) {
    std::uniform_int_distribution<int> pieces(1, 3);
    std::u16string name;
    for (int i = pieces(random); i > 0; --i) name += RandomText(random, 1);
    return name;
}

TEST(ReadingByTheRules, AnswersAlikeOnTextsMadeAtRandom) {
    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int round = 0; round < 3000; ++round) {
        // Mostly short texts; some long enough for many words.
        const std::size_t pieces =
            std::uniform_int_distribution<std::size_t>(0, percent(random) < 90 ? 40 : 800)(random);
        std::vector<std::uint8_t> bytes = FileOf(RandomText(random, pieces));
        if (percent(random) < 10) bytes.push_back(static_cast<std::uint8_t>('a' + round % 26));
        if (percent(random) < 3) bytes[1] = 0xFF;  // no byte-order mark

        std::vector<IniEntryName> questions = kQuestions;
        std::deque<std::u16string> names;  // what the questions' names are views of
        for (int i = 0; i < 6; ++i) {
            const std::u16string& section = names.emplace_back(RandomName(random));
            questions.push_back({section, names.emplace_back(RandomName(random))});
        }
        ExpectTheRules(bytes, questions);
        if (::testing::Test::HasFailure()) break;  // one file's report is enough to go on
    }
}

// --- All at once ------------------------------------------------------------------------------

// Many sections and keys in one file, as a tool asks about every entry: the answers must be
// those of one question at a time, shared names and repeated questions included.
TEST(ReadingByTheRules, AnswersAllEntriesOfAFileAtOnceAsOneByOne) {
    std::u16string text;
    std::vector<IniEntryName> questions;
    std::deque<std::u16string> names;  // what the questions' names are views of
    for (int s = 0; s < 60; ++s) {
        const std::u16string& section =
            names.emplace_back(std::u16string(u"s").append(static_cast<std::size_t>(s % 7), u'x'));
        text += u"[" + section + u"]\r\n";
        for (int k = 0; k < 8; ++k) {
            // Keys that are tails of one another, so that one "=" ends several of them.
            const std::u16string& key =
                names.emplace_back(std::u16string(static_cast<std::size_t>(k + 1), u'K'));
            text += key + u"=" + section + u"." + key + u"\r\n";
            questions.push_back({section, key});
            questions.push_back({section, names.emplace_back(u"K" + key)});
        }
    }
    questions.push_back({u"sx", u"K"});
    questions.push_back({u"absent", u"K"});
    ExpectTheRules(FileOf(text), questions);
}

}  // namespace
