// The commands of pelmora-ini. Each takes its arguments as the host gave them (UTF-8 bytes),
// writes its messages to standard output and standard error, and returns the exit status.
// The settings reader they call must have the host backend (or a view of it) installed.
#pragma once

#include <string>

// 0 and the value on standard output as the launcher's reader finds it; 1 when it finds none.
int RunGet(const std::string& file, const std::string& section, const std::string& key);

// 0 when the entry is written and reads back as the value through the launcher's reader; 1 when
// the file is refused or the write fails, the file then left as it was; 2 for arguments that
// cannot be written as an entry.
int RunSet(const std::string& file, const std::string& section, const std::string& key,
           const std::string& value);

// 0 when the launcher reads the file as a plain reading suggests, 1 when a trap changes what it
// does, 2 when the file cannot be read. Installs a backend of its own while it runs.
int RunCheck(const std::string& file);

// The whole file on standard output as UTF-8, each line end a line feed, so that two files can
// be compared with diff; on standard error what that text does not show (another encoding, a
// line end that is not CR LF, an unpaired surrogate). 0 when the text is the whole story, 1 with
// such a note, 2 when the file cannot be read.
int RunShow(const std::string& file);
