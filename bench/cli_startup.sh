#!/usr/bin/env bash
# Whole-process time of `kavrel list-scans` on a database of 1,000 scans.
#
#   bench/cli_startup.sh [path/to/kavrel] [runs]
#
# Builds a throw-away HOME (settings with client access control off, the schema created by
# the program itself, then 1,000 scans inserted with sqlite3), runs the command `runs` times
# (default 20) and prints the median, minimum and maximum wall time. With perf installed it
# also prints `perf stat` over the same runs: task-clock (CPU time) is far less noisy than
# wall time on a busy machine. Further knobs: KAVREL_BENCH_SCANS (default 1000),
# KAVREL_BENCH_RESULTS (keyword results per scan, default 0), KAVREL_BENCH_KEEP=1 keeps HOME.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kavrel="${1:-$here/build-rel/kavrel}"
runs="${2:-20}"
scans="${KAVREL_BENCH_SCANS:-1000}"
results="${KAVREL_BENCH_RESULTS:-0}"

if [[ ! -x "$kavrel" ]]; then
  echo "no executable at $kavrel (give the path of a Release build's kavrel)" >&2
  exit 1
fi
for tool in sqlite3 python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

home="$(mktemp -d "${TMPDIR:-/tmp}/kavrel-startup-XXXXXX")"
if [[ "${KAVREL_BENCH_KEEP:-0}" != 1 ]]; then
  trap 'rm -rf "$home"' EXIT
fi
data="$home/Library/Application Support/com.kavrel.app"
mkdir -p "$data"
printf '{"cliAuthEnabled": false}\n' >"$data/settings.json"

export HOME="$home" KAVREL_LOG=off NO_COLOR=1
# The first run creates the database and its schema.
"$kavrel" list-scans >/dev/null

sqlite3 "$data/kavrel.db" <<SQL
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $scans)
INSERT INTO scans (timestamp, app_idea, chosen_languages, error_count, status, seed_keywords)
SELECT datetime('2025-01-01', '+' || i || ' minutes'),
       'An app idea number ' || i || ' for tracking habits and daily routines',
       '["en","de","fr"]', i % 3, 'done', 'habit tracker, routine planner'
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $results)
INSERT INTO keyword_results (scan_id, language, english_keyword, translated_keyword,
                             opportunity_score, score_label, top_app_titles_json, store)
SELECT s.id, 'en', 'keyword ' || n.i, 'keyword ' || n.i, 50, 'Medium', '[]', 'Google Play'
FROM scans s, n WHERE $results > 0;
COMMIT;
SQL

count="$("$kavrel" list-scans --limit 100000 | grep -c '"id"' || true)"
if [[ "$count" != "$scans" ]]; then
  echo "expected $scans scans in the listing, got $count" >&2
  exit 1
fi

echo "executable: $kavrel"
echo "shared libraries loaded: $(ldd "$kavrel" | wc -l)"
echo "database: $scans scans, $results keyword results each"

python3 - "$kavrel" "$runs" <<'PY'
import statistics, subprocess, sys, time
exe, runs = sys.argv[1], int(sys.argv[2])
# One untimed run warms the page cache.
subprocess.run([exe, "list-scans"], stdout=subprocess.DEVNULL, check=True)
times = []
for _ in range(runs):
    start = time.perf_counter()
    subprocess.run([exe, "list-scans"], stdout=subprocess.DEVNULL, check=True)
    times.append((time.perf_counter() - start) * 1000.0)
print(f"list-scans wall time over {runs} runs: median {statistics.median(times):.1f} ms, "
      f"min {min(times):.1f} ms, max {max(times):.1f} ms")
PY

if command -v perf >/dev/null && perf stat -e task-clock true >/dev/null 2>&1; then
  perf stat -r "$runs" -e task-clock,page-faults,context-switches "$kavrel" list-scans \
    2>&1 >/dev/null | grep -E 'task-clock|page-faults|context-switches|elapsed'
fi
