// Entering an IPC namespace of one's own: a new message-queue file system in which the shell's
// queue starts absent and this machine's own queue is never seen. The programs started after it
// inherit it.
#pragma once

namespace pelmora_test {

// Root (CAP_SYS_ADMIN) takes a new IPC namespace directly. Anyone else first takes a user
// namespace of their own with their own ids mapped, so that what they make keeps its owner.
// False, with errno saying why, where the system refuses both.
bool EnterPrivateIpc();

}  // namespace pelmora_test
