#!/usr/bin/env bash
# Shared pieces of the benchmark scripts (sourced, never run): measuring a command, keeping
# every round's figures, the median and spread of them, and the pipeline baselines built from
# standard tools (curl, zstd, openssl dgst -sha256, coreutils sync for the flushes).
#
# Callers set $work (a scratch folder) and $NGINX_URL before using the baselines.

# "seconds peak_kib" of a command: wall time of the whole process, and the peak resident memory
# of its largest process. Its output is kept in $work/stdout and $work/stderr.
measure() {
  sync
  /usr/bin/time -o "$work/time" -f '%e %M' "$@" >"$work/stdout" 2>"$work/stderr" || {
    echo "failed: $* ($(tail -3 "$work/stderr"))" >&2
    exit 1
  }
  tail -1 "$work/time"
}

# Every round's time and the highest peak, by key.
declare -A bench_times bench_mem
record() { # KEY SECONDS KIB
  [ -n "$2" ] || { echo "a measured command failed: $1" >&2; exit 1; }
  bench_times[$1]="${bench_times[$1]:-} $2"
  if [ -z "${bench_mem[$1]:-}" ] || [ "$3" -gt "${bench_mem[$1]}" ]; then bench_mem[$1]="$3"; fi
}
# Measures a command and records it under KEY.
timed() { # KEY COMMAND...
  local key="$1" t m
  shift
  read -r t m < <(measure "$@")
  record "$key" "$t" "$m"
}

median() { # KEY
  tr ' ' '\n' <<<"${bench_times[$1]}" | grep . | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# "min-max" of the rounds.
spread() { # KEY
  tr ' ' '\n' <<<"${bench_times[$1]}" | grep . | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f-%.2f", lo, hi }'
}
peak_mib() { echo $(( ${bench_mem[$1]} / 1024 )); }
ratio() { # KEY_A KEY_B: median of A over median of B
  awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'
}

drop_caches() {
  sync
  if [ -w /proc/sys/vm/drop_caches ]; then echo 3 >/proc/sys/vm/drop_caches; else return 1; fi
}

# One digest pass with OpenSSL over every file under the folders given.
openssl_pass() { # FOLDER...
  find "$@" -type f -print0 | xargs -0 -r openssl dgst -sha256 >/dev/null
}

# The same files hashed by JOBS OpenSSL processes at once, dealt out to them in turn (so the
# large files spread over all of them): the floor of a parallel check or repair on JOBS threads.
openssl_parallel_pass() { # JOBS FOLDER...
  local jobs="$1" parts part
  shift
  parts="$(mktemp -d)"
  find "$@" -type f | awk -v j="$jobs" -v d="$parts" '{ print > (d "/" (NR % j)) }'
  for part in "$parts"/*; do xargs -r -d '\n' openssl dgst -sha256 <"$part" >/dev/null & done
  wait
  rm -rf "$parts"
}

# The install pipeline from standard tools, for every blob of a listing ("KIND PATH SIZE SHA256
# ZSIZE|-", as bench_install layout prints it), in listing order: one curl with keep-alive for
# all blobs, zstd -d, openssl dgst -sha256 over the unpacked files and one flush per file.
# With "commit" it makes the flushes the launcher makes, no more and no fewer: every downloaded
# .zst before it is unpacked, every unpacked blob, then every file is copied to its place under
# OUT/final (the content commit and the tree assembly), and the content files' copies and each
# of their folders once are flushed again, as are the tree's copies and every folder of the
# tree (its verification), then the folder holding the tree twice (after the swap, and after
# the replaced tree is kept).
pipeline() { # LIST OUT [commit]
  local list="$1" out="$2" mode="${3:-}"
  rm -rf "$out"
  mkdir -p "$out/staging"
  awk -v base="$NGINX_URL" -v out="$out/staging" '{
      sha = $4; url = base "/blobs/" substr(sha, 1, 2) "/" sha; suffix = ($5 == "-") ? "" : ".zst";
      printf "url = \"%s%s\"\noutput = \"%s/%s%s\"\n", url, suffix, out, sha, suffix
    }' "$list" >"$out/curl.cfg"
  curl -s --fail -K "$out/curl.cfg"
  (
    cd "$out/staging"
    if [ "$mode" = commit ]; then find . -name '*.zst' -print0 | xargs -0 -r sync; fi
    find . -name '*.zst' -print0 | xargs -0 -r zstd -dq --rm
    find . -type f -print0 | xargs -0 -r openssl dgst -sha256 >/dev/null
    find . -type f -print0 | xargs -0 -r sync
  )
  [ "$mode" = commit ] || return 0
  # One process for all the copies, so that the baseline pays no process start per file.
  awk -v out="$out" '{ print out "/staging/" $4 "\t" out "/final/" $2 }' "$list" | python3 -c '
import os, shutil, sys
for line in sys.stdin:
    source, target = line.rstrip("\n").split("\t")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(source, target)'
  awk -v out="$out/final" '$1 == "content" { print out "/" $2 }' "$list" | tr '\n' '\0' | xargs -0 -r sync
  awk -v out="$out/final" '$1 == "content" { p = out "/" $2; sub(/\/[^\/]*$/, "", p); print p }' "$list" |
    sort -u | tr '\n' '\0' | xargs -0 -r sync
  # The tree is final/ itself: every tree file's copy, every folder up to final/, then final/'s parent.
  if awk '$1 == "tree" { found = 1 } END { exit !found }' "$list"; then
    awk -v out="$out/final" '$1 == "tree" { print out "/" $2 }' "$list" | tr '\n' '\0' | xargs -0 -r sync
    awk -v out="$out/final" '$1 == "tree" { p = $2; while (sub(/\/[^\/]*$/, "", p)) print out "/" p; print out }' "$list" |
      sort -u | tr '\n' '\0' | xargs -0 -r sync
    sync "$out" "$out"
  fi
}
