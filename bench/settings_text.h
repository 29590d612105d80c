// Settings files for benchmarks: random but reproducible content of a chosen size, shaped as a
// real settings file, with the launcher's own section at the very end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "platform/text.h"

// A text that makes a settings file of exactly `bytes` bytes (even, at least 64) with its
// byte-order mark: CRLF lines, random sections and entries of ASCII and CJK text, then [common]
// with RUN=`run` and MODE=0 as the last lines. The same size always gives the same text.
inline std::u16string MakeSettingsText(std::size_t bytes, const std::u16string& run) {
    const std::u16string tail = u"[common]\r\nRUN=" + run + u"\r\nMODE=0\r\n";
    std::mt19937 random(static_cast<std::uint32_t>(bytes));
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    auto word = [&](int length, bool wide) {
        static const std::u16string kAscii = u"abcdefghijklmnopqrstuvwxyz0123456789_.";
        std::u16string w;
        for (int i = 0; i < length; ++i) {
            if (wide && pick(0, 3) == 0) {
                w.push_back(static_cast<char16_t>(pick(0x4E00, 0x9FFF)));
            } else {
                w.push_back(kAscii[static_cast<std::size_t>(pick(0, int(kAscii.size()) - 1))]);
            }
        }
        return w;
    };
    const std::size_t units = bytes / 2 - 1 - tail.size();
    std::u16string text;
    text.reserve(bytes / 2);
    while (text.size() < units) {
        text += u"[s" + word(pick(3, 10), false) + u"]\r\n";
        for (int entry = pick(2, 12); entry > 0; --entry) {
            text += word(pick(3, 12), false) + u"=" + word(pick(1, 50), true) + u"\r\n";
        }
    }
    text.resize(units);
    // The cut may fall inside a line: end it, so that the tail's header follows a line feed.
    if (text.size() >= 2) text.replace(text.size() - 2, 2, u"\r\n");
    return text + tail;
}

// The file's bytes: the byte-order mark, then the text in UTF-16LE.
inline std::string SettingsFileBytes(const std::u16string& text) {
    return platform::Utf16LeBytes(text);
}
