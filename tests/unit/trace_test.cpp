// The device trace's events and their JSON form, and the text conversion behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/events.h"
#include "platform/fake/fake_backend.h"
#include "platform/seam.h"
#include "platform/text.h"
#include "platform/trace.h"

namespace {

using platform::Event;
using platform::FormatEventJson;

TEST(TraceJson, PutsOpFirstAndFieldsInTheirOrder) {
    const Event e = platform::events::FileOpen(u"\\Apps\\launch.ini", platform::GENERIC_READ,
                                               platform::FILE_SHARE_READ, platform::OPEN_EXISTING,
                                               platform::FILE_ATTRIBUTE_NORMAL, 7);
    EXPECT_EQ(FormatEventJson(e),
              R"({"op":"file.open","path":"\\Apps\\launch.ini","access":2147483648,)"
              R"("share":1,"disposition":3,"attributes":128,"result":7})");
}

TEST(TraceJson, WritesNullArraysAndTruthValues) {
    EXPECT_EQ(FormatEventJson(platform::events::WindowFind(u"CTaskBar", nullptr, 0)),
              R"({"op":"window.find","className":"CTaskBar","windowName":null,"result":0})");
    EXPECT_EQ(FormatEventJson(platform::events::QueueOpen(
                  u"Q", platform::MsgQueueOptions{20, 2, 16, 232, 0}, 5)),
              R"({"op":"queue.open","name":"Q","options":[20,2,16,232,0],"result":5})");
    EXPECT_EQ(FormatEventJson(platform::events::FileFind(u"x", false)),
              R"({"op":"file.find","path":"x","result":false})");
}

TEST(TraceJson, KeepsEveryCharacterOfTheText) {
    // Chinese text as UTF-8, a pair as one four-byte character, control characters escaped,
    // and an unpaired surrogate kept as its escape rather than dropped.
    const std::u16string text = u"退出\"\\\n\t\x01" u"\U0001F600" + std::u16string(1, 0xD800) + u"x";
    EXPECT_EQ(FormatEventJson(platform::events::DebugOutput(text)),
              "{\"op\":\"debug.output\",\"text\":\"\xE9\x80\x80\xE5\x87\xBA\\\"\\\\\\n\\t\\u0001"
              "\xF0\x9F\x98\x80\\ud800x\"}");
}

TEST(HostText, RoundTripsHostBytesAndUnpairedSurrogates) {
    const std::string bytes = "plain \xC3\xA9 \xFF\xFE bad \xE2\x82 cut";
    EXPECT_EQ(platform::Utf16ToUtf8(platform::Utf8ToUtf16(bytes)), bytes);
    const std::u16string lone = std::u16string(u"a") + char16_t(0xDBFF) + u"b" + char16_t(0xDC00);
    EXPECT_EQ(platform::Utf8ToUtf16(platform::Utf16ToUtf8(lone)), lone);
    EXPECT_EQ(platform::Utf8ToUtf16("\xE9\x80\x80\xE5\x87\xBA"), u"退出");
}

// The bytes as C escapes, and the units as U+ numbers, for failure messages.
std::string Shown(std::string_view bytes) {
    std::string out;
    char hex[8];
    for (const unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
    }
    return out;
}
std::string Shown(std::u16string_view units) {
    std::string out;
    char hex[8];
    for (const char16_t u : units) {
        std::snprintf(hex, sizeof hex, " %04X", static_cast<unsigned>(u));
        out += hex;
    }
    return out;
}

std::string Shortest(const std::vector<std::string>& lines) {
    const auto it = std::min_element(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
        return a.size() < b.size();
    });
    return it == lines.end() ? "" : *it;
}

// Every concatenation of up to `most` pieces (the empty one included), given to `check`.
template <typename Piece, typename Check>
void ForEachJoin(const std::vector<Piece>& pieces, std::size_t most, const Piece& sofar,
                 const Check& check) {
    check(sofar);
    if (most == 0) return;
    for (const Piece& p : pieces) ForEachJoin(pieces, most - 1, Piece(sofar) += p, check);
}

