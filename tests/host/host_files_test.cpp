// The host's file services and the executable's path on this machine's real file system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/host/host_paths.h"
#include "platform/seam.h"
#include "tests/host/host_test_support.h"

namespace {

using host_test::Device;
using host_test::fs::path;
using platform::Handle;

// --- The path mapping -------------------------------------------------------------------------

struct MappingCase {
    const char* name;
    std::string host;
    std::u16string device;
};

void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }

const MappingCase kMappingCases[] = {
    {"Absolute", "/opt/pelmora/pelmora", u"\\opt\\pelmora\\pelmora"},
    {"Relative", "docs/a.doc", u"docs\\a.doc"},
    {"NonAscii", "/tmp/r\xC3\xA9glages/\xE8\xAE\xBE\xE7\xBD\xAE.ini",
     u"\\tmp\\réglages\\设置.ini"},
    {"NotUtf8", "/tmp/\xFF\xFE.ini", std::u16string(u"\\tmp\\") + char16_t(0xDCFF) +
                                         char16_t(0xDCFE) + u".ini"},
    // A host backslash is no separator: the device writes it as U+F05C, and a host name that
    // holds U+F05C itself has that character's three bytes escaped.
    {"Backslash", "/tmp/a\\b/x.ini", u"\\tmp\\a\uF05Cb\\x.ini"},
    {"TheCharacterABackslashIsWrittenAs", "/tmp/\xEF\x81\x9C.ini",
     u"\\tmp\\\xDCEF\xDC81\xDC9C.ini"},
    {"BackslashBesideItsCharacter", "\\\xEF\x81\x9C\\", u"\uF05C\xDCEF\xDC81\xDC9C\uF05C"},
    {"HighSurrogateFormBeforeTheCharacter", "/\xED\xA0\x80\xEF\x81\x9C",
     u"\\\xDCED\xDCA0\xDC80\xDCEF\xDC81\xDC9C"},
};

class MappingAPath : public ::testing::TestWithParam<MappingCase> {};

TEST_P(MappingAPath, RoundTripsBetweenTheHostAndTheDevice) {
    const MappingCase& c = GetParam();
    EXPECT_EQ(platform::DevicePathFromHost(c.host), c.device);
    EXPECT_EQ(platform::HostPathFromDevice(c.device), c.host);
}

