// pelmora-trace: its reader against the trace writer, the names it gives, the nesting, and show
// and diff as programs on real traces: of the host program, run here, and of the Windows
// program under Wine (tests/tools/trace/win32_welcome.jsonl, made by make_win32_trace.sh there).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/trace.h"
#include "tests/tools/tool_files.h"
#include "tests/tools/tool_process.h"
#include "tools/trace/trace_diff.h"
#include "tools/trace/trace_names.h"
#include "tools/trace/trace_order.h"
#include "tools/trace/trace_reader.h"
#include "tools/trace/trace_show.h"

namespace {

using pelmora_trace::ParseLine;
using pelmora_trace::ReadTrace;
using platform::Event;
using platform::TraceValue;

// The build must define this macro as a string, and likewise those for the fixture folder, the
// host program and the sample viewer. The tool is started from this path as a separate process, so
// it has to be built before the tests run.
const std::string kTool = PELMORA_TRACE_PROGRAM;
const std::string kWindowsTrace = std::string(PELMORA_TRACE_FIXTURES) + "/win32_welcome.jsonl";

// The line numbers of the show's rows, and each row's text after them.
struct ShownRow {
    std::size_t line;  // 0 for a stand-in
    std::string text;
};
// The number column is as wide everywhere as on the first row, which always has a number.
std::vector<ShownRow> Rows(const std::string& show) {
    std::vector<ShownRow> rows;
    const std::vector<std::string> lines = Lines(show);
    if (lines.empty()) return rows;
    // The inner search finds the first digit of the row's number, the outer one the first
    // character after it that is neither digit nor space, where the text starts. Two spaces part
    // the columns, hence the minus 2: in " 4  carrier" the text starts at index 4, so the column
    // is 2 wide. This holds while the first row is not indented and its text does not begin with a
    // digit.
    const std::size_t width =
        lines[0].find_first_not_of("0123456789 ", lines[0].find_first_not_of(' ')) - 2;
    for (const std::string& l : lines) {
        const std::string number = l.substr(0, width);
        const std::size_t digit = number.find_first_not_of(' ');
        // A blank number column must not reach stoul, which throws when it finds no digits. The
        // min does the same service for substr, which throws when its start lies past the end: a
        // row shorter than the columns gives an empty text instead.
        rows.push_back({digit == std::string::npos ? 0 : std::stoul(number.substr(digit)),
                        l.substr(std::min(l.size(), width + 2))});
    }
    return rows;
}

// One level of nesting is two spaces, so the checks below compare results of this in steps of 2. A
// text without any other character than spaces gives npos.
std::size_t Indent(const std::string& text) { return text.find_first_not_of(' '); }

// The shown text of a trace of one line, without its line-number column.
std::string Shown(const std::string& jsonLine) {
    // Reading and showing happen inside the test's own process here, without starting the tool, so
    // a wrong name is told apart from trouble with files or arguments.
    const std::vector<ShownRow> rows =
        Rows(pelmora_trace::ShowText(ReadTrace(jsonLine + "\n", "t")));
    // An EXPECT, because a fatal ASSERT returns without a value and cannot stand in a function
    // that returns a string. The test therefore goes on, and the next line must not take rows[0]
    // from an empty list.
    EXPECT_EQ(rows.size(), 1u) << jsonLine;
    return rows.empty() ? "" : rows[0].text;
}

// One launch of the host program in a folder of its own with the sample viewer; its trace.
class HostRun {
public:
    // The program, the viewer and the document lie side by side, and the launches name the
    // document without a folder. copy_file throws when a source is missing, so a launch is not
    // tried with half a setup.
    HostRun() {
        std::filesystem::copy_file(PELMORA_EXE, m_folder.Path("pelmora.exe"));
        std::filesystem::copy_file(PELMORA_VIEWER, m_folder.Path("WT6explr.exe"));
        WriteBytes(m_folder.Path("welcome.doc"), "Hello\n");
    }

    // Runs the launcher once more, its trace in the file of that name.
    std::string Trace(const std::string& name = "trace.jsonl") {
        // The launched program learns where to write from PELMORA_TRACE, which it inherits from
        // this process. The variable is taken away again right after the run, so that programs
        // started later do not inherit it. Since the environment belongs to the whole process,
        // launches must not be made from several threads at once. A second launch needs another
        // name if the first trace is still to be read.
        const std::string trace = m_folder.Path(name);
        ::setenv("PELMORA_TRACE", trace.c_str(), 1);
        const ToolRun run = RunTool(m_folder.Path("pelmora.exe"), {"welcome.doc"});
        ::unsetenv("PELMORA_TRACE");
        EXPECT_EQ(run.status, 0) << run.err;
        return trace;
    }