// Host bytes whose neighbours matter to how they are read: whole and cut characters, the
// generalised forms of surrogates (D800, DBFF, DC00, the escaped byte 80's own DC80, DFFF),
// bytes that never start a character, and forms that are not UTF-8 (overlong, above U+10FFFF).
// Any byte string must come back from the core's text as it was; a few pieces at a time, in
// every order, is where a character read across two of them would show.
TEST(HostText, GivesBackEveryByteString) {
    const std::vector<std::string> pieces = {
        "a", "\x80", "\xBF", "\xFF", "\xC3", "\xC3\xA9", "\xE2\x82", "\xED",
        "\xED\xA0\x80", "\xED\xAF\xBF", "\xED\xB0\x80", "\xED\xB2\x80", "\xED\xBF\xBF",
        "\xF0\x90\x80\x80", "\xF0\x90", "\xEF\x81\x9C", "\xE0\x80\x80", "\xF4\x90\x80\x80"};
    std::vector<std::string> changed;
    ForEachJoin(pieces, 4, std::string(), [&](const std::string& bytes) {
        const std::string back = platform::Utf16ToUtf8(platform::Utf8ToUtf16(bytes));
        if (back != bytes) changed.push_back(Shown(bytes) + " came back as " + Shown(back));
    });
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            const std::string bytes{static_cast<char>(first), static_cast<char>(second)};
            if (platform::Utf16ToUtf8(platform::Utf8ToUtf16(bytes)) != bytes) {
                changed.push_back(Shown(bytes));
            }
        }
    }
    EXPECT_EQ(changed.size(), 0u) << "the shortest: " << Shortest(changed);
}

// What host bytes are read as: characters for UTF-8, a surrogate for its generalised form unless
// a low surrogate follows it (the two would be one character when written out again), and
// every other byte escaped as U+DC80 + byte.
TEST(HostText, ReadsHostBytesByTheirRule) {
    const struct {
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"\xE9\x80\x80\xE5\x87\xBA", u"退出"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xEF\x81\x9C", u"\uF05C"},
        {"\xED\xA0\x80", {0xD800}},
        {"\xED\xA0\x80x", {0xD800, u'x'}},
        {"\xED\xB0\x80", {0xDC00}},
        {"\xED\xA0\x80\xF0\x9F\x98\x80", {0xD800, 0xD83D, 0xDE00}},
        {"\xED\xAF\xBF\xED\xA0\x80", {0xDBFF, 0xD800}},
        // A high surrogate's form before an escaped byte, or before a low surrogate's form, is
        // escaped itself; so is a run of them before one.
        {"\xED\xA0\x80\x80", {0xDCED, 0xDCA0, 0xDC80, 0xDC80}},
        {"\xED\xA0\x80\xED\xB0\x80", {0xDCED, 0xDCA0, 0xDC80, 0xDC00}},
        {"\xED\xA0\x80\xED\xAF\xBF\xFF",
         {0xDCED, 0xDCA0, 0xDC80, 0xDCED, 0xDCAF, 0xDCBF, 0xDCFF}},
        // Never read as what they would spell: an escaped byte's own form, overlong forms, cut
        // characters and a code point above U+10FFFF.
        {"\xED\xB2\x80", {0xDCED, 0xDCB2, 0xDC80}},
        {"\xC0\xAF", {0xDCC0, 0xDCAF}},
        {"\xE2\x82x", {0xDCE2, 0xDC82, u'x'}},
        {"\xF4\x90\x80\x80", {0xDCF4, 0xDC90, 0xDC80, 0xDC80}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Shown(platform::Utf8ToUtf16(c.bytes)), Shown(c.units)) << Shown(c.bytes);
    }
}

