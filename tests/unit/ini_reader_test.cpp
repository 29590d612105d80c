// The settings reader on the recording fake: the header, body, key and value rules, the integer
// conversion, and the calls it makes on every path.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <functional>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/fake/fake_backend.h"
#include "platform/seam.h"
#include "settings/ini_reader.h"

namespace {

using platform::Event;
using platform::FakeBackend;
using platform::Handle;
namespace ev = platform::events;

constexpr char16_t kPath[] = u"\\Apps\\launch.ini";
constexpr std::uint32_t kReadWrite = platform::GENERIC_READ | platform::GENERIC_WRITE;

std::string Name(const char* name) { return name; }

// --- Header, body, key and value rules --------------------------------------------------------

// One file, asked with both header rules: IniSectionExists for "common" and IniReadString for
// "RUN" in "common".
struct TextCase {
    const char* name;
    std::u16string text;
    int exists;
    int read;
    std::u16string value;  // when read is 1
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

std::u16string WithZero(const std::u16string& before, const std::u16string& after) {
    return before + std::u16string(1, u'\0') + after;
}

const TextCase kTextCases[] = {
    {"CrLfLineEnds", u"[common]\r\nRUN=Viewer.exe\r\nMODE=0\r\n", 1, 1, u"Viewer.exe"},
    {"LfLineEnds", u"[common]\nRUN=Viewer.exe\nMODE=0\n", 0, 1, u"Viewer.exe"},
    {"LfLineEndsHeaderEndsTheText", u"[doc]\nMODE=0\n[common]", 1, 0, u""},
    {"HeaderAloneIsTheText", u"[common]", 1, 0, u""},
    {"HeaderThenLoneCarriageReturn", u"[common]\rRUN=a.exe\n", 1, 0, u""},
    {"HeaderThenCarriageReturnAtTheEnd", u"[common]\r", 1, 0, u""},
    {"OnlyTheByteOrderMark", u"", 0, 0, u""},
    {"SpaceInsideTheBrackets", u"[ common]\r\nRUN=a.exe\r\n", 0, 0, u""},
    {"SpaceBeforeTheClosingBracket", u"[common ]\r\nRUN=a.exe\r\n", 0, 0, u""},
    {"SpaceAfterTheClosingBracket", u"[common] \r\nRUN=a.exe\r\n", 0, 0, u""},
    {"TextBeforeTheOpeningBracket", u"x[common]\r\nRUN=a.exe\r\n", 0, 0, u""},
    {"HeaderInsideALine", u"[x]\r\nX=[common]\r\nRUN=a.exe\r\n", 0, 0, u""},
    {"NameAtTheStartOfTheText", u"common]\r\nRUN=a.exe\r\n", 0, 0, u""},
    {"LongerNameInBrackets", u"[commons]\r\nRUN=a.exe\r\n", 0, 0, u""},
    {"CaseOfTheSectionCounts", u"[Common]\r\nRUN=a.exe\r\n", 0, 0, u""},
    {"CaseOfTheKeyCounts", u"[common]\r\nrun=a.exe\r\n", 1, 0, u""},
    {"NameInAnEarlierValue", u"[x]\r\nX=common\r\nY=[common]\r\n[common]\r\nRUN=b.exe\r\n", 1, 1,
     u"b.exe"},
    {"OnlyTheFirstHeaderCounts", u"[common]\r\nMODE=0\r\n[common]\r\nRUN=b.exe\r\n", 1, 0, u""},
    {"KeyOfAnEarlierSection", u"[doc]\r\nRUN=d.exe\r\n[common]\r\nRUN=c.exe\r\n", 1, 1, u"c.exe"},
    {"KeyOfALaterSection", u"[common]\r\nMODE=0\r\n[doc]\r\nRUN=d.exe\r\n", 1, 0, u""},
    {"BracketAfterALineFeedEndsTheBody", u"[common]\r\n[no header\r\nRUN=a.exe\r\n", 1, 0, u""},
    {"BracketInsideALineDoesNot", u"[common]\r\nX=[y]\r\nRUN=a.exe\r\n", 1, 1, u"a.exe"},
    {"SpaceBeforeTheEqualsSign", u"[common]\r\nRUN =a.exe\r\nRUN=b.exe\r\n", 1, 1, u"b.exe"},
    {"LongerKey", u"[common]\r\nRUNNER=a.exe\r\nRUN=b.exe\r\n", 1, 1, u"b.exe"},
    {"TailOfALongerKey", u"[common]\r\nXRUN=a.exe\r\nRUN=b.exe\r\n", 1, 1, u"a.exe"},
    {"KeyBehindASemicolon", u"[common]\r\n;RUN=a.exe\r\nRUN=b.exe\r\n", 1, 1, u"a.exe"},
    {"KeyInsideAnotherValue", u"[common]\r\nOTHER=RUN=a.exe\r\nRUN=b.exe\r\n", 1, 1, u"a.exe"},
    {"KeyEndsTheText", u"[common]\r\nRUN", 1, 0, u""},
    {"EmptyValue", u"[common]\r\nRUN=\r\nMODE=0\r\n", 1, 1, u""},
    {"EmptyValueEndsTheText", u"[common]\r\nRUN=", 1, 1, u""},
    {"TwoCarriageReturns", u"[common]\r\nRUN=a\r\r\n", 1, 1, u"a\r"},
    {"LastLineWithoutLineEnd", u"[common]\r\nRUN=a", 1, 1, u"a"},
    {"LastLineEndsInALoneCarriageReturn", u"[common]\r\nRUN=a\r", 1, 1, u"a\r"},
    {"SpacesQuotesAndEqualsSignsBelong", u"[common]\r\nRUN= \"a=b\" \r\n", 1, 1, u" \"a=b\" "},
    {"FolderInTheValue", u"[common]\r\nRUN=Sub\\Viewer.exe\r\n", 1, 1, u"Sub\\Viewer.exe"},
    {"NonAsciiValue", u"[common]\r\nRUN=查看器.exe\r\n", 1, 1, u"查看器.exe"},
    {"ZeroUnitHidesTheRest", WithZero(u"[common]\r\nMODE=0\r\n", u"RUN=a.exe\r\n"), 1, 0, u""},
    {"ZeroUnitEndsTheValue", WithZero(u"[common]\r\nRUN=ab", u"cd\r\n"), 1, 1, u"ab"},
    {"ZeroUnitHidesTheHeader", WithZero(u"[doc]\r\n", u"[common]\r\nRUN=a.exe\r\n"), 0, 0, u""},
};

class ReadingASettingsText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ReadingASettingsText, FindsTheSectionAndValueByTheRules) {
    const TextCase& c = GetParam();
    platform::FakePlatform fake;
    fake->AddTextFile(kPath, c.text);

