// The device command line on the host: arguments joined by the Windows quoting rules and split
// back to exactly the same arguments, and known command lines split as device programs split
// them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/common/device_command_line.h"
#include "platform/text.h"

namespace {

using Arguments = std::vector<std::u16string>;

struct RoundTrip {
    const char* name;
    Arguments arguments;
};
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class JoiningAndSplittingArguments : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(JoiningAndSplittingArguments, GivesBackExactlyTheArgumentsJoined) {
    const Arguments& arguments = GetParam().arguments;
    const std::u16string line = platform::BuildCommandLine(arguments);
    EXPECT_EQ(platform::SplitCommandLine(line), arguments)
        << "command line: " << platform::Utf16ToUtf8(line);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, JoiningAndSplittingArguments,
    ::testing::Values(
        RoundTrip{"None", {}},
        RoundTrip{"Plain", {u"report.doc", u"\\Apps\\Docs\\a.xls"}},
        RoundTrip{"Spaces", {u"My Report.doc", u" leading", u"trailing ", u"   "}},
        RoundTrip{"Empty", {u""}},
        RoundTrip{"EmptyAmongOthers", {u"", u"x", u"", u""}},
        RoundTrip{"Quotes", {u"\"", u"say \"hi\"", u"a\"b", u"\"\"", u"\"\"\""}},
        RoundTrip{"BackslashesBeforeQuotes", {u"a\\\"b", u"a\\\\\"b", u"\\\"", u"\\\\\\\" x"}},
        RoundTrip{"BackslashesAtTheEnd", {u"\\", u"\\\\", u"dir\\", u"My Docs\\", u"C:\\a b\\\\"}},
        RoundTrip{"BackslashesElsewhere", {u"\\\\server\\share", u"a\\b c\\\\d"}},
        RoundTrip{"Tabs", {u"a\tb", u"\t", u"\t\"\t"}},
        RoundTrip{"Newlines", {u"line 1\nline 2", u"\n", u"\r\n"}},
        RoundTrip{"NonAscii", {u"报告.doc", u"Résumé final", u"\U0001F600", u"退出 \"x\""}},
        RoundTrip{"ShellMetacharacters",
                  {u"$(rm -rf ~)", u"`id`", u"a;b", u"a | b", u"a&b", u">out", u"<in",
                   u"$HOME", u"*", u"'single'", u"#", u"!!", u"%PATH%", u"^"}}),
    [](const ::testing::TestParamInfo<RoundTrip>& row) { return std::string(row.param.name); });

struct Split {
    const char* name;
    std::u16string line;
    Arguments want;
};
void PrintTo(const Split& c, std::ostream* os) { *os << c.name; }

class SplittingACommandLine : public ::testing::TestWithParam<Split> {};

TEST_P(SplittingACommandLine, FollowsTheQuotingRules) {
    EXPECT_EQ(platform::SplitCommandLine(GetParam().line), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SplittingACommandLine,
    ::testing::Values(
        Split{"Empty", u"", {}},
        Split{"OnlyWhiteSpace", u"  \t ", {}},
        Split{"SpacesAndTabsSeparate", u"  a  b\tc\t", {u"a", u"b", u"c"}},
        Split{"NewlineDoesNotSeparate", u"a\nb", {u"a\nb"}},
        Split{"QuotesGroup", u"\"My Report.doc\" x", {u"My Report.doc", u"x"}},
        Split{"QuotesInsideAnArgument", u"a\"b c\"d", {u"ab cd"}},
        Split{"EmptyQuotes", u"\"\" \"\"", {u"", u""}},
        Split{"UnterminatedQuote", u"\"a b", {u"a b"}},
        Split{"BackslashesWithoutQuoteAreLiteral", u"\\Apps\\\\x\\", {u"\\Apps\\\\x\\"}},
        Split{"EvenBackslashesThenQuoteToggles", u"a\\\\\"b c\" d", {u"a\\b c", u"d"}},
        Split{"OddBackslashesThenQuoteIsLiteral", u"a\\\\\\\"b c", {u"a\\\"b", u"c"}},
        Split{"DoubledQuoteInsideQuotes", u"\"a\"\"b\" c", {u"a\"b", u"c"}},
        Split{"DoubledQuoteAtTheEndOfQuotes", u"\"a\"\"\"", {u"a\""}},
        Split{"DoubledQuoteOutsideQuotesIsEmpty", u"x\"\"y", {u"xy"}}),
    [](const ::testing::TestParamInfo<Split>& row) { return std::string(row.param.name); });

TEST(BuildingACommandLine, QuotesOnlyWhatMustBeQuoted) {
    EXPECT_EQ(platform::BuildCommandLine({u"\\Apps\\a.doc", u"x\\"}), u"\\Apps\\a.doc x\\");
    EXPECT_EQ(platform::BuildCommandLine({u"My Report.doc"}), u"\"My Report.doc\"");
    EXPECT_EQ(platform::BuildCommandLine({u"", u"a"}), u"\"\" a");
    EXPECT_EQ(platform::BuildCommandLine({u"a\\\"b"}), u"\"a\\\\\\\"b\"");
    EXPECT_EQ(platform::BuildCommandLine({u"My Docs\\"}), u"\"My Docs\\\\\"");
    EXPECT_EQ(platform::BuildCommandLine({u"a\tb"}), u"\"a\tb\"");
}

}  // namespace
