#!/usr/bin/env bash
# A throw-away nginx serving one folder on 127.0.0.1 and a free port, as the release CDN in
# tests and benchmarks. Everything it writes (config, pid, logs, temp folders) lives in its own
# state folder; nothing outside it is touched.
#
# Sourced:
#   source scripts/lib/nginx.sh
#   nginx_start /path/to/root      # sets NGINX_PORT, NGINX_URL, NGINX_STATE
#   curl "$NGINX_URL/blobs/ab/ab12..."
#   nginx_stop                     # stops it and deletes its state folder
# Run:
#   scripts/lib/nginx.sh start ROOT   # prints "PORT STATE_DIR"
#   scripts/lib/nginx.sh stop STATE_DIR

nginx__free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

nginx_start() {
  local root
  root="$(cd "$1" && pwd)" || return 1
  NGINX_STATE="$(mktemp -d "${TMPDIR:-/tmp}/quor-nginx.XXXXXX")"
  local user_line=""
  # A root master hands requests to an unprivileged worker that could not read a private folder.
  [ "$(id -u)" -eq 0 ] && user_line="user root root;"
  local attempt
  for attempt in 1 2 3 4 5; do
    NGINX_PORT="$(nginx__free_port)"
    mkdir -p "$NGINX_STATE/tmp"
    cat >"$NGINX_STATE/nginx.conf" <<EOF
$user_line
worker_processes 1;
pid $NGINX_STATE/nginx.pid;
error_log $NGINX_STATE/error.log warn;
events { worker_connections 256; }
http {
  access_log $NGINX_STATE/access.log;
  client_body_temp_path $NGINX_STATE/tmp/body;
  proxy_temp_path $NGINX_STATE/tmp/proxy;
  fastcgi_temp_path $NGINX_STATE/tmp/fastcgi;
  uwsgi_temp_path $NGINX_STATE/tmp/uwsgi;
  scgi_temp_path $NGINX_STATE/tmp/scgi;
  default_type application/octet-stream;
  sendfile on;
  tcp_nopush on;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $root;
    location / { }
  }
}
EOF
    if nginx -p "$NGINX_STATE" -e "$NGINX_STATE/error.log" -c "$NGINX_STATE/nginx.conf" 2>>"$NGINX_STATE/start.log"; then
      local i
      for i in $(seq 50); do
        [ -s "$NGINX_STATE/nginx.pid" ] && break
        sleep 0.1
      done
      NGINX_URL="http://127.0.0.1:$NGINX_PORT"
      export NGINX_PORT NGINX_URL NGINX_STATE
      return 0
    fi
    # The port was taken between the probe and the start: try another.
  done
  echo "nginx did not start; see $NGINX_STATE/start.log" >&2
  return 1
}

nginx_stop() {
  local state="${1:-$NGINX_STATE}"
  [ -n "$state" ] && [ -d "$state" ] || return 0
  if [ -s "$state/nginx.pid" ]; then
    local pid
    pid="$(cat "$state/nginx.pid")"
    kill -QUIT "$pid" 2>/dev/null
    local i
    for i in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  rm -rf "$state"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case "${1:-}" in
    start) nginx_start "$2" && echo "$NGINX_PORT $NGINX_STATE" ;;
    stop) nginx_stop "$2" ;;
    *) echo "usage: $0 start ROOT | stop STATE_DIR" >&2; exit 2 ;;
  esac
fi
