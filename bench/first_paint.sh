#!/usr/bin/env bash
# Time from starting `kavrel` (the window application) to its front end painted in the
# window, median of 5 starts under Xvfb (target: under 1.5 s); and the size of the front end
# embedded in the window module, Brotli-compressed and as built.
#
#   bench/first_paint.sh [build dir] [runs]
#
# Without a build dir it makes the benchmarks' Release build (bench/build.sh) of kavrel and
# bench_first_paint. The starts run on their own Xvfb display, session bus and unlocked
# keyring (as on a desktop, where the Secret Service is already there); see
# bench/first_paint.cpp for what "painted" means.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-}"
runs="${2:-5}"
if [[ -z "$build" ]]; then
  build="$("$here/bench/build.sh" kavrel bench_first_paint)"
fi
bin="$build/bench/bench_first_paint"
[[ -x "$bin" ]] || { echo "no $bin: build the target bench_first_paint first" >&2; exit 1; }

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$here/scripts/with-keyring" \
  "$bin" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=false \
  --benchmark_format=console 2>/dev/null | tee "$out" | grep -E "^BM_|^-|^Benchmark" || true
median=$(awk '/_median/ { print $2, $3 }' "$out")
[[ -n "$median" ]] || { echo "the benchmark gave no result" >&2; exit 1; }
echo "first paint: median $median of $runs starts (target < 1.5 s)"

# The embedded front end, from the generated table of the same build.
generated="$build/generated/kavrel/app/embedded_assets.cpp"
if [[ -f "$generated" ]]; then
  packed=$(sed -n 's/^const std::size_t kCompressedBytes = \([0-9]*\);$/\1/p' "$generated")
  plain=$(grep -o '}, [0-9]*},$' "$generated" | grep -o '[0-9]*' | awk '{ s += $1 } END { print s }')
  files=$(grep -c '^    {"/' "$generated")
  echo "embedded front end: $files files, $packed bytes compressed ($plain bytes as built)"
fi
echo "window module (libkavrel_window.so): $(stat -c %s "$build/libkavrel_window.so") bytes"
