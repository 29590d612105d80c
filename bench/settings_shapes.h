// Settings files of hostile shapes for the settings benchmark: the content that makes a reader
// stop, compare and start again as often as it can, each file still holding [common] with RUN
// and MODE where the launcher finds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

enum class SettingsShape {
    BracketsInLines,   // lines of '[' that begin with another unit: no header among them
    KeyWithoutEquals,  // a [common] body filled with RUN and MODE and their first units, no '='
    KeyPrefixes,       // keys that are the start or the end of RUN and MODE, or longer keys
    LongLines,         // lines of 64 KiB of words and '=', no bracket
    AlmostHeaders,     // headers that differ from [common], [doc], [ppt], [xls] in one unit or two
    BracketLines,      // lines that are a lone '[': a header to try every third unit
};

inline const char* ShapeName(SettingsShape shape) {
    switch (shape) {
        case SettingsShape::BracketsInLines: return "brackets_in_lines";
        case SettingsShape::KeyWithoutEquals: return "key_without_equals";
        case SettingsShape::KeyPrefixes: return "key_prefixes";
        case SettingsShape::LongLines: return "long_lines";
        case SettingsShape::AlmostHeaders: return "almost_headers";
        case SettingsShape::BracketLines: return "bracket_lines";
    }
    return "";
}

// A text that makes a settings file of exactly `bytes` bytes (even, at least 256) with its
// byte-order mark, of the given shape, in which the launcher reads RUN=`run` and MODE=0 of
// [common]. The same shape and size always give the same text.
inline std::u16string MakeShapedSettingsText(SettingsShape shape, std::size_t bytes,
                                             const std::u16string& run) {
    const std::u16string entries = u"RUN=" + run + u"\r\nMODE=0\r\n";
    // Where [common] stands: first, so that its body is the whole file, or last.
    const bool bodyIsTheFile =
        shape == SettingsShape::KeyWithoutEquals || shape == SettingsShape::KeyPrefixes;
    const std::u16string head = bodyIsTheFile ? u"[common]\r\n" : u"";
    const std::u16string tail = bodyIsTheFile ? entries : u"[common]\r\n" + entries;

    std::vector<std::u16string> lines;
    switch (shape) {
        case SettingsShape::BracketsInLines:
            lines = {u"x" + std::u16string(61, u'['), u"=" + std::u16string(61, u'[')};
            break;
        case SettingsShape::KeyWithoutEquals: {
            std::u16string runs, modes;
            for (int i = 0; i < 20; ++i) runs += u"RUN";
            for (int i = 0; i < 15; ++i) modes += u"MODE";
            lines = {runs, std::u16string(60, u'R'), modes, std::u16string(60, u'M'),
                     u"RUN RUN\tRUN;MODE MODE-MODE"};
            break;
        }
        case SettingsShape::KeyPrefixes:
            lines = {u"R=1",       u"RU=RU",       u"RUNNER=RUNNER", u"RUNS=R",
                     u"M=1",       u"MO=MO",       u"MOD=MOD",       u"MODES=MODES",
                     u"N=N=N=N=N", u"UN=UN=UN=UN", u"ODE=ODE=ODE",   u"DE=DE=DE=DE",
                     u"RUN =x",    u"MODE =x",     u"run=x",         u"mode=x"};
            break;
        case SettingsShape::LongLines: {
            std::mt19937 random(static_cast<std::uint32_t>(bytes));
            std::uniform_int_distribution<int> letter(0, 25);
            std::u16string line;
            while (line.size() < 32768) {
                for (int i = 0; i < 7; ++i) line.push_back(static_cast<char16_t>(u'a' + letter(random)));
                line.push_back(line.size() % 3 == 0 ? u'=' : u' ');
            }
            lines = {line};
            break;
        }
        case SettingsShape::AlmostHeaders:
            lines = {u"[commo]",  u"[commons]", u"[Common]", u"[common ]", u"[ common]",
                     u"[common]x", u"[commo",   u"[commom]", u"[cammon]",  u"[doc]x",
                     u"[do]",      u"[dac]",    u"[ppt ]",   u"[ppx]",     u"[pst]",
                     u"[xls]]",    u"[xl]",     u"[xla]"};
            break;
        case SettingsShape::BracketLines:
            lines = {u"["};
            break;
    }

    const std::size_t units = bytes / 2 - 1 - tail.size();
    std::u16string text = head;
    text.reserve(bytes / 2);
    for (std::size_t i = 0; text.size() < units; ++i) text += lines[i % lines.size()] + u"\r\n";
    text.resize(units);
    // The cut may fall inside a line: end it, so that what follows begins a line.
    text.replace(text.size() - 2, 2, u"\r\n");
    return text + tail;
}
