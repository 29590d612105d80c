// The programs shipped to Windows users as files: what each carries (version information with
// the project's version, the application manifest, the icon), the subsystem it starts in, and
// that its debug information lies beside it instead of in it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/win32_backend.h"
#include "tests/win32/win32_test_support.h"

namespace {

// The build folder, where the shipped programs are built (the tests are in its bin\).
std::wstring BuildFolder() { return win32test::OwnFolder() + L"..\\"; }

// One program under test. `file` is both the path below the build folder and the expected
// OriginalFilename, and `debugFile` must equal the name stored in the program's debug link, so a
// rename has to reach both the build and this table. `name` ends up in the test's name, where
// googletest allows only letters, digits and underscores.
struct Shipped {
    const char* name;
    const wchar_t* file;
    const wchar_t* debugFile;
    WORD subsystem;
};
// googletest finds this by argument-dependent lookup; without it, failure messages would show the
// struct's raw bytes.
void PrintTo(const Shipped& s, std::ostream* os) { *os << s.name; }

// The sections of a PE file by name, and the header fields the checks need.
struct PeFile {
    struct Section {
        std::string name;
        std::string data;
    };
    // Stays false when a header or a section's entry cannot be read; the other fields may then be
    // partly filled, so check this before relying on something being absent.
    bool valid = false;
    WORD subsystem = 0;
    DWORD symbols = 0;
    std::vector<Section> sections;

