#!/usr/bin/env bash
# Time from starting `kavrel` (the window application) to its front end painted in the
# window: the median of 5 runs under Xvfb (target: under 1.5 s); and the size of the front
# end embedded in the window module (Brotli-compressed, and as built).
#
#   bench/first_paint.sh [path/to/kavrel] [runs]
#
# Without a path it makes the benchmarks' Release build first (bench/build.sh) and uses its
# kavrel. Runs inside its own Xvfb display and session bus (it starts them when DISPLAY is
# not set). Each run starts the program with the same throw-away HOME (one warm-up start
# first, so the data folder and database exist, as on any start after the first), then looks
# at the screen until the front end shows: the whole screen grabbed with ImageMagick's
# `import` and its colours counted, until at least 16 differ (an unpainted window is one flat
# colour). The figure includes up to one grab (~30-60 ms) of lateness.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "$@"
fi

if [[ $# -ge 1 && -n "$1" ]]; then
  kavrel="$(realpath "$1")"
else
  kavrel="$("$here/bench/build.sh" kavrel)/kavrel"
fi
runs="${2:-5}"
[[ -x "$kavrel" ]] || { echo "no executable at $kavrel" >&2; exit 1; }
for tool in import identify; do
  command -v "$tool" >/dev/null || { echo "$tool (ImageMagick) is needed" >&2; exit 1; }
done

home="$(mktemp -d "${TMPDIR:-/tmp}/kavrel-paint-XXXXXX")"
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

colours() {
  import -silent -window root png:- 2>/dev/null | identify -format '%k' - 2>/dev/null || echo 0
}

# One start: prints the seconds from launch to the painted front end.
one_run() {
  local start now n
  # The screen must be blank before the program starts.
  n=$(colours)
  if ((n >= 16)); then echo "the screen is not blank before the start" >&2; exit 1; fi
  start=$(date +%s.%N)
  HOME="$home" KAVREL_LOG=off NO_COLOR=1 "$kavrel" >/dev/null 2>&1 &
  pid=$!
  while :; do
    n=$(colours)
    now=$(date +%s.%N)
    ((n >= 16)) && break
    if ! kill -0 "$pid" 2>/dev/null; then echo "kavrel ended before it painted" >&2; exit 1; fi
    if awk -v a="$start" -v b="$now" 'BEGIN { exit !(b - a > 60) }'; then
      echo "nothing painted within 60 s" >&2
      exit 1
    fi
  done
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
  awk -v a="$start" -v b="$now" 'BEGIN { printf "%.3f\n", b - a }'
}

one_run >/dev/null  # warm-up: the data folder, the database, the file cache
times=()
for ((i = 1; i <= runs; i++)); do
  t=$(one_run)
  times+=("$t")
  echo "run $i: $t s"
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "first paint: median $median s of $runs runs (target < 1.5 s)"

# The embedded front end, from the generated table of the same build.
generated="$(dirname "$kavrel")/generated/kavrel/app/embedded_assets.cpp"
if [[ -f "$generated" ]]; then
  packed=$(sed -n 's/^const std::size_t kCompressedBytes = \([0-9]*\);$/\1/p' "$generated")
  plain=$(grep -o '}, [0-9]*},$' "$generated" | grep -o '[0-9]*' | awk '{ s += $1 } END { print s }')
  files=$(grep -c '^    {"/' "$generated")
  echo "embedded front end: $files files, $packed bytes compressed ($plain bytes as built)"
fi
echo "window module: $(stat -c %s "$(dirname "$kavrel")/libkavrel_window.so") bytes"
