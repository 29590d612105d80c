# Sourced by the scripts that run the launcher or open the shell queue, so that the queue they
# write and read is one of their own and never this machine's.
#
#   in_private_ipc COMMAND...   runs COMMAND in a new IPC namespace: directly as root, otherwise
#                               in a user namespace of its own with the caller's ids mapped.
#                               Status 77 without running anything where the system refuses both.
#   private_ipc_reenter "$0" "$@"
#                               runs the calling script again, whole, in such a namespace, and
#                               exits with its status; returns at once inside it.

private_ipc_way() {
  if unshare --ipc true 2>/dev/null; then
    echo "unshare --ipc"
  elif unshare --user --map-current-user --ipc true 2>/dev/null; then
    echo "unshare --user --map-current-user --ipc"
  fi
}

in_private_ipc() {
  local way
  way=$(private_ipc_way)
  if [[ -z $way ]]; then
    echo "$(basename "$0"): this system refuses a private IPC namespace, and $1 is not run against this machine's shell queue" >&2
    return 77
  fi
  $way -- "$@"
}

private_ipc_reenter() {
  [[ ${PELMORA_PRIVATE_IPC:-} == "$$" ]] && return 0
  local script=$1 status=0
  shift
  # The namespace's shell becomes the script's own process: its $$ is what it finds here.
  in_private_ipc bash -c 'PELMORA_PRIVATE_IPC=$$ exec bash "$0" "$@"' "$script" "$@" || status=$?
  exit "$status"
}
