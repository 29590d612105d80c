// The host tests' own IPC namespace, entered when the test binary starts, so that the shell
// queue they make and read is theirs and not the user's.
#pragma once

namespace pelmora_test {

// Removes the shell's queue "/QueueNameOffAppsAskShellEvent", if there is one. Each queue test
// calls it before and after itself: in the private namespace that touches only the tests' own
// queue; where the system refused one (a note on standard error says so), the machine's.
void RemoveShellQueue();

}  // namespace pelmora_test
