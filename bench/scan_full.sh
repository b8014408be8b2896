#!/bin/sh
# The full-scan benchmark with its peak memory: the loopback fakes run in a process of their
# own (bench_scan_full --serve-fakes), the scan under /usr/bin/time -v, so the peak is the
# scan's alone. Fails when it reaches 100 MB.
# Usage: bench/scan_full.sh [build dir [benchmark options...]]
#   (a Release build is meant; without one, or with "", the benchmarks' own build made by
#   bench/build.sh). The case with the scan's waits in full needs KAVREL_BENCH_SCAN_FULL=1
#   (about nine minutes).
set -eu
build=${1:-}
[ $# -gt 0 ] && shift
if [ -z "$build" ]; then
  build=$("$(dirname "$0")/build.sh" bench_scan_full)
fi
bin="$build/bench/bench_scan_full"
[ -x "$bin" ] || { echo "no $bin: build the target bench_scan_full first" >&2; exit 1; }
work=$(mktemp -d)
fakes_pid=
cleanup() {
  [ -n "$fakes_pid" ] && kill "$fakes_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$bin" --serve-fakes >"$work/env" &
fakes_pid=$!
tries=0
until grep -q '^KAVREL_BENCH_AI_URL=' "$work/env" 2>/dev/null; do
  tries=$((tries + 1))
  [ "$tries" -le 100 ] || { echo "the fakes did not start" >&2; exit 1; }
  sleep 0.1
done

env $(cat "$work/env") /usr/bin/time -v "$bin" "$@" 2>"$work/time"
peak_kb=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$work/time")
echo "peak memory of the scan process: $peak_kb kB ($((peak_kb / 1024)) MB)"
if [ "$peak_kb" -ge $((100 * 1024)) ]; then
  echo "over the 100 MB limit" >&2
  exit 1
fi
