// Fuzzing entry point for the settings reader: arbitrary file bytes, and section and key names
// taken from the input, through the three reader operations and a whole settings load, on the
// recording fake's scripted file; and the same bytes through the in-memory view. Every answer is
// compared with the rules written out plainly (tests/support/ini_reference.h).
//
// Input layout (fuzz/make_corpus.py writes seeds in it):
//   byte 0  bits 0-5: section name length in units; bit 6: names are 2 bytes per unit (UTF-16LE)
//           rather than 1; bit 7: the file is read-only, so an open for writing is refused
//   byte 1  bits 0-5: key name length in units
//   byte 2  number of the memory allocation that fails (0: none)
//   then the section name, the key name, and the rest is the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/fake/fake_backend.h"
#include "settings/ini_reader.h"
#include "settings/launch_settings.h"
#include "tests/support/ini_reference.h"
#include "tools/ini/ini_text.h"

namespace {

constexpr const char16_t* kModulePath = u"\\Fuzz\\launch.exe";
constexpr const char16_t* kSettingsPath = u"\\Fuzz\\launch.ini";


void Require(bool holds, const char* what) {
    fuzz_support::Require("settings_fuzzer", holds, what);
}

// Takes `units` name units from the input; a zero unit would end the name early, as it does for
// every caller that passes a C string, so names are cut there.
std::u16string TakeName(const std::uint8_t*& data, std::size_t& size, std::size_t units,
                        bool wide) {
    std::u16string name;
    const std::size_t width = wide ? 2 : 1;
    for (std::size_t i = 0; i < units && size >= width; ++i) {
        const char16_t unit =
            wide ? static_cast<char16_t>(data[0] | (data[1] << 8)) : static_cast<char16_t>(data[0]);
        data += width;
        size -= width;
        if (unit == 0) break;
        name.push_back(unit);
    }
    return name;
}

// What holds after every call: nothing of the reader's is still allocated or open.
void RequireClean(const platform::FakeBackend& fake) {
    Require(fake.LiveAllocations() == 0, "memory from MemoryAlloc left allocated");
    Require(fake.OpenFiles() == 0, "file left open");
}

void RequireValue(const std::u16string& value) {
    Require(value.find(u'\n') == std::u16string::npos, "value holds a line feed");
    Require(value.find(u'\0') == std::u16string::npos, "value holds a zero unit");
}

bool Same(const std::optional<std::u16string_view>& a, const std::optional<std::u16string>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// The in-memory view of the same bytes answers as the plain rules do, one question at a time
// and all at once (the fuzzed names in both roles, beside the launcher's own).
void RequireTheViewByTheRules(const std::vector<std::uint8_t>& bytes, const std::u16string& section,
                              const std::u16string& key) {
    const IniText view(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const std::vector<IniEntryName> entries = {
        {section, key}, {key, section}, {section, u"RUN"}, {u"common", key}, {u"common", u"MODE"}};
    const std::vector<std::optional<std::u16string_view>> all = view.ReadStrings(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::optional<std::u16string> want =
            ini_reference::ReadString(bytes, entries[i].section, entries[i].key);
        Require(Same(view.ReadString(entries[i].section, entries[i].key), want),
                "the in-memory ReadString differs from the rules");
        Require(Same(all[i], want), "the in-memory ReadStrings differs from the rules");
    }
    Require(view.SectionExists(section) == ini_reference::SectionExists(bytes, section),
            "the in-memory SectionExists differs from the rules");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t flags = data[0];
    const std::size_t sectionUnits = flags & 0x3F;
    const bool wide = (flags & 0x40) != 0;
    const bool readOnly = (flags & 0x80) != 0;
    const std::size_t keyUnits = data[1] & 0x3F;
    const std::size_t failingAlloc = data[2];
    data += 3;
    size -= 3;
    const std::u16string section = TakeName(data, size, sectionUnits, wide);
    const std::u16string key = TakeName(data, size, keyUnits, wide);

    platform::FakeBackend fake;
    // Untraced: the fuzzer wants speed, and the trace is tested elsewhere.
    const platform::InForce installed(fake);
    fake.modulePath = kModulePath;
    platform::FakeBackend::File& file = fake.files[kSettingsPath];
    file.bytes.assign(data, data + size);
    file.readOnly = readOnly;
    if (failingAlloc != 0) fake.failingAllocs.insert(failingAlloc);

    const int exists = IniSectionExists(section.c_str(), kSettingsPath);
    RequireClean(fake);
    // A read-only file refuses the section test's open; a failing allocation ends it early.
    if (!readOnly && failingAlloc == 0) {
        Require(exists == (ini_reference::SectionExists(file.bytes, section) ? 1 : 0),
                "IniSectionExists differs from the rules");
    }

    std::u16string value = u"untouched";
    const int found = IniReadString(section.c_str(), key.c_str(), &value, kSettingsPath);
    RequireClean(fake);
    if (found == 1) RequireValue(value);
    if (found == 0) Require(value == u"untouched", "a failed IniReadString changed the value");
    if (failingAlloc == 0) {
        const std::optional<std::u16string> want = ini_reference::ReadString(file.bytes, section, key);
        Require(found == (want ? 1 : 0) && (!want || value == *want),
                "IniReadString differs from the rules");
    }
    RequireTheViewByTheRules(file.bytes, section, key);

    std::int32_t number = -7;
    const int converted = IniReadInt(section.c_str(), key.c_str(), &number, kSettingsPath);
    RequireClean(fake);
    if (converted == 0) Require(number == -7, "a failed IniReadInt changed the number");
    // Without a failing allocation both calls see the same file and must agree.
    if (failingAlloc == 0) Require(converted == found, "IniReadInt and IniReadString disagree");

    CLaunchSettings settings;
    settings.m_viewerName = SETTINGS_DEFAULT_VIEWER_NAME;
    LoadLaunchSettings(&settings);
    RequireClean(fake);
    RequireValue(settings.m_viewerName);
    for (const std::int32_t mode :
         {settings.m_commonMode, settings.m_docMode, settings.m_pptMode, settings.m_xlsMode}) {
        Require(mode == 0 || mode == 2 || mode == 4, "a decoded mode outside 0, 2 and 4");
    }
    const DisplayMode launchMode = GetLaunchDisplayMode(settings);
    Require(launchMode == 0 || launchMode == 2, "a launch display mode outside 0 and 2");
    return 0;
}
