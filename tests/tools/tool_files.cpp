// Temporary folders and settings files for the companion programs' tests.
#include "tests/tools/tool_files.h"

#include "platform/text.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

// Gives a test a folder of its own and moves raw bytes to and from files in binary mode. mkdtemp
// replaces the six X's in the name in place and creates the folder for the owner alone. The folder
// goes with the object, so paths taken from Path() hold only while it lives.
TempFolder::TempFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "pelmora-tools-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    m_path = name;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Each entry gets its owner's rights back before the iterator descends into it: remove_all
    // cannot empty a folder it may not write to.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_path, ignored)) {
        ::chmod(entry.path().c_str(), 0700);
    }
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempFolder::Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
        names.insert(entry.path().filename().string());
    }
    std::string joined;
    for (const std::string& n : names) joined += (joined.empty() ? "" : " ") + n;
    return joined;
}

std::string Utf16File(std::u16string_view text) { return platform::Utf16LeBytes(text); }

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
