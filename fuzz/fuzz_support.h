// What the fuzzers share: how a finding is reported, and the input read as UTF-16LE units.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz_support {

// A broken promise is a finding: report it and abort so that libFuzzer keeps the input.
inline void Require(const char* fuzzer, bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "%s: %s\n", fuzzer, what);
    std::abort();
}

// The input's bytes as little-endian units; an odd last byte is left out.
inline std::u16string FromUtf16Le(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return units;
}

}  // namespace fuzz_support
