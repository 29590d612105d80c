// Bad input, end to end: the built program, installed in a folder of its own with recording
// viewers beside it, run on hostile settings files, settings paths, document names and viewers.
// Whatever it is given, the launch goes on with what the settings reader accepts, the viewer
// starts (and receives the document byte for byte) or the launcher says in one line why it
// could not and the shutdown follows at once, and the program ends without hanging or crashing,
// with status 0 when the viewer ran and 1 when none could be started; in the sanitizer build
// also without a leak or an error report.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "tests/support/file_bytes.h"
#include "tests/support/run_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Which of the two viewers beside the program recorded a start.
enum class Started { None, DefaultViewer, OtherViewer };

void PrintTo(Started s, std::ostream* os) {
    *os << (s == Started::None ? "no viewer" : s == Started::DefaultViewer ? "WT6explr.exe" : "Other.exe");
}

const char* const kDefaultViewer = "WT6explr.exe";
const char* const kOtherViewer = "Other.exe";
const std::string kDocument = "report.doc";

std::string Utf16File(const std::u16string& text, bool byteOrderMark = true) {
    return platform::Utf16LeBytes(text, byteOrderMark);
}

// The settings every rejected file would have meant: Other.exe in landscape.
const std::u16string kNamesOther = u"[common]\r\nRUN=Other.exe\r\nMODE=2\r\n";

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// What a case puts into the program's folder (settings file, viewers) before the run.
using Prepare = std::function<void(const fs::path& folder)>;

Prepare Settings(std::string bytes) {
    return [bytes = std::move(bytes)](const fs::path& folder) {
        WriteFile(folder / "pelmora.ini", bytes);
    };
}

// For the large files: made only by the case that needs them, not by every test process.
Prepare SettingsMadeBy(std::function<std::string()> make) {
    return [make = std::move(make)](const fs::path& folder) {
        WriteFile(folder / "pelmora.ini", make());
    };
}

// A settings file of about `bytes` bytes: well-formed sections, then [common] naming Other.exe.
std::string LargeSettings(std::size_t bytes) {
    std::u16string text;
    text.reserve(bytes / 2);
    const std::u16string block = u"[section]\r\nKEY=a value of some length, 文档\r\n";
    while ((text.size() + block.size() + kNamesOther.size()) * 2 + 2 <= bytes) text += block;
    return Utf16File(text + kNamesOther);
}

std::string ManySections(int count) {
    std::u16string text;
    for (int i = 0; i < count; ++i) {
        for (const char c : "[s" + std::to_string(i) + "]\r\nMODE=1\r\n") text.push_back(char16_t(c));
    }
    return Utf16File(text + kNamesOther);
}

struct Case {
    const char* name;
    Prepare prepare;
    Started started;
    // The program's arguments after its name; each reaches the viewer as it is.
    std::vector<std::string> arguments = {kDocument};
    // Why a settings file that is there cannot be read, said once on standard error.
    const char* unreadable = nullptr;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Runs the program with a time limit; its wait status, or -1 when it had to be killed.
int RunWithTimeLimit(const fs::path& program, const std::vector<std::string>& arguments,
                     const fs::path& folder, std::chrono::seconds limit) {
    std::vector<std::string> texts = {program.string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = {"PELMORA_TRACE=" + (folder / "trace.jsonl").string()};
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind("PELMORA_TRACE=", 0) != 0) environment.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Started in its own folder, so that anything a shell made of the document would land there;
    // its standard error goes to the file "stderr" there.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const std::string errors = (folder / "stderr").string();
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return -2;

    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

// The arguments a recording viewer received, argv[0] left out; empty when it never ran.
std::vector<std::string> RecordedArguments(const fs::path& record) {
    std::vector<std::string> arguments;
    const std::string bytes = pelmora_test::ReadAll(record);
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
        arguments.push_back(bytes.substr(start, end - start));
    }
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

std::vector<std::string> TraceLines(const fs::path& trace) {
    std::vector<std::string> lines;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The index of the first event from `from` on with the op (and holding `field`), or npos.
std::size_t FindEvent(const std::vector<std::string>& lines, std::size_t from, const std::string& op,
                      const std::string& field = "") {
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (lines[i].rfind("{\"op\":\"" + op + "\"", 0) == 0 &&
            (field.empty() || lines[i].find(field) != std::string::npos)) {
            return i;
        }
    }
    return std::string::npos;
}

class RunningOnBadInput : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (const std::string why = pelmora_test::MakeRunFolder(&folder_); !why.empty()) {
            GTEST_SKIP() << why;
        }
        // Copies, not links: the program finds its settings file beside its real path.
        fs::copy_file(PELMORA_EXE, folder_ / "pelmora.exe");
        fs::copy_file(VIEWER_EXITS, folder_ / kDefaultViewer);
        fs::copy_file(VIEWER_EXITS, folder_ / kOtherViewer);
    }
    void TearDown() override {
        if (folder_.empty()) return;
        // An unreadable file or folder must not stop the clean-up.
        for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
            if (!entry.is_symlink()) {
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
            }
        }
        fs::remove_all(folder_);
    }

    fs::path folder_;
};

