// The settings reader and the launcher's settings on real files through the host backend, and
// the device trace of a whole settings load.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/events.h"
#include "platform/host/host_paths.h"
#include "platform/seam.h"
#include "platform/trace.h"
#include "settings/ini_reader.h"
#include "settings/launch_settings.h"
#include "tests/host/host_test_support.h"

namespace {

namespace fs = host_test::fs;
using platform::Event;
using platform::Utf16FileBytes;
namespace ev = platform::events;

// Takes the vector by value, so the caller's bytes stay as they are. One byte added to whole
// UTF-16 units makes the file's size odd, which leaves half a unit at its end.
std::vector<std::uint8_t> WithByte(std::vector<std::uint8_t> bytes, std::uint8_t last) {
    bytes.push_back(last);
    return bytes;
}

// The two texts differ only in their line ends. MODE is 0 in both because a load that finds no
// MODE reports 2, so a 0 shows that the file was really read.
const std::u16string kCrLf = u"[common]\r\nRUN=Other.exe\r\nMODE=0\r\n";
const std::u16string kLf = u"[common]\nRUN=Other.exe\nMODE=0\n";

// What stands at the settings path.
enum class Shape { File, ReadOnlyFile, Folder, Fifo, Nothing };

// --- The reader on files in a temporary folder ------------------------------------------------

struct FileCase {
    const char* name;
    Shape shape;
    std::vector<std::uint8_t> bytes;
    int exists;            // IniSectionExists for "common"
    int read;              // IniReadString for RUN and IniReadInt for MODE
    std::u16string run;    // when read is 1
    std::int32_t mode;     // when read is 1
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of a dump of the struct's bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// The section check and the reads can disagree: with LF alone, or without write permission, the
// check answers 0 while RUN and MODE are still read. OddSize and ZeroUnit put MODE ahead of RUN so
// that the damage falls inside RUN's value alone. In OddSize the lone last byte 'r' is completed
// by a zero byte and reads as "Other"; in ZeroUnit the value stops at the zero unit, giving "Oth".
const FileCase kFileCases[] = {
    {"CrLf", Shape::File, Utf16FileBytes(kCrLf), 1, 1, u"Other.exe", 0},
    {"LfAlone", Shape::File, Utf16FileBytes(kLf), 0, 1, u"Other.exe", 0},
    {"ReadOnly", Shape::ReadOnlyFile, Utf16FileBytes(kCrLf), 0, 1, u"Other.exe", 0},
    {"OddSize", Shape::File, WithByte(Utf16FileBytes(u"[common]\r\nMODE=0\r\nRUN=Othe"), 'r'), 1,
     1, u"Other", 0},
    {"ZeroUnit", Shape::File,
     Utf16FileBytes(u"[common]\r\nMODE=0\r\nRUN=Oth" + std::u16string(1, u'\0') + u"er.exe\r\n"),
     1, 1, u"Oth", 0},
    {"NoByteOrderMark", Shape::File, Utf16FileBytes(kCrLf, false), 0, 0, u"", 0},
    {"Empty", Shape::File, {}, 0, 0, u"", 0},
    {"Missing", Shape::Nothing, {}, 0, 0, u"", 0},
    {"Folder", Shape::Folder, {}, 0, 0, u"", 0},
    {"Fifo", Shape::Fifo, {}, 0, 0, u"", 0},
};

// The assertions return from this function only, so after a failure here the calling test still
// goes on.
void Make(Shape shape, const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    switch (shape) {
        case Shape::File: host_test::WriteBytes(p, bytes); break;
        case Shape::ReadOnlyFile:
            host_test::WriteBytes(p, bytes);
            // The mode is changed after the write, since a file already at 0444 would refuse an
            // ordinary user's write.
            ASSERT_EQ(::chmod(p.c_str(), 0444), 0);  // chmod a-w
            break;
        case Shape::Folder: fs::create_directory(p); break;
        // Opening a FIFO for reading normally blocks until a writer comes, and none does here;
        // that is why the test asks through WithoutBlocking.
        case Shape::Fifo: ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); break;
        case Shape::Nothing: break;
    }
}

// Members are destroyed in reverse order, so the host goes before the folder it worked in.
class ReadingARealSettingsFile : public ::testing::TestWithParam<FileCase> {
protected:
    host_test::TempFolder folder;
    host_test::InstalledHost host;
};

TEST_P(ReadingARealSettingsFile, AnswersAsOnTheDevice) {
    const FileCase& c = GetParam();
    const fs::path p = folder.Path() / "launch.ini";
    Make(c.shape, p, c.bytes);
    const std::u16string device = host_test::Device(p);
    // Taken before the calls and compared after them, so that a descriptor left open on any path,
    // failed reads included, shows up.
    const std::size_t descriptors = host_test::OpenDescriptors(p);

    // Start values that no case expects from a read: a failed read must leave both outputs exactly
    // as they were.
    std::u16string run = u"untouched";
    std::int32_t mode = 7;
    // A braced list is evaluated from left to right, so the three questions are asked in this
    // order.
    const auto ask = [&] {
        return std::vector<int>{IniSectionExists(u"common", device.c_str()),
                                IniReadString(u"common", u"RUN", &run, device.c_str()),
                                IniReadInt(u"common", u"MODE", &mode, device.c_str())};
    };
    EXPECT_EQ(host_test::WithoutBlocking(p, ask), (std::vector<int>{c.exists, c.read, c.read}));
    EXPECT_EQ(run, c.read == 1 ? c.run : u"untouched");
    EXPECT_EQ(mode, c.read == 1 ? c.mode : 7);
    EXPECT_EQ(host_test::OpenDescriptors(p), descriptors);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadingARealSettingsFile, ::testing::ValuesIn(kFileCases),
                         [](const auto& row) { return std::string(row.param.name); });

// --- A whole load, from the settings file beside this executable ------------------------------

constexpr char16_t kDefaultViewer[] = u"WT6explr.exe";

// The settings file of this test executable is its own path with "ini" for its last three
// characters; it is made for one test and removed after it. ctest runs each test in a process of
// its own, in parallel, and all of them share that one file: each test holds a lock on the
// executable for its whole run.
class LoadingTheSettingsBesideTheExecutable : public ::testing::Test {
protected:
    host_test::TempFolder folder;
    host_test::InstalledHost host;
    fs::path settings;
    std::u16string executable;
    // Stays -1 until the executable is open. TearDown runs even when SetUp fails, and must not
    // close a descriptor it never got.
    int lock = -1;