    EXPECT_EQ(IniSectionExists(u"common", kPath), c.exists);
    std::u16string value = u"untouched";
    EXPECT_EQ(IniReadString(u"common", u"RUN", &value, kPath), c.read);
    EXPECT_EQ(value, c.read == 1 ? c.value : u"untouched");
    EXPECT_EQ(fake->LiveAllocations(), 0u);
    EXPECT_EQ(fake->OpenFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadingASettingsText, ::testing::ValuesIn(kTextCases),
                         [](const auto& row) { return Name(row.param.name); });

// --- Files that are no settings file, and shapes of the last bytes ----------------------------

struct BytesCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int read;
    std::u16string value;
};

void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::uint8_t> Bytes(std::vector<std::uint8_t> head, const std::string& ascii) {
    head.insert(head.end(), ascii.begin(), ascii.end());
    return head;
}

std::vector<std::uint8_t> Utf16(const std::u16string& text, std::vector<std::uint8_t> tail = {}) {
    std::vector<std::uint8_t> bytes = platform::Utf16FileBytes(text);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

std::vector<std::uint8_t> Utf16BigEndian(const std::u16string& text) {
    std::vector<std::uint8_t> bytes = {0xFE, 0xFF};
    for (const char16_t u : text) {
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
    }
    return bytes;
}

std::vector<std::uint8_t> WithSecondByte(std::vector<std::uint8_t> bytes, std::uint8_t second) {
    bytes[1] = second;
    return bytes;
}

const std::u16string kSettings = u"[common]\r\nRUN=ab\r\nMODE=0\r\n";

const BytesCase kBytesCases[] = {
    {"Empty", {}, 0, u""},
    {"OneByte", {0xFF}, 0, u""},
    {"ByteOrderMarkAlone", {0xFF, 0xFE}, 0, u""},
    {"NoByteOrderMark", platform::Utf16FileBytes(kSettings, false), 0, u""},
    {"Utf8", Bytes({}, "[common]\r\nRUN=ab\r\nMODE=0\r\n"), 0, u""},
    {"Utf8WithItsMark", Bytes({0xEF, 0xBB, 0xBF}, "[common]\r\nRUN=ab\r\nMODE=0\r\n"), 0, u""},
    {"BigEndian", Utf16BigEndian(kSettings), 0, u""},
    {"HalfTheMark", WithSecondByte(Utf16(kSettings), 0xFF), 0, u""},
    {"OddLastByteIsAUnit", Utf16(u"[common]\r\nMODE=0\r\nRUN=a", {'b'}), 1, u"ab"},
    {"OddSizeAfterTheMark", {0xFF, 0xFE, '['}, 0, u""},
    {"ZeroUnitRightAfterTheMark", Utf16(std::u16string(1, u'\0') + kSettings), 0, u""},
};

class RejectingAFile : public ::testing::TestWithParam<BytesCase> {};

TEST_P(RejectingAFile, ReadsOnlyUtf16LittleEndianWithItsMark) {
    const BytesCase& c = GetParam();
    platform::FakePlatform fake;
    fake->files[kPath].bytes = c.bytes;

    std::u16string value = u"untouched";
    EXPECT_EQ(IniReadString(u"common", u"RUN", &value, kPath), c.read);
    EXPECT_EQ(value, c.read == 1 ? c.value : u"untouched");
    std::int32_t number = 7;
    EXPECT_EQ(IniReadInt(u"common", u"MODE", &number, kPath), c.read);
    EXPECT_EQ(number, c.read == 1 ? 0 : 7);
    EXPECT_EQ(IniSectionExists(u"common", kPath), c.read);
    EXPECT_EQ(fake->LiveAllocations(), 0u);
    EXPECT_EQ(fake->OpenFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RejectingAFile, ::testing::ValuesIn(kBytesCases),
                         [](const auto& row) { return Name(row.param.name); });

// --- The integer conversion -------------------------------------------------------------------

struct IntCase {
    const char* name;
    std::u16string value;
    std::int32_t want;
};

void PrintTo(const IntCase& c, std::ostream* os) { *os << c.name; }

const IntCase kIntCases[] = {
    {"Digit", u"2", 2},
    {"LeadingSpaces", u"   2", 2},
    // Every white-space unit a value can hold (a line feed ends it) is skipped, the carriage
    // return that only a line end would otherwise remove included.
    {"LeadingTabsFeedsAndCarriageReturn", u"\t\v\f\r2", 2},
    {"PlusSign", u"+2", 2},
    {"DigitsThenLetters", u"2abc", 2},
    {"DigitsThenSpaceAndDigits", u"12 34", 12},
    {"Minus", u"-1", -1},
    {"LeadingZeros", u"007", 7},
    {"TrailingCarriageReturn", u"3\r", 3},
    {"NoDigits", u"abc", 0},
    {"Empty", u"", 0},
    {"SignAlone", u"-", 0},
    {"SpaceAfterTheSign", u"- 2", 0},
    {"TwoSigns", u"+-2", 0},
    {"Hexadecimal", u"0x10", 0},
    {"Largest", u"2147483647", 2147483647},
    {"JustAboveTheLargest", u"2147483648", 2147483647},
    {"ElevenNines", u"99999999999", 2147483647},
    {"FarBeyondTheRange", u"123456789012345678901234567890", 2147483647},
    {"Smallest", u"-2147483648", INT32_MIN},
    {"JustBelowTheSmallest", u"-2147483649", INT32_MIN},
    {"ElevenNinesNegative", u"-99999999999", INT32_MIN},
};

class ConvertingAnInteger : public ::testing::TestWithParam<IntCase> {};

TEST_P(ConvertingAnInteger, ReadsASignedDecimalSaturated) {
    const IntCase& c = GetParam();
    platform::FakePlatform fake;
    fake->AddTextFile(kPath, u"[common]\r\nMODE=" + c.value + u"\nRUN=x\r\n");

    std::int32_t number = 12345;
    EXPECT_EQ(IniReadInt(u"common", u"MODE", &number, kPath), 1);
    EXPECT_EQ(number, c.want);
    EXPECT_EQ(fake->LiveAllocations(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvertingAnInteger, ::testing::ValuesIn(kIntCases),
                         [](const auto& row) { return Name(row.param.name); });

TEST(ReadingAnInteger, LeavesTheNumberAloneWhenThereIsNoValue) {
    platform::FakePlatform fake;
    fake->AddTextFile(kPath, u"[common]\r\nRUN=a.exe\r\n");
    std::int32_t number = 7;
    EXPECT_EQ(IniReadInt(u"common", u"MODE", &number, kPath), 0);
    EXPECT_EQ(IniReadInt(u"doc", u"RUN", &number, kPath), 0);
    EXPECT_EQ(number, 7);
}

// --- The calls on every path ------------------------------------------------------------------

class CheckingArguments : public ::testing::Test {
protected:
    platform::FakePlatform fake;
    void SetUp() override { fake->AddTextFile(kPath, u"[common]\r\nRUN=a.exe\r\n"); }
};

TEST_F(CheckingArguments, AnEmptyOrMissingNameTouchesNoFile) {
    std::u16string value = u"untouched";
    std::int32_t number = 7;
    EXPECT_EQ(IniSectionExists(u"", kPath), 0);
    EXPECT_EQ(IniSectionExists(nullptr, kPath), 0);
    EXPECT_EQ(IniSectionExists(u"common", nullptr), 0);
    EXPECT_EQ(IniReadString(u"common", u"", &value, kPath), 0);
    EXPECT_EQ(IniReadString(u"", u"RUN", &value, kPath), 0);
    EXPECT_EQ(IniReadString(u"common", nullptr, &value, kPath), 0);
    EXPECT_EQ(IniReadString(u"common", u"RUN", nullptr, kPath), 0);
    EXPECT_EQ(IniReadString(u"common", u"RUN", &value, nullptr), 0);
    EXPECT_EQ(IniReadInt(u"common", u"", &number, kPath), 0);
    EXPECT_EQ(IniReadInt(u"", u"RUN", &number, kPath), 0);
    EXPECT_EQ(IniReadInt(u"common", u"RUN", nullptr, kPath), 0);
    EXPECT_EQ(value, u"untouched");
    EXPECT_EQ(number, 7);
    EXPECT_EQ(fake.calls, std::vector<Event>{});
}

// One path through a call: how the file is scripted, which operation runs, what it returns and
// the calls it makes, given the handle of the open and the file's size.
enum class Operation { SectionExists, ReadString, ReadInt };

struct PathCase {
    const char* name;
    std::function<void(FakeBackend&)> script;
    Operation operation;
    int result;
    std::function<std::vector<Event>(Handle, std::int64_t)> calls;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

const std::u16string kOneEntry = u"[common]\r\nRUN=a.exe\r\n";  // 44 bytes with the mark
constexpr std::uint32_t kValueBytes = 6 * 2;                  // "a.exe" and its zero

void OneEntry(FakeBackend& f) { f.AddTextFile(kPath, kOneEntry); }

// The calls of a whole load up to the close.
std::vector<Event> Load(Handle h, std::int64_t n, std::uint32_t access) {
    const auto size = static_cast<std::uint32_t>(n);
    return {ev::FileFind(kPath, true),
            ev::FileOpen(kPath, access, platform::FILE_SHARE_READ, platform::OPEN_EXISTING,
                         platform::FILE_ATTRIBUTE_NORMAL, h),
            ev::FileSize(h, n),
            ev::MemoryAlloc(size + 4, true),
            ev::FileRead(h, size, true, size),
            ev::FileClose(h)};
}

std::vector<Event> Then(std::vector<Event> first, const std::vector<Event>& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

Event Open(std::uint32_t access, Handle result) {
    return ev::FileOpen(kPath, access, platform::FILE_SHARE_READ, platform::OPEN_EXISTING,
                        platform::FILE_ATTRIBUTE_NORMAL, result);
}

const PathCase kPathCases[] = {
    {"SectionFound", OneEntry, Operation::SectionExists, 1,
     [](Handle h, std::int64_t n) { return Then(Load(h, n, kReadWrite), {ev::MemoryFree()}); }},
    {"ValueFound", OneEntry, Operation::ReadString, 1,
     [](Handle h, std::int64_t n) {
         return Then(Load(h, n, platform::GENERIC_READ),
                     {ev::MemoryAlloc(kValueBytes, true), ev::MemoryFree(), ev::MemoryFree()});
     }},
    {"IntegerReadThroughTheString", OneEntry, Operation::ReadInt, 1,
     [](Handle h, std::int64_t n) {
         return Then(Load(h, n, platform::GENERIC_READ),
                     {ev::MemoryAlloc(kValueBytes, true), ev::MemoryFree(), ev::MemoryFree()});
     }},
    {"NoSuchSection",
     [](FakeBackend& f) { f.AddTextFile(kPath, u"[doc]\r\nRUN=a.exe\r\n"); },
     Operation::ReadString, 0,
     [](Handle h, std::int64_t n) {
         return Then(Load(h, n, platform::GENERIC_READ), {ev::MemoryFree()});
     }},
    {"NoByteOrderMarkClosesFirst",
     [](FakeBackend& f) { f.files[kPath].bytes = platform::Utf16FileBytes(kOneEntry, false); },
     Operation::ReadString, 0,
     [](Handle h, std::int64_t n) {
         return Then(Load(h, n, platform::GENERIC_READ), {ev::MemoryFree()});
     }},
    {"MissingFile", [](FakeBackend&) {}, Operation::ReadString, 0,
     [](Handle, std::int64_t) { return std::vector<Event>{ev::FileFind(kPath, false)}; }},
    {"FolderAtThePath", [](FakeBackend& f) { f.folders.insert(kPath); }, Operation::ReadString, 0,
     [](Handle, std::int64_t) {
         return std::vector<Event>{ev::FileFind(kPath, true), Open(platform::GENERIC_READ, 0)};
     }},
    {"ReadOnlyRefusesTheSection",
     [](FakeBackend& f) { f.AddTextFile(kPath, kOneEntry).readOnly = true; },
     Operation::SectionExists, 0,
     [](Handle, std::int64_t) {
         return std::vector<Event>{ev::FileFind(kPath, true), Open(kReadWrite, 0)};
     }},
    {"ReadOnlyStillReadsTheValue",
     [](FakeBackend& f) { f.AddTextFile(kPath, kOneEntry).readOnly = true; },
     Operation::ReadString, 1,
     [](Handle h, std::int64_t n) {
         return Then(Load(h, n, platform::GENERIC_READ),
                     {ev::MemoryAlloc(kValueBytes, true), ev::MemoryFree(), ev::MemoryFree()});
     }},
    {"SizeFails", [](FakeBackend& f) { f.AddTextFile(kPath, kOneEntry).failSize = true; },
     Operation::SectionExists, 0,
     [](Handle h, std::int64_t) {
         return std::vector<Event>{ev::FileFind(kPath, true), Open(kReadWrite, h),
                                   ev::FileSize(h, -1), ev::FileClose(h)};
     }},
    {"SizeBelowTwo", [](FakeBackend& f) { f.files[kPath].bytes = {0xFF}; },
     Operation::SectionExists, 0,
     [](Handle h, std::int64_t) {
         return std::vector<Event>{ev::FileFind(kPath, true), Open(kReadWrite, h),
                                   ev::FileSize(h, 1), ev::FileClose(h)};
     }},
    {"BufferCannotBeHad",
     [](FakeBackend& f) {
         OneEntry(f);
         f.failingAllocs.insert(1);
     },
     Operation::SectionExists, 0,
     [](Handle h, std::int64_t n) {
         return std::vector<Event>{ev::FileFind(kPath, true), Open(kReadWrite, h),
                                   ev::FileSize(h, n),
                                   ev::MemoryAlloc(static_cast<std::uint64_t>(n) + 4, false),
                                   ev::FileClose(h)};
     }},
    {"ReadFails", [](FakeBackend& f) { f.AddTextFile(kPath, kOneEntry).failRead = true; },
     Operation::ReadString, 0,
     [](Handle h, std::int64_t n) {
         const auto size = static_cast<std::uint32_t>(n);
         return std::vector<Event>{ev::FileFind(kPath, true),
                                   Open(platform::GENERIC_READ, h),
                                   ev::FileSize(h, n),
                                   ev::MemoryAlloc(size + 4, true),
                                   ev::FileRead(h, size, false, 0),
                                   ev::FileClose(h),
                                   ev::MemoryFree()};
     }},
    {"ShortReadIsNotAFailure",
     [](FakeBackend& f) { f.AddTextFile(kPath, kOneEntry).shortRead = 24; },
     Operation::ReadString, 0,
     [](Handle h, std::int64_t n) {
         const auto size = static_cast<std::uint32_t>(n);
         return std::vector<Event>{ev::FileFind(kPath, true),
                                   Open(platform::GENERIC_READ, h),
                                   ev::FileSize(h, n),
                                   ev::MemoryAlloc(size + 4, true),
                                   ev::FileRead(h, size, true, 24),
                                   ev::FileClose(h),
                                   ev::MemoryFree()};
     }},
    {"ValueCannotBeHad",
     [](FakeBackend& f) {
         OneEntry(f);
         f.failingAllocs.insert(2);
     },
     Operation::ReadString, 0,
     [](Handle h, std::int64_t n) {
         return Then(Load(h, n, platform::GENERIC_READ),
                     {ev::MemoryAlloc(kValueBytes, false), ev::MemoryFree()});
     }},
    {"ValueCannotBeHadForTheInteger",
     [](FakeBackend& f) {
         OneEntry(f);
         f.failingAllocs.insert(2);
     },
     Operation::ReadInt, 0,
     [](Handle h, std::int64_t n) {
         return Then(Load(h, n, platform::GENERIC_READ),
                     {ev::MemoryAlloc(kValueBytes, false), ev::MemoryFree()});
     }},
};

class FollowingAPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(FollowingAPath, ClosesAndFreesWhateverHappens) {
    const PathCase& c = GetParam();
    platform::FakePlatform fake;
    c.script(*fake);

    std::u16string value = u"untouched";
    std::int32_t number = 7;
    int result = -1;
    switch (c.operation) {
        case Operation::SectionExists: result = IniSectionExists(u"common", kPath); break;
        case Operation::ReadString: result = IniReadString(u"common", u"RUN", &value, kPath); break;
        case Operation::ReadInt: result = IniReadInt(u"common", u"RUN", &number, kPath); break;
    }
    EXPECT_EQ(result, c.result);
    if (c.result == 0) {
        EXPECT_EQ(value, u"untouched");
        EXPECT_EQ(number, 7);
    }

    // The handle is the fake's; the size is the file's as scripted.
    Handle handle = 0;
    for (const Event& e : fake.calls) {
        if (e.op == "file.open") handle = static_cast<Handle>(e.Field("result").number);
    }
    const auto size = static_cast<std::int64_t>(fake->files[kPath].bytes.size());
    EXPECT_EQ(fake.calls, c.calls(handle, size));
    EXPECT_EQ(fake->LiveAllocations(), 0u);
    EXPECT_EQ(fake->OpenFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FollowingAPath, ::testing::ValuesIn(kPathCases),
                         [](const auto& row) { return Name(row.param.name); });

TEST(ReadingAgain, SeesTheFileAsItIsNow) {
    platform::FakePlatform fake;
    fake->AddTextFile(kPath, u"[common]\r\nRUN=a.exe\r\n");
    std::u16string value;
    EXPECT_EQ(IniReadString(u"common", u"RUN", &value, kPath), 1);
    EXPECT_EQ(value, u"a.exe");
    fake->AddTextFile(kPath, u"[common]\r\nRUN=b.exe\r\n");
    EXPECT_EQ(IniReadString(u"common", u"RUN", &value, kPath), 1);
    EXPECT_EQ(value, u"b.exe");
}

}  // namespace
