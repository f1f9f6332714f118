# offline CMD [ARGS...]: runs a command in a private network namespace that has only loopback,
# so no test can send a packet (not even a name lookup) beyond this machine. Needs root, as CI
# has; elsewhere the command runs as it is.
offline() {
  if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    unshare -n -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
  else
    "$@"
  fi
}
