#!/usr/bin/env bash
# The local demo of scripts/run: nginx on 127.0.0.1 serving a small signed sample release (made by
# quor-demo-release in DEMO_DIR), with the service API status beside it, the matching release key
# and an install root in DEMO_DIR (unless QUOR_INSTALL_ROOT is set), and the launcher pointed at it.
# However it ends (the window closed, Ctrl+C, SIGTERM or SIGHUP to this script), the launcher ends
# first and nginx after it.
#
#   scripts/lib/demo.sh BIN_DIR DEMO_DIR
set -euo pipefail
bin="$1"
demo="$2"
mkdir -p "$demo"
key_line="$("$bin/quor-demo-release" "$demo")"
# shellcheck source=nginx.sh
source "$(dirname "${BASH_SOURCE[0]}")/nginx.sh"
nginx_start "$demo/cdn"
trap nginx_stop EXIT
export QUOR_RELEASE_BASE="$NGINX_URL"
export QUOR_AUTH_BASE="$NGINX_URL/api"
export QUOR_RELEASE_PUBKEY="${key_line#QUOR_RELEASE_PUBKEY=}"
export QUOR_INSTALL_ROOT="${QUOR_INSTALL_ROOT:-$demo/install}"
export QUOR_CHANNEL_LABEL="${QUOR_CHANNEL_LABEL:-DEMO}"
echo "demo release CDN and service API: $NGINX_URL (install root $QUOR_INSTALL_ROOT)"
# In the background, so that a signal to this script is handled at once: passed on to the launcher,
# which then closes as it does for its own window, and waited for.
"$bin/quorvander-launcher" &
launcher=$!
trap 'kill -TERM "$launcher" 2>/dev/null || true' INT TERM HUP
status=0
wait "$launcher" || status=$?
while kill -0 "$launcher" 2>/dev/null; do
  wait "$launcher" || status=$?
done
exit "$status"