    // Gives the first section of that name, or null. The pointer goes into `sections`, so it lasts
    // only as long as this PeFile.
    const Section* Find(const std::string& name) const {
        for (const Section& s : sections) {
            if (s.name == name) return &s;
        }
        return nullptr;
    }
};

// Copies a T out of the bytes, which need not be aligned for it. When it does not fit, the result
// is false and *value keeps what it held.
template <typename T>
bool ReadAt(const std::string& bytes, std::size_t at, T* value) {
    // The first test keeps the unsigned subtraction from wrapping. With 10 bytes, a DWORD at 8
    // fails because only 2 are left, and one at 12 fails before the subtraction.
    if (at > bytes.size() || bytes.size() - at < sizeof(T)) return false;
    std::memcpy(value, bytes.data() + at, sizeof(T));
    return true;
}

PeFile ReadPe(const std::wstring& path) {
    PeFile pe;
    const std::string bytes = win32test::ReadBytes(path);
    LONG headerAt = 0;
    DWORD signature = 0;
    IMAGE_FILE_HEADER header{};
    // The order matters: each read uses the offset the one before it delivered. A negative header
    // offset turns into a huge std::size_t, which ReadAt refuses at the signature. The 4 skips
    // that signature.
    if (!ReadAt(bytes, offsetof(IMAGE_DOS_HEADER, e_lfanew), &headerAt) ||
        !ReadAt(bytes, static_cast<std::size_t>(headerAt), &signature) ||
        signature != IMAGE_NT_SIGNATURE ||
        !ReadAt(bytes, static_cast<std::size_t>(headerAt) + 4, &header)) {
        return pe;
    }
    const std::size_t optionalAt = static_cast<std::size_t>(headerAt) + 4 + sizeof header;
    IMAGE_OPTIONAL_HEADER64 optional{};
    // An optional header smaller than the 64-bit one is not read, so the subsystem stays 0 and
    // matches no expected value.
    if (header.SizeOfOptionalHeader >= sizeof optional) ReadAt(bytes, optionalAt, &optional);
    pe.subsystem = optional.Subsystem;
    pe.symbols = header.NumberOfSymbols;
    // Names longer than eight characters are "/N", N the offset in the string table, which
    // follows the symbol table.
    const std::size_t strings =
        header.PointerToSymbolTable + std::size_t{header.NumberOfSymbols} * 18;
    // The section table begins after the optional header's declared size, not after the size of
    // the struct used here.
    std::size_t at = optionalAt + header.SizeOfOptionalHeader;
    for (WORD i = 0; i < header.NumberOfSections; ++i, at += sizeof(IMAGE_SECTION_HEADER)) {
        IMAGE_SECTION_HEADER section{};
        if (!ReadAt(bytes, at, &section)) return pe;
        // A name that fills all eight bytes has no terminator, hence the bounded length.
        std::string name(reinterpret_cast<const char*>(section.Name),
                         strnlen(reinterpret_cast<const char*>(section.Name), 8));
        // With the symbol table at 1000 and 10 symbols, the strings begin at 1180 and "/4" names
        // the text at 1184. The symbol count may be 0 here: a program without symbols can still
        // have a string table for its long section names.
        if (name.size() > 1 && name[0] == '/' && header.PointerToSymbolTable != 0) {
            const std::size_t offset = strings + std::stoul(name.substr(1));
            name = offset < bytes.size() ? std::string(bytes.c_str() + offset) : std::string();
        }
        // The raw size is padded to the file's alignment, so the smaller of the two sizes is
        // taken: 512 raw and 24 virtual bytes give 24. A virtual size of 0 counts as not given.
        const std::size_t size = std::min<std::size_t>(section.SizeOfRawData,
                                                       section.Misc.VirtualSize != 0
                                                           ? section.Misc.VirtualSize
                                                           : section.SizeOfRawData);
        std::string data;
        // substr throws when its start lies beyond the end, but merely shortens a length that
        // reaches too far.
        if (section.PointerToRawData < bytes.size()) {
            data = bytes.substr(section.PointerToRawData, size);
        }
        pe.sections.push_back({name, data});
    }
    pe.valid = true;
    return pe;
}

// The CRC-32 that .gnu_debuglink carries for the debug file (the one of zlib and PNG).
std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char b : bytes) {
        crc ^= b;
        // Takes the lowest bit first: 0 - 1 wraps to all ones and lets the polynomial through,
        // while 0 - 0 masks it out.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A program's resources, read from its file as data.
class Resources {
public:
    // Maps the file without running its code. On failure the module is null, which callers must
    // check before Data: FindResourceW would then search the test program itself.
    explicit Resources(const std::wstring& path)
        : module_(LoadLibraryExW(path.c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~Resources() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    // A copy would free the same module twice.
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;

    HMODULE Module() const { return module_; }

    // Returns a copy that outlives the module; a missing resource and an empty one both give an
    // empty string.
    std::string Data(const wchar_t* type, int id) const {
        const HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
        if (found == nullptr) return {};
        const HGLOBAL loaded = LoadResource(module_, found);
        const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
        return data != nullptr ? std::string(static_cast<const char*>(data),
                                              SizeofResource(module_, found))
                               : std::string();
    }

private:
    HMODULE module_;
};

// Looks only in the string table under 040904B0; a missing value gives an empty string, which
// fails the caller's comparison.
std::wstring VersionString(const std::vector<char>& info, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return {};
    return std::wstring(static_cast<const wchar_t*>(value));
}

// Widens char by char, which is right only for ASCII text such as versions and file names.
std::wstring Wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }

class AShippedProgram : public ::testing::TestWithParam<Shipped> {
protected:
    std::wstring Path() const { return BuildFolder() + GetParam().file; }
};

TEST_P(AShippedProgram, CarriesTheProjectsVersionAndNamesItself) {
    const DWORD size = GetFileVersionInfoSizeW(Path().c_str(), nullptr);
    ASSERT_NE(size, 0u) << "no version information";
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(Path().c_str(), 0, size, info.data()));
    EXPECT_EQ(VersionString(info, L"ProductName"), L"Pelmora");
    EXPECT_EQ(VersionString(info, L"FileVersion"), Wide(PELMORA_VERSION));
    EXPECT_EQ(VersionString(info, L"ProductVersion"), Wide(PELMORA_VERSION));
    EXPECT_EQ(VersionString(info, L"OriginalFilename"), GetParam().file);
    EXPECT_GT(VersionString(info, L"FileDescription").size(), 10u);

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The fixed version packs two numbers into each DWORD: 0x00010002 and 0x00030000 give "1.2.3".
    // The fourth number is not compared.
    const std::wstring version = std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
                                 std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
                                 std::to_wstring(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(version, Wide(PELMORA_VERSION));
}

TEST_P(AShippedProgram, CarriesItsManifestAndIcon) {
    const Resources resources(Path());
    ASSERT_NE(resources.Module(), nullptr);
    const std::string manifest = resources.Data(MAKEINTRESOURCEW(24), 1);  // RT_MANIFEST
    ASSERT_FALSE(manifest.empty()) << "no manifest";
    // These are searched for as plain text, so even a change of spacing or attribute order in the
    // manifest fails the test.
    for (const char* wanted :
         {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
          "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
          "PerMonitorV2",
          "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true",
          "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",    // Windows 7
          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",    // Windows 10 and 11
          "<requestedExecutionLevel level=\"asInvoker\""}) {
        EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
    }

    // One icon of each size the system asks for, from the taskbar's to a large view's.
    const std::string group = resources.Data(MAKEINTRESOURCEW(14), PELMORA_ICON);  // RT_GROUP_ICON
    ASSERT_GE(group.size(), 6u) << "no icon";
    WORD count = 0;
    std::memcpy(&count, group.data() + 4, sizeof count);
    std::vector<int> sizes;
    // The group is a 6-byte header, with the count at offset 4, then 14-byte entries that begin
    // with the width. The second condition stops before an entry that is cut off.
    for (WORD i = 0; i < count && 6u + 14u * (i + 1) <= group.size(); ++i) {
        const auto width = static_cast<unsigned char>(group[6 + 14 * i]);
        // A width of 256 does not fit in a byte and is stored as 0.
        sizes.push_back(width == 0 ? 256 : width);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 256}));
    for (const int size : {16, 32, 48}) {
        const HANDLE icon = LoadImageW(resources.Module(), MAKEINTRESOURCEW(PELMORA_ICON),
                                       IMAGE_ICON, size, size, 0);
        EXPECT_NE(icon, nullptr) << size;
        if (icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
    }
}

// The program carries neither debug information nor symbols; they are in the debug file beside
// it, which the program names with the CRC a debugger checks it by.
TEST_P(AShippedProgram, KeepsItsDebugInformationBesideIt) {
    const PeFile program = ReadPe(Path());
    // Needed before the checks for absence below: a file that could not be parsed has no sections
    // listed and would pass them.
    ASSERT_TRUE(program.valid);
    EXPECT_EQ(program.subsystem, GetParam().subsystem);
    EXPECT_EQ(program.symbols, 0u) << "symbols in the program";
    for (const PeFile::Section& s : program.sections) {
        EXPECT_NE(s.name.rfind(".debug", 0), 0u) << s.name << " in the program";
    }
    const std::wstring debugPath = BuildFolder() + GetParam().debugFile;
    const std::string debug = win32test::ReadBytes(debugPath);
    ASSERT_FALSE(debug.empty()) << "no debug file beside the program";
    const PeFile::Section* debugLink = program.Find(".gnu_debuglink");
    ASSERT_NE(debugLink, nullptr) << "the program does not name its debug file";
    const std::string named(debugLink->data.c_str());
    EXPECT_EQ(Wide(named.c_str()), GetParam().debugFile);
    // Room for the terminator, then rounded up: 13 characters give 16, and 19 give 20.
    const std::size_t crcAt = (named.size() + 4) / 4 * 4;  // after the name, aligned to 4
    std::uint32_t crc = 0;
    ASSERT_TRUE(ReadAt(debugLink->data, crcAt, &crc));
    // The CRC covers the whole debug file, so any change to it after the link was written fails
    // here.
    EXPECT_EQ(crc, Crc32(debug));

    const PeFile debugFile = ReadPe(debugPath);
    const PeFile::Section* info = debugFile.Find(".debug_info");
    ASSERT_NE(info, nullptr) << "no debug information in the debug file";
    // The build's optimised program holds about 0.9 MiB of code and data; its debug
    // information is five times that.
    EXPECT_LT(win32test::ReadBytes(Path()).size(), 1536u * 1024u);
}

// Runs each test above once for each program, with `name` in place of an index in the test's name.
INSTANTIATE_TEST_SUITE_P(
    Win32, AShippedProgram,
    ::testing::Values(Shipped{"Launcher", L"pelmora.exe", L"pelmora.debug",
                              IMAGE_SUBSYSTEM_WINDOWS_GUI},
                      Shipped{"SampleViewer", L"WT6explr.exe", L"WT6explr.debug",
                              IMAGE_SUBSYSTEM_WINDOWS_GUI},
                      Shipped{"Shell", L"pelmora-shell.exe", L"pelmora-shell.debug",
                              IMAGE_SUBSYSTEM_WINDOWS_CUI}),
    [](const ::testing::TestParamInfo<Shipped>& c) { return std::string(c.param.name); });

}  // namespace
