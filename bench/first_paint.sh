#!/usr/bin/env bash
# The window application beside a bare WebKit window (bench/bare_webview.c): start to first
# paint, and PSS summed over the window's processes when idle on the research page with 1,000
# scans in history (targets: first paint within 1.3 times the bare window, memory within 1.2
# times). Starts alternate between the two, `runs` pairs of each (default 5); the figure is the
# median of the pairs' ratios. Then the size of the front end embedded in the window module.
#
#   bench/first_paint.sh [build dir] [runs]
#
# Without a build dir it makes the benchmarks' Release build (bench/build.sh) of kavrel,
# bench_first_paint and bench_bare_webview. The starts run on their own Xvfb display, session
# bus and unlocked keyring (as on a desktop, where the Secret Service is already there); see
# bench/first_paint.cpp for what "painted" and "idle" mean. KAVREL_BENCH_FILTER picks one of
# the two benchmarks (a regular expression: FirstPaint or IdleMemory).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-}"
runs="${2:-5}"
if [[ -z "$build" ]]; then
  build="$("$here/bench/build.sh" kavrel bench_first_paint bench_bare_webview)"
fi
bin="$build/bench/bench_first_paint"
[[ -x "$bin" ]] || { echo "no $bin: build the target bench_first_paint first" >&2; exit 1; }

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$here/scripts/with-keyring" \
  "$bin" --benchmark_repetitions="$runs" --benchmark_out="$out" --benchmark_out_format=json \
  --benchmark_filter="${KAVREL_BENCH_FILTER:-.}" >/dev/null 2>&1 || true
python3 - "$out" <<'PY'
import json, statistics, sys
try:
    data = json.load(open(sys.argv[1]))
except ValueError:
    sys.exit("the benchmark gave no result")
runs = {}
for b in data.get("benchmarks", []):
    if b.get("run_type") != "iteration":
        continue
    if b.get("error_occurred"):
        print(f"{b['run_name']}: {b.get('error_message')}")
        continue
    runs.setdefault(b["run_name"], []).append(b)
if not runs:
    sys.exit("the benchmark gave no result")
def med(rows, key):
    return statistics.median(r[key] for r in rows)
def spread(rows, key):
    values = [r[key] for r in rows]
    return f"{statistics.median(values):.2f} (min {min(values):.2f}, max {max(values):.2f})"
for name, rows in runs.items():
    n = len(rows)
    if name.startswith("BM_FirstPaint"):
        print(f"first paint, {n} pairs: kavrel median {med(rows, 'real_time'):.0f} ms, "
              f"bare window {med(rows, 'floor_s') * 1000:.0f} ms; "
              f"ratio pair by pair {spread(rows, 'ratio')} (target <= 1.3)")
    elif name.startswith("BM_IdleMemory"):
        print(f"idle PSS, {n} pairs: kavrel median {med(rows, 'app_MB'):.1f} MB "
              f"(ui {med(rows, 'ui_MB'):.1f}, web {med(rows, 'web_MB'):.1f}, "
              f"network {med(rows, 'network_MB'):.1f}), bare window {med(rows, 'floor_MB'):.1f} MB "
              f"(web {med(rows, 'floor_web_MB'):.1f}); ratio pair by pair {spread(rows, 'ratio')} "
              f"(target <= 1.2)")
PY

# The embedded front end, from the generated table of the same build.
generated="$build/generated/kavrel/app/embedded_assets.cpp"
if [[ -f "$generated" ]]; then
  packed=$(sed -n 's/^const std::size_t kCompressedBytes = \([0-9]*\);$/\1/p' "$generated")
  plain=$(grep -o '}, [0-9]*},$' "$generated" | grep -o '[0-9]*' | awk '{ s += $1 } END { print s }')
  files=$(grep -c '^    {"/' "$generated")
  echo "embedded front end: $files files, $packed bytes compressed ($plain bytes as built)"
fi
echo "window module (libkavrel_window.so): $(stat -c %s "$build/libkavrel_window.so") bytes"