    std::string Path(const std::string& name) const { return m_folder.Path(name); }

private:
    TempFolder m_folder;
};

// --- Reading a line ------------------------------------------------------------------------------

// Text the writer escapes or must keep whole: quotes, backslashes, control characters, a pair
// of surrogates, and surrogates without their partner at the start, middle and end.
TEST(ReadingTheTrace, ReadsBackExactlyWhatTheWriterWrites) {
    const std::u16string texts[] = {
        u"",
        u"\"quoted\" \\work\\build\\pelmora.exe /",
        u"line\nfeed\rreturn\ttab\x01\x1f\x7f",
        u"退出程序? é \U0001D11E",
        std::u16string{0xD800} + u"x" + std::u16string{0xDC00},
        std::u16string{0xDBFF, 0xDBFF, 0xDFFF} + u"a" + std::u16string{0xDFFF, 0xD800},
        // The private characters the reader marks unpaired surrogates with, beside them.
        std::u16string{0xF8FF, 0xE000, 0xF8FF, 0xD800, 0xE7FF, 0xF8FF, 0xF8FF, 0xDFFF},
    };
    for (const std::u16string& text : texts) {
        // One field for each kind of value: text, integer, boolean, null and a list of integers.
        // The integer is the smallest that 64 bits hold. It is written as a subtraction because
        // 9223372036854775808 does not fit a signed literal before the minus is applied.
        const Event event{"debug.output",
                          {{"text", text}, {"n", -9223372036854775807LL - 1}, {"b", true},
                           {"none", nullptr}, {"rect", std::vector<std::int64_t>{0, -1, 480}}}};
        // The two depths take different ways through the format. The reader takes a "depth" of 0
        // for an ordinary field, as the next test shows, so the event read back equals the one
        // written only if the writer leaves the depth out at 0. At 3 it has to be written, and
        // must come back as the nesting and not as a field.
        for (const unsigned depth : {0u, 3u}) {
            const std::string line = platform::FormatEventJson(event, depth);
            std::string error;
            const std::optional<pelmora_trace::Entry> read = ParseLine(line, &error);
            // Fatal, because the lines below dereference the optional, which is undefined when it
            // is empty. The reader's own message is printed to tell why it refused.
            ASSERT_TRUE(read.has_value()) << line << ": " << error;
            EXPECT_EQ(read->event, event) << line;
            EXPECT_EQ(read->depth, depth) << line;
        }
    }
}

TEST(ReadingTheTrace, TakesJsonThatOtherWritersWrite) {
    struct Case {
        const char* line;
        Event event;
        unsigned depth;
    };
    // Field names are byte strings while text values are UTF-16. A name with the lone surrogate
    // U+D800 therefore comes back as the three bytes ED A0 80, the UTF-8 pattern applied to that
    // number. Those bytes are accepted here only as the result of an escape: written raw into a
    // line they are ill-formed, as the next test expects.
    const Case cases[] = {
        {R"( { "op" : "x" , "a" : [ 1 , -2 ] , "b":[] } )",
         {"x", {{"a", std::vector<std::int64_t>{1, -2}}, {"b", std::vector<std::int64_t>{}}}}, 0},
        {R"({"op":"x","t":"\/\b\f\u00e9\u00E9é"})", {"x", {{"t", u"/\b\féé\u00e9"}}}, 0},
        // A pair written as two escapes is one character; a high surrogate before another
        // escape that is no low surrogate stays alone.
        {R"({"op":"x","t":"\ud834\udd1e=𝄞"})", {"x", {{"t", u"\U0001D11E=\U0001D11E"}}}, 0},
        {R"({"op":"x","t":"\ud800\u0041\ud800\ud800"})",
         {"x", {{"t", std::u16string{0xD800, u'A', 0xD800, 0xD800}}}}, 0},
        {R"({"op":"x","t":"\uf8ff\ue000\uF8FF\udfff","\ud800":1})",
         {"x", {{"t", std::u16string{0xF8FF, 0xE000, 0xF8FF, 0xDFFF}}, {"\xED\xA0\x80", 1}}}, 0},
        {R"({"op":"x","max":9223372036854775807,"zero":-0})",
         {"x", {{"max", 9223372036854775807LL}, {"zero", 0}}}, 0},
        // Only a last "depth" of 1 or more is the nesting; anything else is a field.
        {R"({"op":"x","depth":2})", {"x", {}}, 2},
        {R"({"op":"x","depth":1,"a":0})", {"x", {{"depth", 1}, {"a", 0}}}, 0},
        {R"({"op":"x","depth":0})", {"x", {{"depth", 0}}}, 0},
        {R"({"op":"x","depth":"1"})", {"x", {{"depth", u"1"}}}, 0},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<pelmora_trace::Entry> read = ParseLine(c.line, &error);
        ASSERT_TRUE(read.has_value()) << c.line << ": " << error;
        EXPECT_EQ(read->event, c.event) << c.line;
        EXPECT_EQ(read->depth, c.depth) << c.line;
    }
}

// The messages are compared whole, so the wording and the column both belong to what the tool
// promises. A change of the JSON library's wording would show up here as well.
TEST(ReadingTheTrace, RefusesWhatIsNoEventAndSaysWhereItGoesWrong) {
    struct Case {
        std::string line;
        const char* error;
    };
    // Columns count bytes from 1. In {"op":"x","a":1.5} the brace is column 1, "op" 2 to 5, "x" 7
    // to 9, "a" 11 to 13, and the value starts at 15. A value of the wrong kind is reported at its
    // start, a break in the syntax where reading had to stop: in 01 the 0 stands at 15 and is a
    // whole number, so the 1 at 16 is the unexpected one. A depth that is too large is reported at
    // its name, column 11, not at its number.
    const Case cases[] = {
        {"", "unexpected end of input; expected '[', '{', or a literal at column 1"},
        {"[]", "expected '{' at column 1"},
        {"{}", "expected \"op\" at column 2"},
        {R"({"a":1,"op":"x"})", "the first member is not \"op\" at column 2"},
        {R"({"op":1})", "\"op\" is not a string at column 7"},
        {R"({"op":"x","a":1.5})", "only integers are in the trace's vocabulary at column 15"},
        {R"({"op":"x","a":1e3})", "only integers are in the trace's vocabulary at column 15"},
        {R"({"op":"x","a":01})", "unexpected number literal; expected '}' at column 16"},
        {R"({"op":"x","a":-})", "invalid number; expected digit after '-' at column 16"},
        {R"({"op":"x","a":9223372036854775808})", "a number out of range at column 15"},
        {R"({"op":"x","a":-9223372036854775809})", "a number out of range at column 15"},
        {R"({"op":"x","a":{"b":1}})",
         "an object as a value is not in the trace's vocabulary at column 15"},
        {R"({"op":"x","a":[1,"b"]})", "an array holds only integers at column 18"},
        {R"({"op":"x","a":[1,]})", "unexpected ']'; expected '[', '{', or a literal at column 18"},
        {R"({"op":"x","a":tru})", "invalid literal at column 18"},
        {R"({"op":"x","a":"\q"})", "invalid string: forbidden character after backslash at column 17"},
        {R"({"op":"x","a":"\u12"})", "invalid string: '\\u' must be followed by 4 hex digits at column 20"},
        {R"({"op":"x","a":"\ud800\u12"})",
         "invalid string: '\\u' must be followed by 4 hex digits at column 26"},
        {"{\"op\":\"x\",\"a\":\"tab\there\"}",
         "invalid string: control character U+0009 (HT) must be escaped to \\u0009 or \\t at column 19"},
        {"{\"op\":\"x\",\"a\":\"\xC3\x28\"}", "invalid string: ill-formed UTF-8 byte at column 17"},
        {"{\"op\":\"x\",\"a\":\"\xC0\xAF\"}", "invalid string: ill-formed UTF-8 byte at column 16"},  // overlong
        {"{\"op\":\"x\",\"a\":\"\xED\xA0\x80\"}", "invalid string: ill-formed UTF-8 byte at column 17"},  // a surrogate
        {"{\"op\":\"x\",\"a\":\"\xF4\x90\x80\x80\"}", "invalid string: ill-formed UTF-8 byte at column 17"},  // > U+10FFFF
        {"{\"op\":\"x\",\"a\":\"\xE2\x82\"}", "invalid string: ill-formed UTF-8 byte at column 18"},  // cut short
        {R"({"op":"x","a":"open)", "invalid string: missing closing quote at column 20"},
        {R"({"op":"x",})", "unexpected '}'; expected string literal at column 11"},
        {R"({"op":"x" "a":1})", "unexpected string literal; expected '}' at column 11"},
        {R"({"op":"x"}x)", "invalid literal; expected end of input at column 11"},
        {R"({"op":"x"})" "\n" R"({"op":"y"})", "unexpected '{'; expected end of input at column 12"},
        {R"({"op":"x","depth":10001})", "a depth above 10000 at column 11"},
    };
    for (const Case& c : cases) {
        std::string error;
        // The error text is fresh for each case, so a refusal that left no message would fail the
        // comparison instead of passing with the message of the case before.
        EXPECT_FALSE(ParseLine(c.line, &error).has_value()) << c.line;
        EXPECT_EQ(error, c.error) << c.line;
    }
}

// --- Names ---------------------------------------------------------------------------------------

TEST(ShowingACall, NamesTheNumbersADeviceDeveloperKnows) {
    // The expected text has neither line number nor indentation, since Shown cuts off the number
    // column and these lines have no depth.
    struct Case {
        const char* line;
        const char* shown;
    };
    // The numbers are packed as the Windows API packs them. wParam 65637 is 0x10065: the low 16
    // bits are the id 101, the high ones the code 1. lParam 1310730 is 20 * 65536 + 10, so y is 20
    // and x is 10. Colour 16744448 is 0xFF8000 with blue in the high byte, so RGB(0,128,255). Bits
    // without a name stay in the list as hex: flags 6 gives CDS_TEST|0x4. The same field can be
    // named differently per op: 4294967295 is INFINITE as a timeout, WAIT_FAILED as a wait's
    // result and HWND_TOPMOST as insertAfter.
    const Case cases[] = {
        // Display: the query's orientation is a mask, the change's one orientation; the device's
        // DMDO_270 is 4, so 3 is no orientation.
        {R"({"op":"display.change","flags":2,"fields":16777216,"orientation":7,"result":0})",
         "display.change flags=CDS_TEST fields=DM_DISPLAYQUERYORIENTATION "
         "orientation=DMDO_90|DMDO_180|DMDO_270 -> DISP_CHANGE_SUCCESSFUL"},
        {R"({"op":"display.change","flags":0,"fields":8388608,"orientation":4,"result":-2})",
         "display.change flags=0 fields=DM_DISPLAYORIENTATION orientation=DMDO_270 "
         "-> DISP_CHANGE_BADMODE"},
        {R"({"op":"display.change","flags":0,"fields":8388608,"orientation":3,"result":-1})",
         "display.change flags=0 fields=DM_DISPLAYORIENTATION orientation=3 -> DISP_CHANGE_FAILED"},
        {R"({"op":"display.change","flags":6,"fields":8388609,"orientation":2,"result":-5})",
         "display.change flags=CDS_TEST|0x4 fields=DM_ORIENTATION|DM_DISPLAYORIENTATION "
         "orientation=DMDO_180 -> DISP_CHANGE_BADPARAM"},
        // Processes, waits and their errors.
        {R"({"op":"process.create","application":"\\Windows\\v.exe","commandLine":"a b","inheritHandles":false,"flags":131076,"result":0})",
         "process.create application=\"\\\\Windows\\\\v.exe\" commandLine=\"a b\" inheritHandles=false "
         "flags=CREATE_SUSPENDED|INHERIT_CALLER_PRIORITY -> 0"},
        // Quotes and backslashes in text are escaped, so that a quoted value reads one way.
        {R"({"op":"process.create","application":"\\v.exe","commandLine":"\"年度 報告/My Report 報告.pdf\" \\","inheritHandles":false,"flags":0,"result":1})",
         "process.create application=\"\\\\v.exe\" commandLine=\"\\\"年度 報告/My Report 報告.pdf\\\" \\\\\" "
         "inheritHandles=false flags=0 -> 0x1"},
        {R"({"op":"lastError.get","result":2})", "lastError.get -> ERROR_FILE_NOT_FOUND"},
        {R"({"op":"lastError.get","result":193})", "lastError.get -> ERROR_BAD_EXE_FORMAT"},
        {R"({"op":"lastError.get","result":1234})", "lastError.get -> 1234"},
        {R"({"op":"process.wait","handle":5,"timeout":4294967295,"result":0})",
         "process.wait handle=0x5 timeout=INFINITE -> WAIT_OBJECT_0"},
        {R"({"op":"process.wait","handle":5,"timeout":5000,"result":258})",
         "process.wait handle=0x5 timeout=5000 -> WAIT_TIMEOUT"},
        {R"({"op":"process.wait","handle":0,"timeout":0,"result":4294967295})",
         "process.wait handle=0 timeout=0 -> WAIT_FAILED"},
        {R"({"op":"com.init","flags":2})", "com.init flags=COINIT_APARTMENTTHREADED"},
        // Files.
        {R"({"op":"file.open","path":"\\a.ini","access":3221225472,"share":1,"disposition":3,"attributes":128,"result":7})",
         "file.open path=\"\\\\a.ini\" access=GENERIC_READ|GENERIC_WRITE share=FILE_SHARE_READ "
         "disposition=OPEN_EXISTING attributes=FILE_ATTRIBUTE_NORMAL -> 0x7"},
        {R"({"op":"file.open","path":"\\a.ini","access":0,"share":0,"disposition":9,"attributes":0,"result":0})",
         "file.open path=\"\\\\a.ini\" access=0 share=0 disposition=9 attributes=0 -> 0"},
        {R"({"op":"file.read","handle":7,"size":514,"result":1,"count":512})",
         "file.read handle=0x7 size=514 -> 1 count=512"},
        // Windows and messages: the kit's command with its id and code, a registered message,
        // the placements, the show commands.
        {R"({"op":"message.post","hwnd":65554,"message":4293984257,"wParam":65637,"lParam":0,"result":1})",
         "message.post hwnd=0x10012 message=UI_COMMAND_MESSAGE wParam={id=ID_EXIT code=1} "
         "lParam=0 -> 1"},
        {R"({"op":"message.send","hwnd":65554,"message":49153,"wParam":0,"lParam":0,"result":0})",
         "message.send hwnd=0x10012 message=0xC001(registered) wParam=0 lParam=0 -> 0"},
        {R"({"op":"message.post","hwnd":65554,"message":1025,"wParam":0,"lParam":0,"result":1})",
         "message.post hwnd=0x10012 message=WM_USER+0x1 wParam=0 lParam=0 -> 1"},
        {R"({"op":"message.default","hwnd":1,"message":153,"wParam":0,"lParam":-5,"result":0})",
         "message.default hwnd=0x1 message=0x99 wParam=0 lParam=-5 -> 0"},
        {R"({"op":"message.dispatch","hwnd":65554,"message":515,"wParam":1,"lParam":1310730,"result":0})",
         "message.dispatch hwnd=0x10012 message=WM_LBUTTONDBLCLK wParam=1 lParam={x=10 y=20} -> 0"},
        {R"({"op":"message.get","hwnd":0,"message":18,"wParam":1,"lParam":0,"result":0})",
         "message.get hwnd=0 message=WM_QUIT wParam=1 lParam=0 -> 0"},
        {R"({"op":"window.setPos","hwnd":65554,"insertAfter":4294967295,"x":0,"y":0,"width":720,"height":480,"flags":68})",
         "window.setPos hwnd=0x10012 insertAfter=HWND_TOPMOST x=0 y=0 width=720 height=480 "
         "flags=SWP_NOZORDER|SWP_SHOWWINDOW"},
        {R"({"op":"window.show","hwnd":65552,"command":0,"result":1})",
         "window.show hwnd=0x10010 command=SW_HIDE -> 1"},
        {R"({"op":"window.show","hwnd":65552,"command":5,"result":0})",
         "window.show hwnd=0x10010 command=SW_SHOW -> 0"},
        {R"({"op":"window.create","className":"C","x":0,"y":0,"width":1,"height":1,"parent":65554,"id":101,"style":1354760192,"exStyle":8,"result":65556})",
         "window.create className=\"C\" x=0 y=0 width=1 height=1 parent=0x10012 id=101 "
         "style=WS_CHILD|WS_VISIBLE|WS_CAPTION exStyle=WS_EX_TOPMOST -> 0x10014"},
        {R"({"op":"messageBox","owner":65554,"text":"退出程序?","caption":"Exit","style":4,"result":1})",
         "messageBox owner=0x10012 text=\"退出程序?\" caption=\"Exit\" style=MZ_MB_YESNO "
         "-> MZ_ID_YES"},
        {R"({"op":"paint.fill","canvas":9,"rect":[0,0,480,720],"colour":16744448})",
         "paint.fill canvas=0x9 rect=[0,0,480,720] colour=RGB(0,128,255)"},
        // The shell's queue.
        {R"({"op":"queue.open","name":"Q","options":[20,3,16,232,1],"result":4})",
         "queue.open name=\"Q\" options={size=20 flags=MSGQUEUE_NOPRECOMMIT|MSGQUEUE_ALLOW_BROKEN "
         "depth=16 messageSize=232 readAccess=TRUE} -> 0x4"},
        {R"({"op":"queue.open","name":"Q","options":[20,2],"result":0})",
         "queue.open name=\"Q\" options=[20,2] -> 0"},
        {R"({"op":"queue.write","handle":4,"size":232,"code":11,"hwnd":0,"timeout":4294967295,"flags":1,"result":1})",
         "queue.write handle=0x4 size=232 code=ASK_SHELL_APP_LEAVING hwnd=0 timeout=INFINITE "
         "flags=MSGQUEUE_MSGALERT -> 1"},
        {R"({"op":"queue.write","handle":4,"size":4,"code":null,"hwnd":null,"timeout":0,"flags":0,"result":1})",
         "queue.write handle=0x4 size=4 code=null hwnd=null timeout=0 flags=0 -> 1"},
        // What the vocabulary does not know is shown as it is; text that cannot be shown is
        // written as its code.
        {R"({"op":"sensor.read","hwnd":"odd","level":-3,"ok":true,"list":[1,2],"x":null})",
         "sensor.read hwnd=\"odd\" level=-3 ok=true list=[1,2] x=null"},
        {R"({"op":"debug.output","text":"a\nb\u0000\ud800\"\u007f"})",
         "debug.output text=\"a<U+000A>b<U+0000><U+D800>\\\"<U+007F>\""},
        {R"({"op":"debug.output","text":"\ud834\udd1e\udd1e\ud834\u00e9"})",
         "debug.output text=\"𝄞<U+DD1E><U+D834>é\""},
        {R"({"op":"file.close","handle":7,"time":12345})", "file.close handle=0x7 time=12345"},
    };
    // EXPECT keeps the loop going, so one run lists every name that has changed rather than the
    // first alone.
    for (const Case& c : cases) EXPECT_EQ(Shown(c.line), c.shown) << c.line;
}

