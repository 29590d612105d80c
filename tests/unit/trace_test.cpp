// The device trace's events and their JSON form, and the text conversion behind it.
#include <gtest/gtest.h>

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