    void SetUp() override {
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        lock = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(lock, 0);
        // Waits until the test process holding the lock lets go. The settings path is set only
        // afterwards, so if this fails TearDown has no path to remove and cannot delete another
        // test's file.
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        // Exactly three characters are replaced, whether or not a dot precedes them: "host_tests"
        // would give "host_teini".
        settings = self.substr(0, self.size() - 3) + "ini";
        executable = platform::DevicePathFromHost(self);
        ASSERT_LT(executable.size(), 259u) << "the build folder's path is too long";
        // Clears what an aborted earlier run may have left; this is done under the lock, as the
        // file is shared.
        Remove();
    }
    void TearDown() override {
        // The file must go before the lock does, or the next test could have its own new file
        // deleted.
        Remove();
        if (lock >= 0) ::close(lock);
    }

    void Remove() {
        std::error_code ignored;
        fs::remove(settings, ignored);
    }

    std::u16string SettingsDevicePath() const { return host_test::Device(settings); }

    // The default viewer is set before the load because a load that does not take RUN leaves the
    // name as it finds it.
    CLaunchSettings Load() {
        CLaunchSettings loaded;
        loaded.m_viewerName = kDefaultViewer;
        LoadLaunchSettings(&loaded);
        return loaded;
    }
};

// What a load takes from each kind of file; what it cannot use leaves the defaults (the viewer
// named by default, landscape).
struct LoadCase {
    const char* name;
    Shape shape;
    std::vector<std::uint8_t> bytes;
    std::u16string viewer;
    DisplayMode mode;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

const LoadCase kLoadCases[] = {
    {"CrLf", Shape::File, Utf16FileBytes(kCrLf), u"Other.exe", 0},
    // [common] is found only by the reads that take a line feed alone, so RUN is not read.
    {"LfAlone", Shape::File, Utf16FileBytes(kLf), kDefaultViewer, 0},
    // RUN is read only after [common] was found with write access asked for.
    {"ReadOnly", Shape::ReadOnlyFile, Utf16FileBytes(kCrLf), kDefaultViewer, 0},
    {"NoByteOrderMark", Shape::File, Utf16FileBytes(kCrLf, false), kDefaultViewer, 2},
    {"Missing", Shape::Nothing, {}, kDefaultViewer, 2},
};

class LoadingEachFile : public LoadingTheSettingsBesideTheExecutable,
                        public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadingEachFile, TakesWhatTheFileLetsItRead) {
    const LoadCase& c = GetParam();
    Make(c.shape, settings, c.bytes);
    const CLaunchSettings loaded = Load();
    EXPECT_EQ(loaded.m_viewerName, c.viewer);
    EXPECT_EQ(GetLaunchDisplayMode(loaded), c.mode);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadingEachFile, ::testing::ValuesIn(kLoadCases),
                         [](const auto& row) { return std::string(row.param.name); });

std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The handles the host gave, in the order of the opens.
std::vector<platform::Handle> OpenedHandles(const std::vector<std::string>& lines) {
    // Handle values are known only at run time, so they are taken from the trace itself to build
    // the expected events.
    std::vector<platform::Handle> handles;
    const std::string result = "\"result\":";
    for (const std::string& line : lines) {
        if (line.rfind("{\"op\":\"file.open\"", 0) != 0) continue;
        // Searches from the line's end, so the same text earlier in the line, in a path for
        // instance, is not mistaken for the result.
        const std::size_t at = line.rfind(result);
        handles.push_back(static_cast<platform::Handle>(
            std::stoul(line.substr(at + result.size()))));
    }
    return handles;
}

TEST_F(LoadingTheSettingsBesideTheExecutable, TracesTheLoadInItsOrder) {
    const std::vector<std::uint8_t> bytes = Utf16FileBytes(kCrLf);
    host_test::WriteBytes(settings, bytes);
    const fs::path trace = folder.Path() / "trace.jsonl";
    host.TraceTo(trace);
    const CLaunchSettings loaded = Load();
    host.TraceTo({});
    EXPECT_EQ(loaded.m_viewerName, u"Other.exe");

    const std::vector<std::string> lines = Lines(trace);
    const std::vector<platform::Handle> h = OpenedHandles(lines);
    // Six opens: the check for [common], RUN, MODE, and one check for each of the other three
    // sections. It must be fatal, since h is indexed up to 5 below.
    ASSERT_EQ(h.size(), 6u);

    const std::u16string path = SettingsDevicePath();
    const auto size = static_cast<std::uint32_t>(bytes.size());
    std::vector<Event> want{ev::ModuleFileName(260, static_cast<std::uint32_t>(executable.size()),
                                               executable)};
    // One whole read of the file, up to its close.
    const auto load = [&](platform::Handle handle, std::uint32_t access) {
        // The block is four zeroed bytes larger than the file, so the text ends in a zero unit
        // even when its size is odd. For this file, 33 units and a two-byte mark make 68 bytes,
        // and 72 are asked for.
        for (const Event& e :
             {ev::FileFind(path, true),
              ev::FileOpen(path, access, platform::FILE_SHARE_READ, platform::OPEN_EXISTING,
                           platform::FILE_ATTRIBUTE_NORMAL, handle),
              ev::FileSize(handle, size), ev::MemoryAlloc(size + 4, true),
              ev::FileRead(handle, size, true, size), ev::FileClose(handle)}) {
            want.push_back(e);
        }
    };
    // [common] is there; RUN is "Other.exe"; MODE of [common] is "0"; [doc], [ppt] and [xls]
    // are not there.
    load(h[0], platform::GENERIC_READ | platform::GENERIC_WRITE);
    want.push_back(ev::MemoryFree());
    load(h[1], platform::GENERIC_READ);
    // "Other.exe" is 9 units and a terminator, so 10 units of 2 bytes. The two frees are for this
    // value and the file's text.
    for (const Event& e : {ev::MemoryAlloc(10 * 2, true), ev::MemoryFree(), ev::MemoryFree()}) {
        want.push_back(e);
    }
    load(h[2], platform::GENERIC_READ);
    // The value "0" with its terminator takes 2 units, 4 bytes.
    for (const Event& e : {ev::MemoryAlloc(2 * 2, true), ev::MemoryFree(), ev::MemoryFree()}) {
        want.push_back(e);
    }
    for (int i = 3; i < 6; ++i) {
        load(h[i], platform::GENERIC_READ);
        want.push_back(ev::MemoryFree());
    }

    std::vector<std::string> wantLines;
    for (const Event& e : want) wantLines.push_back(platform::FormatEventJson(e));
    // Comparing whole lists makes an extra, missing or reordered event fail as well as a changed
    // one.
    EXPECT_EQ(lines, wantLines);
}

}  // namespace