TEST(ShowingACall, NamesARegisteredMessageByTheNameItWasRegisteredWith) {
    const pelmora_trace::Trace trace = ReadTrace(
        R"({"op":"message.post","hwnd":7,"message":49152,"wParam":0,"lParam":0,"result":1})" "\n"
        R"({"op":"message.register","name":"ShellNotifyMsg/ClickMKey","result":49152})" "\n",
        "t");
    const std::vector<ShownRow> rows = Rows(pelmora_trace::ShowText(trace));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text,
              "message.post hwnd=0x7 message=0xC000(registered \"ShellNotifyMsg/ClickMKey\") "
              "wParam=0 lParam=0 -> 1");
    // The registering call itself shows the number without the name, which already stands in the
    // same row.
    EXPECT_EQ(rows[1].text,
              "message.register name=\"ShellNotifyMsg/ClickMKey\" -> 0xC000(registered)");
}

// --- Nesting -------------------------------------------------------------------------------------

// Each call by its line number and depth: "op@depth". The lines' order and depths are the test.
std::string Trace(const std::vector<std::pair<const char*, unsigned>>& calls) {
    // The calls are given in the order in which they return, which is the order of the file, and
    // their line numbers follow from it counting from 1. Going through the trace writer keeps the
    // depth in the form that real traces have.
    std::string text;
    for (const auto& [op, depth] : calls) {
        text += platform::FormatEventJson(Event{op, {}}, depth) + "\n";
    }
    return text;
}

