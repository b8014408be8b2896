#!/usr/bin/env bash
# Whole-process time of `kavrel list-scans` on a database of 1,000 scans, against the
# sqlite3 shell printing the same history as JSON, and of `kavrel help` against
# `sqlite3 :memory: 'select 1'` (the yardsticks: targets are under 20 ms and within 1.2 times
# the yardstick).
#
#   bench/cli_startup.sh [path/to/kavrel] [runs]
#
# Without a path it makes the benchmarks' Release build first (bench/build.sh) and uses its
# kavrel. Builds a throw-away HOME (settings with client access control off, the schema
# created by the program itself, then 1,000 scans inserted with sqlite3), then runs the two
# four commands in turn, `runs` times each (default 20): each pair shares the machine's load
# of the moment, so its ratio stays meaningful on a busy machine. Prints the median, minimum and
# maximum wall time of each and the median of the pairs' ratios. With perf installed it also
# prints `perf stat` of list-scans: task-clock (CPU time) is far less noisy than wall time.
# Further knobs: KAVREL_BENCH_SCANS (default 1000), KAVREL_BENCH_RESULTS (keyword results per
# scan, default 0), KAVREL_BENCH_KEEP=1 keeps HOME.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [[ $# -ge 1 ]]; then
  kavrel="$1"
else
  kavrel="$("$here/bench/build.sh" kavrel)/kavrel"
fi
runs="${2:-20}"
scans="${KAVREL_BENCH_SCANS:-1000}"
results="${KAVREL_BENCH_RESULTS:-0}"

if [[ ! -x "$kavrel" ]]; then
  echo "no executable at $kavrel" >&2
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

# The yardstick: the history's own statement (db/internal.h, kScanHistoryAll), printed by the
# sqlite3 shell as JSON. It prints every scan; list-scans reads every scan too (the history
# has no limit) and prints the newest 20.
history_sql="SELECT s.id, s.timestamp, s.app_idea, s.chosen_languages,
  (SELECT COUNT(DISTINCT kr.translated_keyword || '::' || kr.language)
   FROM keyword_results kr WHERE kr.scan_id = s.id) AS result_count,
  s.error_count, COALESCE(s.status, 'done') AS status FROM scans s ORDER BY s.id DESC"

python3 - "$runs" "$kavrel" "$data/kavrel.db" "$history_sql" <<'PY'
import statistics, subprocess, sys, time
runs, exe, db, sql = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
commands = {"kavrel list-scans": [exe, "list-scans"],
            "sqlite3 -json": ["sqlite3", "-readonly", "-json", db, sql],
            "kavrel help": [exe, "help"],
            "sqlite3 :memory:": ["sqlite3", ":memory:", "select 1"]}

def timed(argv):
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - start) * 1000.0

# One untimed run of each warms the page cache.
for argv in commands.values():
    timed(argv)
times = {name: [] for name in commands}
for _ in range(runs):
    for name, argv in commands.items():
        times[name].append(timed(argv))
for name, values in times.items():
    print(f"{name:18} wall time over {runs} runs: median {statistics.median(values):.1f} ms, "
          f"min {min(values):.1f} ms, max {max(values):.1f} ms")
for ours, yardstick in (("kavrel list-scans", "sqlite3 -json"), ("kavrel help", "sqlite3 :memory:")):
    ratios = [a / b for a, b in zip(times[ours], times[yardstick])]
    print(f"{ours} / {yardstick}, pair by pair: median {statistics.median(ratios):.2f}, "
          f"min {min(ratios):.2f}, max {max(ratios):.2f} (target <= 1.2)")
PY

if command -v perf >/dev/null && perf stat -e task-clock true >/dev/null 2>&1; then
  perf stat -r "$runs" -e task-clock,page-faults,context-switches "$kavrel" list-scans \
    2>&1 >/dev/null | grep -E 'task-clock|page-faults|context-switches|elapsed'
fi
