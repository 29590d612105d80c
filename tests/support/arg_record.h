// Reads the record that the stand-in viewer (arg_recorder.cpp) writes: the argument count and
// each argument, argv[0] included, every one followed by a NUL byte; then the descriptors it found
// open, in decimal, each followed by a space.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace pelmora_test {

struct ArgRecord {
    std::vector<std::string> argv;
    std::vector<int> descriptors;
};

// Nothing when the viewer never wrote the file (it did not run).
inline std::optional<ArgRecord> ReadArgRecord(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    ArgRecord record;
    std::size_t at = bytes.find('\0');
    if (at == std::string::npos) return record;
    const int count = std::stoi(bytes.substr(0, at));
    ++at;
    for (int i = 0; i < count && at < bytes.size(); ++i) {
        const std::size_t end = bytes.find('\0', at);
        record.argv.push_back(bytes.substr(at, end - at));
        at = end == std::string::npos ? bytes.size() : end + 1;
    }
    const std::string rest = bytes.substr(std::min(at, bytes.size()));
    for (std::size_t start = 0, end; (end = rest.find(' ', start)) != std::string::npos;
         start = end + 1) {
        record.descriptors.push_back(std::stoi(rest.substr(start, end - start)));
    }
    return record;
}

}  // namespace pelmora_test