// A call is written when it returns, so in the file the nested calls stand before the one that
// carried them. Showing has to turn this round without changing the order among calls of one
// carrier.
TEST(ShowingATrace, PutsEachCarrierBeforeTheCallsItCarriedInTheirOrder) {
    struct Case {
        const char* what;
        std::string trace;
        std::vector<std::string> shown;  // line number, then the indented row
    };
    const Case cases[] = {
        {"one level",
         Trace({{"a", 0}, {"n1", 1}, {"n2", 1}, {"carrier", 0}, {"b", 0}}),
         {"1 a", "4 carrier", "2   n1", "3   n2", "5 b"}},
        {"three levels, a deeper call first",
         Trace({{"d3", 3}, {"d2", 2}, {"e2", 2}, {"d1", 1}, {"top", 0}}),
         {"5 top", "4   d1", "2     d2", "1       d3", "3     e2"}},
        // The viewer still runs: its carrier has not returned, its calls are there.
        {"a carrier still running",
         Trace({{"a", 0}, {"n1", 1}, {"m2", 2}, {"n2", 1}, {"p2", 2}}),
         {"1 a", "0 ... still running: the call that carried the calls below has not returned yet",
          "2   n1", "4   n2", "3     m2",
          "0   ... still running: the call that carried the calls below has not returned yet",
          "5     p2"}},
        // A call at depth 2 right before one at depth 0: the call of depth 1 that carried it
        // is not in the trace.
        {"a carrier missing",
         Trace({{"x2", 2}, {"top", 0}}),
         {"2 top", "0   ... not in the trace: the call that carried the calls below",
          "1     x2"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> shown;
        for (const ShownRow& r : Rows(pelmora_trace::ShowText(ReadTrace(c.trace, "t")))) {
            shown.push_back(std::to_string(r.line) + " " + r.text);
        }
        EXPECT_EQ(shown, c.shown) << c.what;
    }
}

// --- show on real traces -------------------------------------------------------------------------

// Every line of the file is shown once; nested calls come indented right after their carrier,
// which the file has after them.
void ExpectEveryLineOnceAndNestedUnderItsCarrier(const std::string& traceFile) {
    const ToolRun run = RunTool(kTool, {"show", traceFile});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<ShownRow> rows = Rows(run.out);
    std::set<std::size_t> lines;
    for (const ShownRow& r : rows) {
        EXPECT_NE(r.line, 0u) << "a complete trace has no stand-ins: " << r.text;
        lines.insert(r.line);
    }
    // Three checks together prove that nothing is lost, doubled or invented: as many rows as the
    // file has lines, as many different numbers as rows, and the highest number equal to the
    // count. With 0 ruled out above, the numbers can then only be 1 to count, once each.
    const std::size_t count = Lines(ReadBytes(traceFile)).size();
    EXPECT_EQ(rows.size(), count);
    EXPECT_EQ(lines.size(), count);
    EXPECT_EQ(*lines.rbegin(), count);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // Only a step to deeper indentation is looked at, that is, a carrier followed by its first
        // nested call. The step must be one level, and the nested call must have the smaller line
        // number because it returned first. A step back may cross several levels at once, so
        // nothing is asked of it.
        if (Indent(rows[i].text) > Indent(rows[i - 1].text)) {
            EXPECT_EQ(Indent(rows[i].text), Indent(rows[i - 1].text) + 2) << rows[i].text;
            EXPECT_LT(rows[i].line, rows[i - 1].line) << rows[i].text;
        }
    }
}

// The row whose text matches, and the rows after it.
std::vector<ShownRow> From(const std::vector<ShownRow>& rows, const std::string& pattern) {
    // regex_match wants the whole text to match, so a pattern for the start of a row has to end in
    // ".*". Leading spaces count too: "  display.change .*" finds a call at depth 1 and passes
    // over the same call at depth 0. The first match wins.
    const std::regex re(pattern);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (std::regex_match(rows[i].text, re)) {
            return {rows.begin() + static_cast<long>(i), rows.end()};
        }
    }
    ADD_FAILURE() << "no row matches " << pattern;
    // The failure is noted but the test goes on. The empty list then stops at the size check in
    // ExpectRows if patterns were asked for.
    return {};
}

// The patterns are matched against the first rows, one to one, and rows after them are left
// unchecked. The fatal size check leaves this helper alone and not the test that called it, so
// later groups of rows are still compared.
void ExpectRows(const std::vector<ShownRow>& rows, const std::vector<std::string>& patterns) {
    ASSERT_GE(rows.size(), patterns.size());
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        EXPECT_TRUE(std::regex_match(rows[i].text, std::regex(patterns[i])))
            << rows[i].text << "\n  does not match\n" << patterns[i];
    }
}

// Handles differ from run to run, so they are matched by form. A zero handle is shown as plain 0
// and does not match, which means that each use of this also asserts that the call got a real
// handle.
const std::string kHex = "0x[0-9A-F]+";

