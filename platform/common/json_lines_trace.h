// The device trace as JSON Lines: each event one line of JSON ("op" first, platform/trace.h),
// appended to a file whole as soon as its call has returned, so that a reader of the file sees
// every line of a run that is still going on. The host program and the Windows program write
// their trace with it. Only operating-system-independent code here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/common/program_io.h"
#include "platform/trace.h"

namespace platform {

// A trace that cannot be written never stops or changes what the program does: the program
// says once, in one line to the user, which trace could not be written and why, and goes on
// without it.
class JsonLinesTrace : public TraceSink {
public:
    // Appends to the file at the system path, created when absent; false when it cannot be
    // opened (nothing is recorded then), or when it is one of the settings files (system
    // paths), which a line of JSON would spoil. `program` names the program in what it says. A
    // file whose last line was cut short gets a line feed first, so that every line of this run
    // is a whole line.
    bool Open(std::u16string_view path, std::string_view program,
              const std::vector<std::u16string>& settingsFiles = {});
    void Close() { m_file.Close(); }
    bool IsOpen() const { return m_file.IsOpen(); }

    void Record(const Event& event, unsigned depth) override;

private:
    void Fail(const std::string& why);

    AppendFile m_file;
    std::string m_path;
    std::string m_program;
};

// The program's own trace: the file that the environment variable PELMORA_TRACE names, opened
// by the first call (the program's entry, with the program's name and the settings files the
// program reads, which it never traces into) and the same sink for every later one. Null when
// the variable is unset or empty, or the file cannot be opened or is refused. The sink
// lives until after every static object of the program has been destroyed, so the application
// object's end is traced too.
TraceSink* OpenProgramTrace(std::string_view program,
                            const std::vector<std::u16string>& settingsFiles = {});

}  // namespace platform
