# Power cuts at every durable step of an install, update, tree-only update, repair and roll-back,
# on loop-mounted ext4 and XFS (native/tests/power_cut). Needs root and loop devices: skips with a
# message otherwise. Whatever a test leaves mounted or attached under its own temporary folder is
# released on the way out.
set -euo pipefail
source "$QUOR_ROOT/scripts/lib/offline.sh"
if [ "$(id -u)" -ne 0 ]; then echo "power cuts skipped: not root"; exit 0; fi
if [ ! -e /dev/loop-control ]; then echo "power cuts skipped: no loop devices"; exit 0; fi
"$QUOR_ROOT/scripts/build"
work="$(mktemp -d)"
release() {
  set +e
  findmnt -rn -o TARGET | grep -F "$work/" | sort -r | while read -r target; do umount -l "$target"; done
  losetup -n -O NAME,BACK-FILE -l | grep -F "$work/" | while read -r device _; do losetup -d "$device"; done
  rm -rf "$work"
}
trap release EXIT
start=$SECONDS
status=0
TMPDIR="$work" offline ctest --test-dir "$QUOR_ROOT/build" --output-on-failure -j"$(nproc)" -L power-cut || status=$?
grep -h '^power cut ' "$QUOR_ROOT/build/Testing/Temporary/LastTest.log" | sort || true
echo "power cuts took $((SECONDS - start)) s"
exit "$status"
