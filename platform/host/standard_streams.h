// The standard descriptors of a program on POSIX. A program started with descriptor 0, 1 or 2
// closed would hand that number to the next file it opens, and whatever it then writes to
// standard output or error would land in that file: a trace, a queue, a settings file.
#pragma once

namespace platform {

// Points each of descriptors 0, 1 and 2 that is not open at /dev/null (or, where /dev/null
// cannot be opened, at a descriptor that refuses every read and write), so that no later open
// can take its number. Called first in every program's main, before anything is opened.
void OpenStandardStreams();

// Output that cannot be written (a full disk, a closed pipe) is a failure, whatever the program
// found: flushes standard output and gives `status`, or 2 once the program (named `program`) has
// said on standard error why its output was lost. Called last in a tool's main.
int StatusAfterOutput(const char* program, int status);

}  // namespace platform