// Follows a launch from start to end in groups of neighbouring rows. Each group finds its own
// beginning with From, so calls between two groups may change without breaking the test, while the
// order inside a group is fixed.
TEST(ShowOnRealTraces, ShowsTheHostProgramsLaunchWithNamesAndNesting) {
    HostRun host;
    const std::string trace = host.Trace();
    ExpectEveryLineOnceAndNestedUnderItsCarrier(trace);
    const std::vector<ShownRow> rows = Rows(RunTool(kTool, {"show", trace}).out);

    // These must be the very first rows of the trace, as no From looks for them: the program
    // registers its message, hides the taskbar and only then registers its window class. The
    // message is 0xC000 because the host hands out that number first.
    ExpectRows(rows, {
        R"(message.register name="ShellNotifyMsg/ClickMKey" -> 0xC000\(registered\))",
        "com.init flags=COINIT_MULTITHREADED",
        "window.find className=\"CTaskBar\" windowName=null -> " + kHex,
        "window.show hwnd=" + kHex + " command=SW_HIDE -> 1",
        "window.registerClass className=\"CPelmoraMainWnd\" style=CS_DBLCLKS -> 1",
    });
    ExpectRows(From(rows, "message.send .* message=WM_INITDIALOG .*"), {
        "message.send hwnd=" + kHex + " message=WM_INITDIALOG wParam=0 lParam=0 -> 1",
        "  window.clientRect hwnd=" + kHex + " -> 1 width=480 height=720",
        "  message.post hwnd=" + kHex +
            " message=UI_COMMAND_MESSAGE wParam=\\{id=ID_LAUNCH code=0\\} lParam=0 -> 1",
        "window.show hwnd=" + kHex + " command=SW_SHOW -> 0",
    });
    // In the queue.write row the window must be a real handle, since kHex does not match 0. When
    // the program leaves, further down, the same field is expected to be 0.
    ExpectRows(From(rows, "queue.open .*"), {
        "queue.open name=\"QueueNameOffAppsAskShellEvent\" options=\\{size=20 "
            "flags=MSGQUEUE_ALLOW_BROKEN depth=16 messageSize=232 readAccess=FALSE\\} -> " + kHex,
        "queue.write handle=" + kHex + " size=232 code=ASK_SHELL_APP_WINDOW hwnd=" + kHex +
            " timeout=0 flags=0 -> 1",
    });
    // The launch, all of it carried by the dispatch of the launch command.
    ExpectRows(From(rows, "message.dispatch .*"), {
        "message.dispatch hwnd=" + kHex +
            " message=UI_COMMAND_MESSAGE wParam=\\{id=ID_LAUNCH code=0\\} lParam=0 -> 0",
        "  commandLine.get -> \"welcome.doc\"",
    });
    // The \1 repeats what the first brackets matched, so insertAfter must be the same handle as
    // hwnd and not just some handle. In the application path the ".*" swallows the temporary
    // folder, which is new for each run. The wait comes right after the start of the viewer, and
    // its row tells that the viewer has ended.
    ExpectRows(From(rows, "  display.change .*"), {
        "  display.change flags=CDS_TEST fields=DM_DISPLAYQUERYORIENTATION orientation=0 -> "
            "DISP_CHANGE_SUCCESSFUL",
        "  window.setPos hwnd=(" + kHex + ") insertAfter=\\1 x=0 y=0 width=720 height=480 flags=0",
        "  display.change flags=0 fields=DM_DISPLAYORIENTATION orientation=DMDO_0 -> "
            "DISP_CHANGE_SUCCESSFUL",
        "  process.create application=\"\\\\.*\\\\WT6explr.exe\" commandLine=\"welcome.doc\" "
            "inheritHandles=false flags=INHERIT_CALLER_PRIORITY -> (" + kHex + ")",
        "  process.wait handle=" + kHex + " timeout=INFINITE -> WAIT_OBJECT_0",
    });
    // What happens once the viewer has gone, in its order: the display is turned back, the taskbar
    // shown, the shell told, and the quit posted. All this is still indented, being carried by the
    // dispatch of the launch command. The get that takes WM_QUIT returns 0, and the window is
    // destroyed after it, with its last two messages nested below.
    ExpectRows(From(rows, "  display.change .* orientation=DMDO_90 .*"), {
        "  display.change flags=0 fields=DM_DISPLAYORIENTATION orientation=DMDO_90 -> "
            "DISP_CHANGE_SUCCESSFUL",
        "  window.find className=\"CTaskBar\" windowName=null -> " + kHex,
        "  window.show hwnd=" + kHex + " command=SW_SHOW -> 0",
        "  queue.write handle=" + kHex + " size=232 code=ASK_SHELL_APP_LEAVING hwnd=0 timeout=0 "
            "flags=0 -> 1",
        "  quit.post code=0",
        "message.get hwnd=0 message=WM_QUIT wParam=0 lParam=0 -> 0",
        "window.destroy hwnd=" + kHex,
        "  message.default hwnd=" + kHex + " message=WM_DESTROY wParam=0 lParam=0 -> 0",
        "  message.default hwnd=" + kHex + " message=WM_NCDESTROY wParam=0 lParam=0 -> 0",
    });
}

TEST(ShowOnRealTraces, ShowsTheWindowsProgramsSystemMessagesUnderTheCallsThatCarriedThem) {
    // The trace is a recorded file, so this test needs no Wine. It goes through the same check as
    // the host's trace, which has fewer levels of nested system messages.
    ExpectEveryLineOnceAndNestedUnderItsCarrier(kWindowsTrace);
    const std::vector<ShownRow> rows = Rows(RunTool(kTool, {"show", kWindowsTrace}).out);
    // Windows sends its own messages while the window is made; their pointers are addresses.
    ExpectRows(From(rows, "window.create .*"), {
        "window.create className=\"CPelmoraMainWnd\" x=0 y=0 width=480 height=720 parent=0 id=0 "
            "style=0 exStyle=0 -> (" + kHex + ")",
        "  message.default hwnd=" + kHex + " message=WM_GETMINMAXINFO wParam=0 lParam=" + kHex +
            " -> 0",
        "  message.default hwnd=" + kHex + " message=WM_NCCREATE wParam=0 lParam=" + kHex + " -> 1",
        "  message.default hwnd=" + kHex + " message=WM_NCCALCSIZE wParam=0 lParam=" + kHex +
            " -> 0",
        "  message.default hwnd=" + kHex + " message=WM_CREATE wParam=0 lParam=" + kHex + " -> 0",
        "window.setStyle hwnd=" + kHex + " style=0 -> WS_CLIPSIBLINGS\\|WS_CAPTION",
        "  message.default hwnd=" + kHex + " message=WM_STYLECHANGING wParam=GWL_STYLE lParam=" +
            kHex + " -> 0",
    });
    // Three levels: the placement of the window sends WM_WINDOWPOSCHANGING, whose default
    // handling sends WM_GETMINMAXINFO.
    ExpectRows(From(rows, "  window.setPos .* width=720 height=480 .*"), {
        "  window.setPos hwnd=" + kHex + " insertAfter=" + kHex +
            " x=0 y=0 width=720 height=480 flags=0",
        "    message.default hwnd=" + kHex + " message=WM_WINDOWPOSCHANGING wParam=0 lParam=" +
            kHex + " -> 0",
        "      message.default hwnd=" + kHex + " message=WM_GETMINMAXINFO wParam=0 lParam=" +
            kHex + " -> 0",
    });
    // The shutdown: showing the taskbar again takes the focus from the launcher's window, and
    // the messages that tells it come under the call that showed the taskbar.
    ExpectRows(From(rows, "  display.change .* orientation=DMDO_90 .*"), {
        "  display.change flags=0 fields=DM_DISPLAYORIENTATION orientation=DMDO_90 -> "
            "DISP_CHANGE_SUCCESSFUL",
        "  window.find className=\"CTaskBar\" windowName=null -> " + kHex,
        "  window.show hwnd=" + kHex + " command=SW_SHOW -> 0",
        "    message.default hwnd=" + kHex + " message=WM_NCACTIVATE wParam=0 lParam=0 -> 1",
        "    message.default hwnd=" + kHex + " message=WM_ACTIVATE wParam=0 lParam=0 -> 0",
    });
    // Looked for anew rather than continued from the rows above, because the messages that Windows
    // sends while the focus changes lie in between and are not listed here one by one.
    ExpectRows(From(rows, "  queue.write .* code=ASK_SHELL_APP_LEAVING .*"), {
        "  queue.write handle=" + kHex + " size=232 code=ASK_SHELL_APP_LEAVING hwnd=0 timeout=0 "
            "flags=0 -> 1",
        "  quit.post code=0",
        "message.get hwnd=0 message=WM_QUIT wParam=0 lParam=0 -> 0",
    });
}