TEST_P(RunningOnBadInput, LaunchesWhatTheReaderAcceptsOrSaysWhyNot) {
    const Case& c = GetParam();
    c.prepare(folder_);

    const int status =
        RunWithTimeLimit(folder_ / "pelmora.exe", c.arguments, folder_, std::chrono::seconds(120));
    ASSERT_NE(status, -1) << "the program hung and was killed";
    ASSERT_NE(status, -2) << "the program could not be started";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    const int exitCode = c.started != Started::None ? 0 : 1;
    EXPECT_EQ(WEXITSTATUS(status), exitCode);

    const fs::path defaultRecord = folder_ / (std::string(kDefaultViewer) + ".argv");
    const fs::path otherRecord = folder_ / (std::string(kOtherViewer) + ".argv");
    const Started started = fs::exists(otherRecord)     ? Started::OtherViewer
                            : fs::exists(defaultRecord) ? Started::DefaultViewer
                                                        : Started::None;
    EXPECT_EQ(started, c.started);
    EXPECT_FALSE(fs::exists(defaultRecord) && fs::exists(otherRecord));
    if (started != Started::None) {
        EXPECT_EQ(RecordedArguments(started == Started::OtherViewer ? otherRecord : defaultRecord),
                  c.arguments);
    }
    // Nothing on standard error when the viewer ran, unless the settings file is there and could
    // not be read; otherwise one line naming the viewer.
    const std::string errors = pelmora_test::ReadAll(folder_ / "stderr");
    if (c.started != Started::None) {
        EXPECT_EQ(errors, c.unreadable == nullptr
                              ? ""
                              : "pelmora: cannot read the settings file " +
                                    (folder_ / "pelmora.ini").string() + ": " + c.unreadable + "\n");
    } else {
        EXPECT_EQ(errors.rfind("pelmora: cannot start the viewer ", 0), 0u) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }

    // The trace: one start of the viewer, a wait exactly when it started, then the shutdown in
    // its order (the taskbar shown, the leaving record, the quit message).
    const std::vector<std::string> trace = TraceLines(folder_ / "trace.jsonl");
    const std::size_t create = FindEvent(trace, 0, "process.create");
    ASSERT_NE(create, std::string::npos) << "no start of a viewer was attempted";
    EXPECT_EQ(FindEvent(trace, create + 1, "process.create"), std::string::npos);
    EXPECT_EQ(FindEvent(trace, create, "process.wait") != std::string::npos,
              c.started != Started::None);
    const std::size_t shown = FindEvent(trace, create, "window.show", "\"command\":5");
    const std::size_t left = FindEvent(trace, shown, "queue.write", "\"code\":11");
    const std::size_t quit =
        FindEvent(trace, left, "quit.post", "\"code\":" + std::to_string(exitCode));
    EXPECT_NE(shown, std::string::npos) << "the taskbar was not shown again";
    EXPECT_NE(left, std::string::npos) << "no leaving record after the taskbar was shown";
    EXPECT_NE(quit, std::string::npos) << "no quit message after the leaving record";

    // Nothing the document says was ever run by a shell.
    EXPECT_FALSE(fs::exists(folder_ / "pwned"));
}

// A document name that a shell would split, expand, redirect and run.
const std::string kHostileDocument =
    "my \"quoted\" 'file' back\\slash\\\\ trailing\\ new\nline\ttab 文档 ünïcödé "
    "$(touch pwned) `touch pwned` ; touch pwned | touch pwned && touch pwned > out < in "
    "* ? ~ $HOME %PATH% ^ ! #.doc";

