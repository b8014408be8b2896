#!/usr/bin/env bash
# Our Google Play page parse beside the JavaScript peer's (google-play-scraper, pinned in
# bench/gp_peer/package-lock.json) on the same saved pages: each saved search page and the 2026
# app pages (target: ours at least 10 times as fast on every page). For each page the two run
# in turn, `pairs` times (default 5), each run timing many parses of the page in one process
# after a warm-up; the figure is the median of the pairs' ratios (peer time / our time), in CPU
# time, which a busy machine disturbs far less than wall time (the wall-time ratio is printed
# beside it). The peer's CPU time is its process's, collector threads included.
#
#   bench/gp_parse.sh [build dir] [pairs]
#
# Without a build dir it makes the benchmarks' Release build (bench/build.sh) of kavrel and
# bench_gp_parse. The peer is installed into bench/gp_peer/node_modules on first use (npm ci;
# needs the npm registry once). Run it pinned away from other work, e.g. taskset -c 2-7.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-}"
pairs="${2:-5}"
if [[ -z "$build" ]]; then
  build="$("$here/bench/build.sh" kavrel bench_gp_parse)"
fi
bin="$build/bench/bench_gp_parse"
[[ -x "$bin" ]] || { echo "no $bin: build the target bench_gp_parse first" >&2; exit 1; }
peer="$here/bench/gp_peer"
if [[ ! -d "$peer/node_modules/google-play-scraper" ]]; then
  (cd "$peer" && npm ci --no-audit --no-fund --ignore-scripts >&2)
fi

python3 - "$bin" "$peer/peer.mjs" "$here/tests/fixtures/real" "$pairs" <<'PY'
import json, os, statistics, subprocess, sys, tempfile
bin, peer, fixtures, pairs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
# (our benchmark, the peer's kind, page)
pages = [
    ("SearchPage/Unicorns2022", "search", "gp_search_html/2022_sunaoka_search_unicorns_en-us.html"),
    ("SearchPage/Panda2026", "search", "gp_search_html/2026_MrAdex77_search_panda_en-us.html"),
    ("AppPage/Translate2026", "app",
     "gp_app_html/2026_MrAdex77_details_com.google.android.apps.translate.html"),
    ("AppPage/Minecraft2026", "app", "gp_app_html/2026_MrAdex77_details_com.mojang.minecraftpe.html"),
]

def ours(name):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([bin, f"--benchmark_filter=^{name}$", "--benchmark_min_time=0.5",
                        f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                       check=True, capture_output=True)
        rows = [b for b in json.load(open(out.name))["benchmarks"] if b["run_type"] == "iteration"]
    if not rows or rows[0].get("error_occurred"):
        sys.exit(f"{name}: {rows[0].get('error_message') if rows else 'no result'}")
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[rows[0]["time_unit"]]
    return rows[0]["cpu_time"] * scale, rows[0]["real_time"] * scale

def theirs(kind, page):
    got = subprocess.run(["node", peer, kind, page, "1"], check=True, capture_output=True,
                         text=True, cwd=os.path.dirname(peer))
    row = json.loads(got.stdout.strip().splitlines()[-1])
    if not row["found"]:
        sys.exit(f"the peer read nothing from {page}")
    return row["cpu_ns_per_parse"] / 1000, row["ns_per_parse"] / 1000

print(f"{pairs} pairs per page; CPU time per parse in microseconds (medians); "
      "ratio = peer / ours, CPU time (wall time)")
worst = None
for name, kind, page in pages:
    mine, peers, ratios, wall_ratios = [], [], [], []
    for _ in range(pairs):
        a, a_wall = ours(name)
        b, b_wall = theirs(kind, os.path.join(fixtures, page))
        mine.append(a); peers.append(b); ratios.append(b / a); wall_ratios.append(b_wall / a_wall)
    r = statistics.median(ratios)
    worst = r if worst is None else min(worst, r)
    print(f"{name:24s} ours {statistics.median(mine):7.1f}  peer {statistics.median(peers):7.1f}  "
          f"ratio {r:5.1f} (min {min(ratios):.1f}, max {max(ratios):.1f}; "
          f"wall {statistics.median(wall_ratios):.1f})")
print(f"lowest ratio {worst:.1f} (target >= 10); load average {os.getloadavg()[0]:.1f}")
PY
