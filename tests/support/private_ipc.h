// The tests' own IPC namespace, entered when a test binary that runs the launcher or opens the
// shell queue starts, so that the queue they and the programs they start make and read is
// theirs and never this machine's. Where the system refuses one, those tests are skipped.
#pragma once

namespace pelmora_test {

// Removes the shell's queue "/QueueNameOffAppsAskShellEvent" of the tests' own namespace, if
// there is one.
void RemoveShellQueue();

}  // namespace pelmora_test