const Case kCases[] = {
    // Settings files the reader rejects in whole or in part.
    {"NoSettingsFile", [](const fs::path&) {}, Started::DefaultViewer},
    {"EmptyFile", Settings(""), Started::DefaultViewer},
    {"OneByte", Settings("\xFF"), Started::DefaultViewer},
    {"WithoutByteOrderMark", Settings(Utf16File(kNamesOther, false)), Started::DefaultViewer},
    {"BigEndian",
     Settings([] {
         std::string bytes = "\xFE\xFF";
         for (const char16_t u : kNamesOther) {
             bytes.push_back(static_cast<char>(u >> 8));
             bytes.push_back(static_cast<char>(u & 0xFF));
         }
         return bytes;
     }()),
     Started::DefaultViewer},
    // A zero unit ends the text: RUN's value ends there, the later header is never seen.
    {"ZeroUnit",
     Settings(Utf16File(u"[common]\r\nRUN=Other.exe") + std::string(2, '\0') +
              Utf16File(u"junk\r\n[common]\r\nRUN=WT6explr.exe\r\n", false)),
     Started::OtherViewer},
    // The odd last byte is a unit of its own, the last letter of the name.
    {"OddSize", Settings(Utf16File(u"[common]\r\nRUN=Other.ex") + "e"), Started::OtherViewer},
    {"SixtyFourMiB", SettingsMadeBy([] { return LargeSettings(std::size_t{64} << 20); }),
     Started::OtherViewer},
    {"HundredThousandSections", SettingsMadeBy([] { return ManySections(100000); }),
     Started::OtherViewer},
    // A viewer path far beyond any path limit: the start fails and the shutdown follows.
    {"OneMiBViewerName", SettingsMadeBy([] {
         return Utf16File(u"[common]\r\nRUN=" + std::u16string(std::size_t{1} << 20, u'a') + u"\r\n");
     }),
     Started::None},
    {"UnpairedSurrogatesInTheViewerName",
     Settings(Utf16File(u"[common]\r\nRUN=\xD800Other\xDC00.exe\r\n")), Started::None},
    {"UnpairedSurrogatesElsewhere",
     Settings(Utf16File(u"[s\xDC00]\r\nK\xD800=\xD800\r\n" + kNamesOther + u"X=\xDBFF")),
     Started::OtherViewer},
    // What stands where the settings file should be is no settings file.
    {"FolderAsSettingsFile",
     [](const fs::path& folder) { fs::create_directory(folder / "pelmora.ini"); },
     Started::DefaultViewer, {kDocument}, "it is a folder"},
    {"FifoAsSettingsFile",
     [](const fs::path& folder) { ASSERT_EQ(mkfifo((folder / "pelmora.ini").c_str(), 0644), 0); },
     Started::DefaultViewer, {kDocument}, "it is not a regular file"},
    {"DanglingLink",
     [](const fs::path& folder) {
         fs::create_symlink(folder / "missing.ini", folder / "pelmora.ini");
     },
     Started::DefaultViewer},
    {"UnreadableFile",
     [](const fs::path& folder) {
         WriteFile(folder / "pelmora.ini", Utf16File(kNamesOther));
         fs::permissions(folder / "pelmora.ini", fs::perms::none);
     },
     Started::DefaultViewer, {kDocument}, "it has no read permission"},
    // Refused for writing, so the section check finds nothing and RUN is never read.
    {"ReadOnlyFile",
     [](const fs::path& folder) {
         WriteFile(folder / "pelmora.ini", Utf16File(kNamesOther));
         fs::permissions(folder / "pelmora.ini", fs::perms::owner_read | fs::perms::group_read |
                                                     fs::perms::others_read);
     },
     Started::DefaultViewer},
    // Document names.
    {"HostileDocumentName", [](const fs::path&) {}, Started::DefaultViewer, {kHostileDocument}},
    {"SeveralArguments", [](const fs::path&) {}, Started::DefaultViewer,
     {"first one", "", "\"", "\\", "last\\\""}},
    {"NoDocument", [](const fs::path&) {}, Started::DefaultViewer, {}},
    {"EmptyDocument", [](const fs::path&) {}, Started::DefaultViewer, {""}},
    // Viewers that end badly or cannot start.
    {"ViewerKilledBySignal",
     [](const fs::path& folder) {
         fs::copy_file(VIEWER_KILLED, folder / kDefaultViewer, fs::copy_options::overwrite_existing);
     },
     Started::DefaultViewer},
    {"ViewerFails",
     [](const fs::path& folder) {
         fs::copy_file(VIEWER_FAILS, folder / kDefaultViewer, fs::copy_options::overwrite_existing);
     },
     Started::DefaultViewer},
    {"ViewerNotExecutable",
     [](const fs::path& folder) {
         fs::permissions(folder / kDefaultViewer, fs::perms::owner_read | fs::perms::owner_write);
     },
     Started::None},
    {"ViewerMissing", [](const fs::path& folder) { fs::remove(folder / kDefaultViewer); },
     Started::None},
    // An empty RUN leaves the folder alone as the viewer's path.
    {"EmptyViewerName", Settings(Utf16File(u"[common]\r\nRUN=\r\n")), Started::None},
};

INSTANTIATE_TEST_SUITE_P(Cases, RunningOnBadInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