INSTANTIATE_TEST_SUITE_P(Cases, MappingAPath, ::testing::ValuesIn(kMappingCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Every host path of a few pieces, in every order, comes back from its device form, which holds
// no slash; so no two host paths share a device form.
TEST(MappingAnyHostPath, ComesBackFromItsDeviceForm) {
    const std::vector<std::string> pieces = {"/", "\\", "a", "\xEF\x81\x9C", "\xEF\x81",
                                             "\xED\xA0\x80", "\x80", "\xC3\xA9"};
    std::vector<std::string> all = {""};
    std::vector<std::string> last = all;
    for (int round = 0; round < 4; ++round) {
        std::vector<std::string> longer;
        for (const std::string& path : last) {
            for (const std::string& piece : pieces) longer.push_back(path + piece);
        }
        all.insert(all.end(), longer.begin(), longer.end());
        last = std::move(longer);
    }
    std::size_t changed = 0, slashes = 0;
    std::string first;
    for (const std::string& host : all) {
        const std::u16string device = platform::DevicePathFromHost(host);
        if (device.find(u'/') != std::u16string::npos) ++slashes;
        if (platform::HostPathFromDevice(device) != host) {
            if (changed++ == 0) first = host;
        }
    }
    EXPECT_EQ(slashes, 0u);
    EXPECT_EQ(changed, 0u) << "first of them: " << first;
}

TEST(MappingADevicePath, TakesBothSeparators) {
    EXPECT_EQ(platform::HostPathFromDevice(u"\\opt/pelmora\\设置/a.ini"),
              "/opt/pelmora/\xE8\xAE\xBE\xE7\xBD\xAE/a.ini");
}

// --- Opening what is at a path ----------------------------------------------------------------

class HostFileServices : public ::testing::Test {
protected:
    host_test::TempFolder folder;
    host_test::InstalledHost host;

    path At(const char* name) const { return folder.Path() / name; }
};

// Finds the process's descriptor for the file, -1 when none is open.
int DescriptorOf(const path& file) {
    for (const auto& entry : host_test::fs::directory_iterator("/proc/self/fd")) {
        std::error_code failed;
        const path target = host_test::fs::read_symlink(entry.path(), failed);
        if (!failed && target == host_test::fs::canonical(file)) {
            return std::stoi(entry.path().filename().string());
        }
    }
    return -1;
}

TEST_F(HostFileServices, ReadsAWholeFileThroughItsDevicePath) {
    // A non-ASCII name, reached through a path with both separators.
    const path file = folder.Path() / "设置 é.ini";
    host_test::WriteBytes(file, {'a', 'b', 'c', 'd', 'e'});
    std::u16string device = Device(file);
    device[device.find(u'\\', 1)] = u'/';

    EXPECT_EQ(platform::FileFind(device.c_str()), 1);
    const Handle h = platform::FileOpen(device.c_str(), platform::GENERIC_READ,
                                        platform::FILE_SHARE_READ, platform::OPEN_EXISTING,
                                        platform::FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(h, 0u);
    // Close-on-exec, so a started viewer inherits nothing.
    const int fd = DescriptorOf(file);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

    EXPECT_EQ(platform::FileSize(h), 5);
    char buffer[16] = {};
    std::uint32_t count = 99;
    EXPECT_EQ(platform::FileRead(h, buffer, 3, &count), 1);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(platform::FileRead(h, buffer + 3, 10, &count), 1);  // to the end
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::string(buffer), "abcde");
    EXPECT_EQ(platform::FileRead(h, buffer, 10, &count), 1);  // at the end
    EXPECT_EQ(count, 0u);
    platform::FileClose(h);

    // A closed handle is no handle.
    EXPECT_EQ(platform::FileSize(h), -1);
    EXPECT_EQ(platform::FileRead(h, buffer, 1, &count), 0);
}

// A load reads its file six times over, each read anew: every read sees the file as it is at
// that moment, and every close closes its descriptor.
TEST_F(HostFileServices, ReadTheFileAsItIsNowAndCloseWhatTheyOpen) {
    const path file = At("launch.ini");
    const std::u16string device = Device(file);
    const std::size_t descriptors = host_test::OpenDescriptors();
    const auto readWhole = [&]() -> std::string {
        if (platform::FileFind(device.c_str()) != 1) return "not found";
        const Handle h = platform::FileOpen(device.c_str(), platform::GENERIC_READ,
                                            platform::FILE_SHARE_READ, platform::OPEN_EXISTING,
                                            platform::FILE_ATTRIBUTE_NORMAL);
        if (h == 0) return "refused";
        std::string text(static_cast<std::size_t>(std::max<std::int64_t>(platform::FileSize(h), 0)),
                         '\0');
        std::uint32_t count = 0;
        const int read = platform::FileRead(h, text.data(), static_cast<std::uint32_t>(text.size()),
                                            &count);
        platform::FileClose(h);
        EXPECT_EQ(host_test::OpenDescriptors(), descriptors) << "a closed file left open";
        return read == 1 ? text.substr(0, count) : "unread";
    };

    host_test::WriteBytes(file, {'a', 'b'});
    EXPECT_EQ(readWhole(), "ab");
    // Written over in place, longer: read with its new size.
    host_test::WriteBytes(file, {'a', 'b', 'c', 'd'});
    EXPECT_EQ(readWhole(), "abcd");
    // Replaced, as editors save: the new file.
    host_test::WriteBytes(At("new.ini"), {'x', 'y', 'z'});
    host_test::fs::rename(At("new.ini"), file);
    EXPECT_EQ(readWhole(), "xyz");
    // No read bits left: refused at once.
    ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
    EXPECT_EQ(readWhole(), "refused");
}

// Two handles on one file read each from its own position, and closing one leaves the other.
TEST_F(HostFileServices, ReadEachFromItsOwnPosition) {
    const path file = At("launch.ini");
    const std::u16string device = Device(file);
    host_test::WriteBytes(file, {'a', 'b', 'c'});
    const auto open = [&] {
        EXPECT_EQ(platform::FileFind(device.c_str()), 1);
        return platform::FileOpen(device.c_str(), platform::GENERIC_READ, platform::FILE_SHARE_READ,
                                  platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL);
    };
    const Handle first = open();
    const Handle other = open();
    ASSERT_NE(first, 0u);
    ASSERT_NE(other, 0u);
    char unit = 0;
    std::uint32_t count = 0;
    std::string seen;
    for (const Handle h : {first, other, first, other}) {
        ASSERT_EQ(platform::FileRead(h, &unit, 1, &count), 1);
        seen += unit;
    }
    EXPECT_EQ(seen, "aabb");
    platform::FileClose(other);
    ASSERT_EQ(platform::FileRead(first, &unit, 1, &count), 1);
    EXPECT_EQ(unit, 'c');
    platform::FileClose(first);
}

TEST_F(HostFileServices, NeverCreatesOrTruncatesAFile) {
    const path missing = At("missing.ini");
    const path present = At("present.ini");
    host_test::WriteBytes(present, {'x'});
    for (const std::uint32_t disposition : {platform::CREATE_NEW, platform::CREATE_ALWAYS,
                                            platform::OPEN_ALWAYS, platform::TRUNCATE_EXISTING}) {
        for (const path& p : {missing, present}) {
            EXPECT_EQ(platform::FileOpen(Device(p).c_str(),
                                         platform::GENERIC_READ | platform::GENERIC_WRITE, 0,
                                         disposition, platform::FILE_ATTRIBUTE_NORMAL),
                      0u)
                << p << " with disposition " << disposition;
        }
    }
    EXPECT_FALSE(host_test::fs::exists(missing));
    EXPECT_EQ(host_test::fs::file_size(present), 1u);
}

// What stands at the path, and what the services make of it.
enum class Thing { RegularFile, NoWriteBits, NoReadBits, Folder, Fifo, Device, LinkToFile,
                   DanglingLink, Nothing };

struct AtPathCase {
    const char* name;
    Thing thing;
    int found;
    bool read, readWrite, write;  // whether an open with that access is granted
};

void PrintTo(const AtPathCase& c, std::ostream* os) { *os << c.name; }

const AtPathCase kAtPathCases[] = {
    {"RegularFile", Thing::RegularFile, 1, true, true, true},
    {"NoWriteBits", Thing::NoWriteBits, 1, true, false, false},
    {"NoReadBits", Thing::NoReadBits, 1, false, false, true},
    {"Folder", Thing::Folder, 1, false, false, false},
    {"Fifo", Thing::Fifo, 1, false, false, false},
    {"Device", Thing::Device, 1, false, false, false},
    {"LinkToAFile", Thing::LinkToFile, 1, true, true, true},
    {"DanglingLink", Thing::DanglingLink, 0, false, false, false},
    {"Nothing", Thing::Nothing, 0, false, false, false},
};

class OpeningWhatIsThere : public ::testing::TestWithParam<AtPathCase> {
protected:
    host_test::TempFolder folder;
    host_test::InstalledHost host;
};

void Make(Thing thing, const path& p) {
    namespace fs = host_test::fs;
    const path file = p.parent_path() / "target.ini";
    switch (thing) {
        case Thing::RegularFile: host_test::WriteBytes(p, {'x'}); break;
        case Thing::NoWriteBits:
            host_test::WriteBytes(p, {'x'});
            ASSERT_EQ(::chmod(p.c_str(), 0444), 0);  // chmod a-w
            break;
        case Thing::NoReadBits:
            host_test::WriteBytes(p, {'x'});
            ASSERT_EQ(::chmod(p.c_str(), 0200), 0);  // chmod a-r
            break;
        case Thing::Folder: fs::create_directory(p); break;
        case Thing::Fifo: ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); break;
        case Thing::Device: fs::create_symlink("/dev/null", p); break;
        case Thing::LinkToFile:
            host_test::WriteBytes(file, {'x'});
            fs::create_symlink(file, p);
            break;
        case Thing::DanglingLink: fs::create_symlink(p.parent_path() / "gone.ini", p); break;
        case Thing::Nothing: break;
    }
}

TEST_P(OpeningWhatIsThere, OpensOnlyRegularFilesAsTheirBitsAllowEveryUser) {
    const AtPathCase& c = GetParam();
    const path p = folder.Path() / "settings.ini";
    Make(c.thing, p);
    const std::u16string device = Device(p);
    const std::size_t descriptors = host_test::OpenDescriptors(p);

    EXPECT_EQ(platform::FileFind(device.c_str()), c.found);
    const auto granted = [&](std::uint32_t access) {
        const Handle h = host_test::WithoutBlocking(p, [&] {
            return platform::FileOpen(device.c_str(), access, platform::FILE_SHARE_READ,
                                      platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL);
        });
        platform::FileClose(h);
        return h != 0;
    };
    EXPECT_EQ(granted(platform::GENERIC_READ), c.read) << "read";
    EXPECT_EQ(granted(platform::GENERIC_READ | platform::GENERIC_WRITE), c.readWrite)
        << "read and write";
    EXPECT_EQ(granted(platform::GENERIC_WRITE), c.write) << "write";
    EXPECT_EQ(host_test::OpenDescriptors(p), descriptors);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpeningWhatIsThere, ::testing::ValuesIn(kAtPathCases),
                         [](const auto& row) { return std::string(row.param.name); });

// --- The executable's path --------------------------------------------------------------------

class ReadingTheModuleFileName : public ::testing::Test {
protected:
    host_test::InstalledHost host;
};

TEST_F(ReadingTheModuleFileName, GivesThisExecutableInDeviceForm) {
    char16_t buffer[4096];
    const std::uint32_t n = platform::ModuleFileName(buffer, 4096);
    ASSERT_GT(n, 0u);
    const std::u16string got(buffer, n);
    EXPECT_EQ(buffer[n], 0);
    EXPECT_EQ(got.front(), u'\\');
    EXPECT_EQ(got.find(u'/'), std::u16string::npos);
    EXPECT_TRUE(got.ends_with(u"\\pelmora_host_tests"));
    EXPECT_TRUE(host_test::fs::equivalent(platform::HostPathFromDevice(got), "/proc/self/exe"));
}

TEST_F(ReadingTheModuleFileName, CutsAPathThatDoesNotFitAndSaysSoWithTheWholeCapacity) {
    char16_t whole[4096];
    const std::uint32_t n = platform::ModuleFileName(whole, 4096);
    ASSERT_GT(n, 10u);
    for (const std::uint32_t capacity : {1u, 10u, n, n + 1, n + 2}) {
        std::vector<char16_t> buffer(n + 8, u'#');
        const std::uint32_t stored = platform::ModuleFileName(buffer.data(), capacity);
        const std::uint32_t want = std::min(n, capacity - 1);
        // A path that fits with its zero gives its length; a cut one gives the capacity.
        EXPECT_EQ(stored, n + 1 <= capacity ? n : capacity) << "capacity " << capacity;
        EXPECT_EQ(std::u16string(buffer.data(), want), std::u16string(whole, want));
        EXPECT_EQ(buffer[want], 0) << "capacity " << capacity;
        // Nothing is written past the capacity.
        EXPECT_EQ(std::count(buffer.begin() + capacity, buffer.end(), u'#'),
                  static_cast<std::ptrdiff_t>(buffer.size() - capacity))
            << "capacity " << capacity;
    }
}

}  // namespace
