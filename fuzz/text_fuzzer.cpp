// Fuzzing entry point for the host's text conversion (platform/text.h) and the path mapping built
// on it (platform/host/host_paths.h): the round trips they promise, checked against glibc's iconv
// wherever the input is strict UTF-8 or UTF-16.
//
// Input layout (fuzz/make_corpus.py writes seeds in it):
//   byte 0  bit 0 clear: the rest is host bytes; set: the rest is UTF-16LE text (a last odd byte
//           is left out)
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/host/host_paths.h"
#include "platform/text.h"

namespace {

using fuzz_support::FromUtf16Le;

void Require(bool holds, const char* what) {
    fuzz_support::Require("text_fuzzer", holds, what);
}

iconv_t Converter(const char* to, const char* from) {
    const iconv_t cd = ::iconv_open(to, from);
    Require(cd != reinterpret_cast<iconv_t>(-1), "iconv_open failed");
    return cd;
}

// The whole input converted by iconv, or nothing when iconv refuses any of it. glibc's UTF-8
// takes neither surrogates nor overlong forms, and its UTF-16LE no unpaired surrogate.
std::optional<std::string> Convert(iconv_t cd, std::string_view in) {
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out(in.size() * 4 + 4, '\0');
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    if (::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    out.resize(out.size() - outLeft);
    return out;
}

std::optional<std::string> StrictUtf16LeFromUtf8(std::string_view bytes) {
    static const iconv_t cd = Converter("UTF-16LE", "UTF-8");
    return Convert(cd, bytes);
}

std::optional<std::string> StrictUtf8FromUtf16Le(std::string_view bytes) {
    static const iconv_t cd = Converter("UTF-8", "UTF-16LE");
    return Convert(cd, bytes);
}

void HostBytes(std::string_view bytes) {
    const std::u16string text = platform::Utf8ToUtf16(bytes);
    Require(platform::Utf16ToUtf8(text) == bytes, "host bytes did not come back");
    if (const auto strict = StrictUtf16LeFromUtf8(bytes)) {
        Require(text == FromUtf16Le(*strict), "UTF-8 not read as its characters");
    }
    const std::u16string device = platform::DevicePathFromHost(bytes);
    Require(device.find(u'/') == std::u16string::npos, "a slash in a device path");
    Require(platform::HostPathFromDevice(device) == bytes, "a host path did not come back");
}

// An escaped byte: U+DC80 to U+DCFF where it is not the low half of a pair.
bool Escaped(std::u16string_view t, std::size_t i) {
    return t[i] >= 0xDC80 && t[i] <= 0xDCFF && !(i > 0 && platform::IsHighSurrogate(t[i - 1]));
}

void Text(std::u16string_view text) {
    const std::string bytes = platform::Utf16ToUtf8(text);
    const std::u16string back = platform::Utf8ToUtf16(bytes);
    Require(platform::Utf16ToUtf8(back) == bytes, "text written a second time gave other bytes");

    // Text without unpaired surrogates is written as UTF-8 of the same characters.
    if (const auto strict = StrictUtf8FromUtf16Le(platform::Utf16LeBytes(text, false))) {
        Require(bytes == *strict, "valid text not written as its UTF-8");
    }

    // Everything but runs of escaped bytes comes back as it was; a run comes back as what its
    // bytes are read as where it stands, before the units that follow it.
    std::u16string expected;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!Escaped(text, i)) {
            expected.push_back(text[i++]);
            continue;
        }
        std::size_t runEnd = i;
        while (runEnd < text.size() && Escaped(text, runEnd)) ++runEnd;
        std::size_t nextEnd = runEnd;
        while (nextEnd < text.size() && !Escaped(text, nextEnd)) ++nextEnd;
        const std::u16string_view run = text.substr(i, runEnd - i);
        const std::u16string_view next = text.substr(runEnd, nextEnd - runEnd);
        const std::u16string spelled =
            platform::Utf8ToUtf16(platform::Utf16ToUtf8(run) + platform::Utf16ToUtf8(next));
        Require(spelled.size() >= next.size() &&
                    std::u16string_view(spelled).substr(spelled.size() - next.size()) == next,
                "escaped bytes took in a unit after them");
        if (run.size() == 1) Require(spelled == std::u16string(run) + std::u16string(next),
                                     "an escaped byte standing alone did not come back");
        expected.append(spelled, 0, spelled.size() - next.size());
        i = runEnd;
    }
    Require(back == expected, "text did not come back but for its runs of escaped bytes");

    // A device path without slashes whose escaped bytes stand apart comes back from the host.
    bool apart = text.find(u'/') == std::u16string_view::npos;
    for (std::size_t k = 1; apart && k < text.size(); ++k) {
        apart = !(Escaped(text, k - 1) && Escaped(text, k));
    }
    if (apart) {
        Require(platform::DevicePathFromHost(platform::HostPathFromDevice(text)) == text,
                "a device path did not come back from the host");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) == 0) {
        HostBytes(rest);
    } else {
        Text(FromUtf16Le(rest));
    }
    return 0;
}
