// A program's output or a file's text, line by line, for the tests that read them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pelmora_test {

// The text's lines without their line feeds; a last line without one is a line too.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        lines.push_back(text.substr(begin, end - begin));
        begin = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

}  // namespace pelmora_test