// --- A trace that is still being written, cut off, or broken -------------------------------------

// A viewer that says it has started and then waits until the test opens its pipe.
class HeldViewer {
public:
    // The script tells that it runs and then blocks in opening the pipe for reading, since a pipe
    // opens only when its other end does. The file has to be made executable by hand, as it is
    // written like any data file. The pipe lies in the folder of the HostRun, which must outlive
    // this object.
    explicit HeldViewer(const HostRun& host) : m_fifo(host.Path("release")) {
        EXPECT_EQ(::mkfifo(m_fifo.c_str(), 0600), 0);
        WriteBytes(host.Path("WT6explr.exe"),
                   "#!/bin/sh\necho started\nread line < '" + m_fifo + "'\n");
        ::chmod(host.Path("WT6explr.exe").c_str(), 0700);
    }
    // An ASSERT that fails leaves the test early. Releasing here as well lets the script end in
    // that case too.
    ~HeldViewer() { Release(); }
    // Lets it end; also when it has not started (or has gone).
    void Release() {
        // O_NONBLOCK matters: without it, opening a pipe for writing waits until somebody reads,
        // and the destructor would hang when the script is gone. With it the open fails at once
        // and there is nothing to close. When the script does wait, opening and closing is enough,
        // as its read then meets the end of the file.
        const int fd = ::open(m_fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    // A copy would release the same pipe from its own destructor and could let the viewer go while
    // the test still needs it held.
    HeldViewer(const HeldViewer&) = delete;
    HeldViewer& operator=(const HeldViewer&) = delete;

private:
    std::string m_fifo;
};

TEST(TracesBeingWritten, ShowsTheCallsOfALaunchWhoseViewerStillRuns) {
    HostRun host;
    // The complete trace is made first, with the sample viewer, because the next line takes that
    // viewer away and a script gets its name.
    const std::string complete = host.Trace("complete.jsonl");
    std::filesystem::remove(host.Path("WT6explr.exe"));
    const std::string partial = host.Path("partial.jsonl");
    {
        // The launcher is started and waited for inside this block, so the pipe exists before the
        // launcher can start the script. PELMORA_TRACE is set only around the start, as the child
        // receives its copy of the environment at that moment.
        HeldViewer viewer(host);
        ::setenv("PELMORA_TRACE", partial.c_str(), 1);
        RunningTool launcher(host.Path("pelmora.exe"), {"welcome.doc"});
        ::unsetenv("PELMORA_TRACE");
        ASSERT_EQ(launcher.ReadLine(std::chrono::seconds(10)), "started");
        // A call is traced when it returns, and the viewer may speak before its start has.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The trace file is read again and again until the call that started the viewer is in it.
        // After the deadline the loop simply ends, and the checks below then fail with the rows
        // they found instead of the test hanging.
        while (ReadBytes(partial).find("\"op\":\"process.create\"") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        const ToolRun show = RunTool(kTool, {"show", partial});
        EXPECT_EQ(show.status, 0) << show.err;
        const std::vector<ShownRow> rows = Rows(show.out);
        // The launch command is dispatched and has not returned: its calls up to the start of
        // the viewer are there, under a stand-in.
        ExpectRows(From(rows, "message.get .*"), {
            "message.get hwnd=" + kHex + " message=UI_COMMAND_MESSAGE .*",
            "\\.\\.\\. still running: the call that carried the calls below has not returned yet",
            "  commandLine.get -> \"welcome.doc\"",
        });
        EXPECT_TRUE(std::regex_match(rows.back().text, std::regex("  process.create .*")))
            << rows.back().text;

        // Compared with the whole launch, it differs where the dispatch has not returned.
        const ToolRun diff = RunTool(kTool, {"diff", partial, complete});
        // A diff ends with 1 when the traces differ, whereas 2 would mean that it could not
        // compare them. An unfinished trace is therefore still fit to be compared.
        EXPECT_EQ(diff.status, 1) << diff.err;
        EXPECT_NE(diff.out.find("): A has a call still running where B has a call\n"),
                  std::string::npos)
            << diff.out;
        EXPECT_NE(diff.out.find("\n+ "), std::string::npos) << diff.out;
        EXPECT_NE(diff.out.find("  message.dispatch hwnd="), std::string::npos) << diff.out;

        // Must come before the Wait below: the launcher waits for its viewer without a time limit,
        // so the other order would never end. The script's last command fails at the end of the
        // file, and the launcher is nevertheless expected to return 0.
        viewer.Release();
        EXPECT_EQ(launcher.Wait(), 0);
    }
}

TEST(TracesBeingWritten, ReportACutOffLastLineAsCutOffNotAsAnError) {
    HostRun host;
    const std::string whole = ReadBytes(host.Trace());
    const std::vector<std::string> lines = Lines(whole);
    const std::size_t count = lines.size();
    const std::string lastLine = lines.back();

    // Cut in the middle of the last line: everything before it is shown, the rest is noted.
    const std::string cut = host.Path("cut.jsonl");
    // The 1 takes off the final line feed, the rest half of the last line, rounded down. With a
    // last line of 51 characters 25 go and 26 stay, which is the same count as in the expected
    // text further down, where size - size / 2 is again 26.
    WriteBytes(cut, whole.substr(0, whole.size() - lastLine.size() / 2 - 1));
    const ToolRun show = RunTool(kTool, {"show", cut});
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_EQ(show.err, "");
    // The last call (window.destroy) is cut: the calls it carried are under a stand-in.
    const std::vector<ShownRow> rows = Rows(show.out);
    ASSERT_EQ(rows.size(), count + 1);
    EXPECT_EQ(rows[count - 3].line, 0u);
    EXPECT_TRUE(rows[count - 3].text.starts_with("... still running: "));
    EXPECT_TRUE(std::regex_match(rows[count - 1].text,
                                 std::regex("  message.default hwnd=" + kHex +
                                            " message=WM_NCDESTROY wParam=0 lParam=0 -> 0")))
        << rows[count - 1].text;
    EXPECT_EQ(rows.back().line, count);
    EXPECT_EQ(rows.back().text,
              "(cut off: the trace is still being written or was cut here) " +
                  lastLine.substr(0, lastLine.size() - lastLine.size() / 2));

    // The cut trace is A and the whole one, under the default name that Trace gave it, is B. The
    // report names the missing carrier as the difference and mentions the cut-off line apart from
    // it.
    const ToolRun diff = RunTool(kTool, {"diff", cut, host.Path("trace.jsonl")});
    EXPECT_EQ(diff.status, 1) << diff.err;
    // The nested calls of the cut-off last call are there, their carrier is not.
    EXPECT_NE(diff.out.find(": A has a call still running where B has a call\nA's last line " +
                            std::to_string(count) + " is cut off and not compared\n"),
              std::string::npos)
        << diff.out;

    // A last line whose line feed alone is missing is whole: a call like the others.
    const std::string noLineFeed = host.Path("no-line-feed.jsonl");
    WriteBytes(noLineFeed, whole.substr(0, whole.size() - 1));
    const ToolRun showAll = RunTool(kTool, {"show", noLineFeed});
    EXPECT_EQ(showAll.status, 0) << showAll.err;
    EXPECT_EQ(showAll.out, RunTool(kTool, {"show", host.Path("trace.jsonl")}).out);
    // Status 0 means that the last call took part in the comparison and matched. Had the line
    // counted as cut off, its call would be missing in A and the status would be 1.
    EXPECT_EQ(RunTool(kTool, {"diff", noLineFeed, host.Path("trace.jsonl")}).status, 0);
}

TEST(TracesBeingWritten, ReportABadLineInTheMiddleByItsNumber) {
    HostRun host;
    std::vector<std::string> lines = Lines(ReadBytes(host.Trace()));
    // This line is broken off just like one that is still being written, but more lines follow it,
    // so it counts as an error. It has 45 characters, and the reader expects the next name at
    // column 46.
    lines[4] = R"({"op":"window.show","hwnd":65552,"command":0,)";  // line 5
    lines[9] = "";                                                 // line 10
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    const std::string bad = host.Path("bad.jsonl");
    WriteBytes(bad, text);

    // Bad lines make the status 1, but all rows are still written, so the output remains useful.
    // Both lines are reported, which shows that reading goes on after the first.
    const ToolRun show = RunTool(kTool, {"show", bad});
    EXPECT_EQ(show.status, 1);
    EXPECT_EQ(show.err,
              "pelmora-trace: " + bad + ":5: not a trace event: unexpected end of input; expected string literal at column 46\n" +
                  "pelmora-trace: " + bad + ":10: not a trace event: an empty line\n");
    // Shown where it stands, with every other line.
    const std::vector<ShownRow> rows = Rows(show.out);
    // The empty line takes a row as well, so rows and lines agree in number and a line number in
    // the message can be found again in the output.
    EXPECT_EQ(rows.size(), lines.size());
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(rows[4].line, 5u);
    EXPECT_EQ(rows[4].text, "?? not a trace event (unexpected end of input; expected string literal at column 46): " + lines[4]);

    // A diff cannot say where the calls of a broken trace stand.
    const ToolRun diff = RunTool(kTool, {"diff", host.Path("trace.jsonl"), bad});
    // Unlike show, diff writes nothing to its output and ends with 2, so that a script cannot take
    // a broken trace for one that differs.
    EXPECT_EQ(diff.status, 2);
    EXPECT_EQ(diff.out, "");
    EXPECT_NE(diff.err.find(bad + ":5: not a trace event"), std::string::npos) << diff.err;
}

// --- diff ----------------------------------------------------------------------------------------

TEST(ComparingTraces, RenamesHandlesIgnoresTimesAndFindsTheFirstDifference) {
    const std::string a =
        R"({"op":"message.register","name":"M","result":49152})" "\n"
        R"({"op":"window.create","className":"C","result":100})" "\n"
        R"({"op":"file.open","path":"p","result":100,"time":1})" "\n"
        R"({"op":"message.default","hwnd":200,"message":129,"wParam":0,"lParam":2225912,"result":1,"depth":1})" "\n"
        R"({"op":"window.create","className":"C","result":200})" "\n"
        R"({"op":"message.send","hwnd":100,"message":49152,"wParam":0,"lParam":0,"result":0})" "\n"
        R"({"op":"window.show","hwnd":100,"command":5,"result":0})" "\n"
        R"({"op":"window.show","hwnd":200,"command":5,"result":0})" "\n";
    // The same calls with the other system's numbers: windows 7 and 9, file 7, message 0xC02C,
    // another address, times of its own or none.
    const std::string renamed =
        R"({"op":"message.register","name":"M","result":49196})" "\n"
        R"({"op":"window.create","className":"C","result":7})" "\n"
        R"({"op":"file.open","path":"p","result":7})" "\n"
        R"({"op":"message.default","hwnd":9,"message":129,"wParam":0,"lParam":-1,"result":1,"depth":1})" "\n"
        R"({"op":"window.create","className":"C","result":9})" "\n"
        R"({"op":"message.send","hwnd":7,"message":49196,"wParam":0,"lParam":0,"result":0,"time":5})" "\n"
        R"({"op":"window.show","hwnd":7,"command":5,"result":0})" "\n"
        R"({"op":"window.show","hwnd":9,"command":5,"result":0})" "\n";
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = renamed;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        const char* what;
        std::string b;
        const char* difference;  // null: the traces match
    };
    const Case cases[] = {
        {"renamed", renamed, nullptr},
        {"two windows crossed",
         replaced(R"("hwnd":7,"command")", R"("hwnd":9,"command")"),
         "first difference at call 7 (A line 7, B line 7): hwnd: A's 0x64 has stood for B's 0x7 "
         "so far, but B has 0x9 here"},
        {"two windows made one",
         replaced(R"("result":9})", R"("result":7})"),
         "first difference at call 4 (A line 5, B line 5): result: B's 0x7 has stood for A's 0x64 "
         "so far, but A has 0xC8 here"},
        {"no window where A has one",
         replaced(R"("hwnd":9,"command")", R"("hwnd":0,"command")"),
         "first difference at call 8 (A line 8, B line 8): hwnd: A has 0xC8, B has 0"},
        {"another registered message",
         replaced(R"("message":49196)", R"("message":49197)"),
         "first difference at call 6 (A line 6, B line 6): message: A's 0xC000(registered \"M\") "
         "has stood for B's 0xC02C(registered) so far, but B has 0xC02D(registered) here"},
        {"no address where A has one",
         replaced(R"("lParam":-1)", R"("lParam":0)"),
         "first difference at call 5 (A line 4, B line 4): lParam: A has 0x21F6F8, B has 0 (an "
         "address in one, none in the other)"},
        {"a value of its own",
         replaced(R"("command":5,"result":0})", R"("command":0,"result":0})"),
         "first difference at call 7 (A line 7, B line 7): command: A has SW_SHOW, B has SW_HIDE"},
        {"another op",
         replaced("window.show", "window.bringToTop"),
         "first difference at call 7 (A line 7, B line 7): A calls window.show where B calls "
         "window.bringToTop"},
        {"other fields",
         replaced(R"("path":"p",)", ""),
         "first difference at call 3 (A line 3, B line 3): the fields of file.open differ: A has "
         "path, result; B has result"},
        {"B ends early",
         renamed.substr(0, renamed.rfind(R"({"op":"window.show")")),
         "first difference at call 8 (A line 8, B its end): B ends here, A goes on"},
        {"a nested call less",
         replaced(renamed.substr(renamed.find(R"({"op":"message.default")"),
                                 renamed.find(R"({"op":"window.create","className":"C","result":9})") -
                                     renamed.find(R"({"op":"message.default")")),
                  ""),
         "first difference at call 5 (A line 4, B line 5): A has a nested call here (depth 1) "
         "where B goes on at depth 0: window.create carries more calls in A"},
        {"a nested call more",
         replaced(R"({"op":"window.show","hwnd":7)",
                  R"({"op":"message.default","hwnd":7,"message":3,"wParam":0,"lParam":0,"result":0,"depth":1})"
                  "\n" R"({"op":"window.show","hwnd":7)"),
         "first difference at call 8 (A line 8, B line 7): B has a nested call here (depth 1) "
         "where A goes on at depth 0: window.show carries more calls in B"},
    };
    for (const Case& c : cases) {
        const pelmora_trace::DiffResult result =
            pelmora_trace::Diff(ReadTrace(a, "a"), ReadTrace(c.b, "b"), 3);
        EXPECT_EQ(result.same, c.difference == nullptr) << c.what << "\n" << result.report;
        // The first two lines of a report name the traces, so the verdict is at index 2, whether
        // they match or not. The check for three lines is fatal to keep that index in range.
        const std::vector<std::string> report = Lines(result.report);
        ASSERT_GE(report.size(), 3u) << c.what;
        const std::string match = "the traces match: 8 calls alike (handles renamed, times ignored)";
        EXPECT_EQ(report[2], c.difference != nullptr ? c.difference : match) << c.what;
    }
}

TEST(ComparingTraces, ShowsTheCallsBeforeTheDifferenceAsMuchAsAsked) {
    HostRun host;
    const std::string a = host.Trace();
    std::vector<std::string> lines = Lines(ReadBytes(a));
    // Line 4 hides the taskbar: another show command is a difference at call 4.
    ASSERT_NE(lines[3].find(R"("command":0)"), std::string::npos) << lines[3];
    // The 11 is the length of "command":0 with its quotes. The digit alone changes, so the line
    // remains a valid event and differs in one field only. 9 is SW_RESTORE.
    lines[3].replace(lines[3].find(R"("command":0)"), 11, R"("command":9)");
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    const std::string b = host.Path("b.jsonl");
    WriteBytes(b, text);

    // The expected reports are built from the rows of show, so diff has to word a call as show
    // does. At the start of this trace the rows, the calls and the lines have the same numbers,
    // which is why one index serves for all three.
    const std::vector<ShownRow> shownA = Rows(RunTool(kTool, {"show", a}).out);
    // The contexts cover none, fewer than there are, exactly the three calls before the
    // difference, and more than exist.
    for (const unsigned context : {0u, 2u, 3u, 10u}) {
        const ToolRun diff = RunTool(kTool, {"diff", "--context", std::to_string(context), a, b});
        EXPECT_EQ(diff.status, 1) << diff.err;
        std::vector<std::string> expected = {
            "A: " + a,
            "B: " + b,
            "first difference at call 4 (A line 4, B line 4): command: A has SW_HIDE, B has "
            "SW_RESTORE",
            "    A   B",
        };
        // Gives the calls to show before call 4. A context of 2 starts at index 1 and lists calls
        // 2 and 3, while 3 and 10 both start at 0. The test for context < 3 is needed because 3 -
        // 10 in unsigned numbers would wrap to a huge start.
        for (std::size_t i = context < 3 ? 3 - context : 0; i < 3; ++i) {
            const std::string n = std::to_string(i + 1);
            expected.push_back("    " + n + "   " + n + "  " + shownA[i].text);
        }
        // A's line number stands in the left column and B's in the right one. A row from one trace
        // leaves the other column blank, so the sign and the column tell the same.
        expected.push_back("-   4      " + shownA[3].text);
        std::string shownB = shownA[3].text;
        shownB.replace(shownB.find("SW_HIDE"), 7, "SW_RESTORE");
        expected.push_back("+       4  " + shownB);
        EXPECT_EQ(Lines(diff.out), expected) << "context " << context;
    }
}

TEST(ComparingTraces, TwoLaunchesOfTheHostProgramMatch) {
    HostRun host;
    const std::string first = host.Trace("first.jsonl");
    const std::string second = host.Trace("second.jsonl");
    // Both launches are made in one folder, so paths are the same in both traces and only what the
    // comparison is meant to forgive, such as handles and times, may differ.
    const ToolRun diff = RunTool(kTool, {"diff", first, second});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
    EXPECT_EQ(Lines(diff.out).back(),
              "the traces match: " + std::to_string(Lines(ReadBytes(first)).size()) +
                  " calls alike (handles renamed, times ignored)");
}

// The host program and the Windows program launch alike, with other handles and another
// registered number, until Windows sends the window its own messages while it is made.
TEST(ComparingTraces, TheHostAndTheWindowsProgramDifferWhereWindowsSendsItsOwnMessages) {
    HostRun host;
    const std::string hostTrace = host.Trace();
    const ToolRun diff = RunTool(kTool, {"diff", hostTrace, kWindowsTrace});
    EXPECT_EQ(diff.status, 1) << diff.err;
    const std::vector<std::string> report = Lines(diff.out);
    // Two names, the verdict, the column heads, three calls before the difference by default, and
    // one row from each trace make nine. Fatal, because the checks below go up to index 8.
    ASSERT_EQ(report.size(), 9u) << diff.out;
    EXPECT_EQ(report[2],
              "first difference at call 7 (A line 7, B line 6): B has a nested call here (depth 1) "
              "where A goes on at depth 0: window.create carries more calls in B");
    EXPECT_TRUE(std::regex_match(report[4], std::regex("    4   4  window.show hwnd=" + kHex +
                                                       " command=SW_HIDE -> 1")));
    EXPECT_TRUE(std::regex_match(report[6], std::regex("    6  10  window.create .*")));
    EXPECT_TRUE(std::regex_match(report[7], std::regex("-   7      window.setStyle .*")));
    EXPECT_TRUE(std::regex_match(
        report[8], std::regex("\\+       6    message.default hwnd=" + kHex +
                              " message=WM_GETMINMAXINFO wParam=0 lParam=" + kHex + " -> 0")));

    // Compared with itself the recorded trace must match to its end, which takes the comparison
    // through the nested system messages where the run above stopped at the first.
    const ToolRun same = RunTool(kTool, {"diff", kWindowsTrace, kWindowsTrace});
    EXPECT_EQ(same.status, 0) << same.out;
}

// --- The command line ----------------------------------------------------------------------------

TEST(PelmoraTraceCommandLine, HelpsTellsItsVersionOrSaysInOneLineWhatIsWrong) {
    TempFolder folder;
    const std::string trace = folder.Path("t.jsonl");
    WriteBytes(trace, "{\"op\":\"com.init\",\"flags\":0}\n");
    // The help, also after a command, where --help is no file's name.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"show", "--help"}, {"diff", "-h"}}) {
        const ToolRun help = RunTool(kTool, args);
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_TRUE(help.out.starts_with("usage: pelmora-trace show FILE\n"
                                         "       pelmora-trace diff [--context N] A B\n"))
            << help.out;
    }
    // The form of the version is checked, not its number, so that a new release does not break the
    // test.
    const ToolRun version = RunTool(kTool, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("pelmora-trace [0-9]+(\\.[0-9]+)*\n")))
        << version.out;

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string more = " (pelmora-trace --help tells more)\n";
    // The words are judged before the files are opened, as far as a case can show it: "diff" with
    // two dashes is refused without reading standard input. An option takes the argument after it
    // whatever it is, so the path behind --context is reported as a bad number. The last three
    // cases have correct arguments and fail on the file, so their message is the system's own,
    // without the hint at --help.
    const Case cases[] = {
        {{}, "show or diff?" + more},
        {{"print", trace}, "unknown command 'print'" + more},
        {{"show"}, "show takes one file" + more},
        {{"show", trace, trace}, "show takes one file" + more},
        {{"show", "--follow"}, "unknown argument '--follow'" + more},
        {{"diff", trace}, "diff takes two files" + more},
        {{"diff", "--context", trace, trace}, "'" + trace + "' is no number of calls" + more},
        {{"diff", trace, trace, "-C"}, "-C wants a number" + more},
        {{"diff", "--follow", trace, trace}, "unknown argument '--follow'" + more},
        {{"diff", "-", "-"}, "only one of the two may be standard input" + more},
        {{"show", folder.Path("absent.jsonl")},
         folder.Path("absent.jsonl") + ": No such file or directory\n"},
        {{"diff", trace, folder.Path("absent.jsonl")},
         folder.Path("absent.jsonl") + ": No such file or directory\n"},
        {{"show", folder.Path("")}, folder.Path("") + ": Is a directory\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(kTool, c.args);
        // 2 is the status for a call that could not do its work, which keeps it apart from the 1
        // of a diff that found a difference. The output must stay empty, with the message on the
        // error output alone.
        EXPECT_EQ(run.status, 2) << c.err;
        EXPECT_EQ(run.out, "") << c.err;
        EXPECT_EQ(run.err, "pelmora-trace: " + c.err);
    }
}

// Output on a full disk: each command says so and fails, whether the traces matched or not.
TEST(PelmoraTraceCommandLine, FailsWhenItsOutputCannotBeWritten) {
    ToolStart start;
    // On Linux each write to this device fails as on a full disk, without needing one. Both
    // commands would end with 0 on this trace if the output could be written, so the 2 can only
    // come from the failed write.
    start.output = "/dev/full";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"show", kWindowsTrace}, {"diff", kWindowsTrace, kWindowsTrace}}) {
        const ToolRun run = RunTool(kTool, args, start);
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_EQ(run.err, "pelmora-trace: cannot write the output: No space left on device\n");
    }
}

}  // namespace
