// A folder of its own for one run of the launcher, under the system's temporary folder, with a
// name of a fixed, short length whatever the test's: the launcher takes a path of fewer than 150
// characters, so only the temporary folder's own length counts.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace pelmora_test {

// The longest such folder the launcher's runs may stand in: the cases that install the launcher
// at a path of 149 characters pad from it.
constexpr std::size_t kLongestRunFolder = 120;

// Makes the folder. Empty, or why there is none: mkdtemp failed, or the temporary folder is so
// long that the launcher's paths below it would not fit (the folder is made all the same, for
// the caller to remove).
inline std::string MakeRunFolder(std::filesystem::path* folder) {
    std::string path =
        (std::filesystem::canonical(std::filesystem::temp_directory_path()) / "pelmora-run-XXXXXX")
            .string();
    if (::mkdtemp(path.data()) == nullptr) return "no temporary folder could be made: " + path;
    *folder = path;
    if (path.size() <= kLongestRunFolder) return "";
    return "the temporary folder " + path + " is " + std::to_string(path.size()) +
           " characters long: the launcher's paths below it would not fit its 150-character "
           "buffer (set TMPDIR to a shorter folder)";
}

}  // namespace pelmora_test