// Text comes back from the host's bytes unit for unit, unpaired surrogates included, as long as
// no two escaped bytes (U+DC80 to U+DCFF outside a pair) stand side by side: only such a run's
// bytes can spell a character together.
TEST(HostText, GivesBackTextWhoseEscapedBytesStandApart) {
    const std::vector<std::u16string> units = {
        u"a", u"\u00E9", u"\u20AC", u"\uF05C", {0xD800}, {0xDBFF}, {0xDC00}, {0xDC7F},
        {0xDD00}, {0xDFFF}, {0xDC80}, {0xDCA9}, {0xDCC3}, {0xDCED}, {0xDCA0}, {0xDCF0}};
    const auto escaped = [](const std::u16string& t, std::size_t i) {
        const bool lowOfAPair = i > 0 && t[i - 1] >= 0xD800 && t[i - 1] <= 0xDBFF;
        return t[i] >= 0xDC80 && t[i] <= 0xDCFF && !lowOfAPair;
    };
    std::vector<std::string> changed;
    ForEachJoin(units, 4, std::u16string(), [&](const std::u16string& text) {
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (escaped(text, i - 1) && escaped(text, i)) return;
        }
        const std::u16string back = platform::Utf8ToUtf16(platform::Utf16ToUtf8(text));
        if (back != text) changed.push_back(Shown(text) + " came back as" + Shown(back));
    });
    EXPECT_EQ(changed.size(), 0u) << "the shortest:" << Shortest(changed);

    // Side by side, escaped bytes that spell UTF-8 are read as what they spell.
    EXPECT_EQ(platform::Utf8ToUtf16(platform::Utf16ToUtf8(std::u16string{0xDCC3, 0xDCA9})),
              u"\u00E9");
    EXPECT_EQ(platform::Utf8ToUtf16(platform::Utf16ToUtf8(std::u16string{0xDCED, 0xDCA0, 0xDC80})),
              (std::u16string{0xD800}));
}

TEST(HostText, WritesTheDevicesUtf16FileForm) {
    EXPECT_EQ(platform::Utf16LeBytes(u"退a"), std::string("\xFF\xFE\x00\x90" "a\x00", 6));
    EXPECT_EQ(platform::Utf16LeBytes(u"a", false), std::string("a\x00", 2));
}

TEST(Seam, RecordsEachCallWhenItHasReturned) {
    platform::FakePlatform fake;
    fake->AddTextFile(u"\\a.ini", u"x");
    EXPECT_EQ(platform::FileFind(u"\\a.ini"), 1);
    EXPECT_EQ(platform::FileFind(u"\\b.ini"), 0);
    EXPECT_EQ(fake.calls, (std::vector<Event>{platform::events::FileFind(u"\\a.ini", true),
                                               platform::events::FileFind(u"\\b.ini", false)}));
}

// A call made while a sent message is handled is nested in the send: recorded first, one
// deeper, and marked so in its JSON line.
TEST(Seam, RecordsHowManyCallsCarryEachCall) {
    platform::FakePlatform fake;
    platform::RecordingSink trace;
    const platform::InForce traced(*fake, &trace);
    const auto procedure = [](platform::WindowHandle, std::uint32_t, std::uint32_t,
                              std::int32_t) -> std::intptr_t {
        platform::DebugOutput(u"inside");
        return 7;
    };
    ASSERT_EQ(platform::WindowRegisterClass({u"Nest", 0, procedure}), 1);
    const platform::WindowHandle w =
        platform::WindowCreate(0, u"Nest", nullptr, 0, 0, 0, 10, 10, 0, 0);
    trace.events.clear();
    trace.depths.clear();
    EXPECT_EQ(platform::MessageSend(w, 0x8001, 0, 0), 7);
    EXPECT_EQ(trace.events, (std::vector<Event>{platform::events::DebugOutput(u"inside"),
                                                platform::events::MessageSend(w, 0x8001, 0, 0, 7)}));
    EXPECT_EQ(trace.depths, (std::vector<unsigned>{1, 0}));
    EXPECT_EQ(FormatEventJson(trace.events[0], trace.depths[0]),
              R"({"op":"debug.output","text":"inside","depth":1})");
    EXPECT_EQ(FormatEventJson(trace.events[1], trace.depths[1]),
              R"({"op":"message.send","hwnd":)" + std::to_string(w) +
                  R"(,"message":32769,"wParam":0,"lParam":0,"result":7})");
}

}  // namespace
