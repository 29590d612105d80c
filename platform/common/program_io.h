// What a program's entry needs of its system beyond the seam: its environment, a file it
// appends to, and a line for the person who started it. Declared once here; each system
// backend's folder defines them in its program_io.cpp. Only operating-system-independent
// declarations here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The environment variable's value, nullopt when it is not set.
std::optional<std::u16string> EnvironmentValue(const char16_t* name);

// One line (without its line end) to the program's standard error, or where a program without
// one shows its output; nothing happens when that cannot be written.
void SayToUser(std::string_view line);

// The line a program says, once, when its settings file is there but cannot be read: the
// settings reader then goes on as without the file, and without the line its defaults would
// come silently. Nothing is said for a file that is absent, nor before a program names itself.
class UnreadableSettingsNotice {
public:
    void SayAs(std::string_view program) { m_program = program; }
    void Say(std::string_view path, std::string_view why) {
        if (m_program.empty() || m_said || why.empty()) return;
        m_said = true;
        SayToUser(m_program + ": cannot read the settings file " + std::string(path) + ": " +
                  std::string(why));
    }

private:
    std::string m_program;
    bool m_said = false;
};

// Whether two system paths name one file: the same file when both exist, else the same name in
// the same folder (a file that opening one of them would create).
bool SameFile(std::u16string_view a, std::u16string_view b);

// A file written only at its end, a whole buffer at a time, never handed to a child process.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile() { Close(); }
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens the file at the system path for appending, creating it when absent, without ever
    // waiting (a pipe that no program reads is refused); false and the reason in *why when it
    // cannot be opened. An open file is closed first.
    bool Open(std::u16string_view path, std::string* why);
    // Writes the bytes at the file's end, all of them; false and the reason in *why when they
    // could not be (a full disk, a pipe whose reader left or stopped reading).
    bool Append(std::string_view bytes, std::string* why);
    void Close();
    bool IsOpen() const { return m_handle != kClosed; }
    // Whether the open file holds bytes and the last is not a line feed: a line cut short, by a
    // full disk or a program that was killed. False when that cannot be told (a pipe, a file
    // this program may not read).
    bool EndsWithinALine() const;

private:
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t m_handle = kClosed;  // the system's descriptor or handle
};

}  // namespace platform
