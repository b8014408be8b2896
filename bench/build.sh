#!/usr/bin/env bash
# Makes (or brings up to date) the build folder the benchmarks use: a Release build without
# tests, so without the test hooks, as the program ships. Prints the folder's path last.
#
#   bench/build.sh [target...]      (default: kavrel and every benchmark)
#
# KAVREL_BENCH_BUILD_DIR names another folder (default build-bench at the top of the tree).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KAVREL_BENCH_BUILD_DIR:-$here/build-bench}"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVREL_TESTS=OFF \
  -DKAVREL_BENCH=ON -DKAVREL_SANITIZE=OFF "${launcher[@]}" >&2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(all)
cmake --build "$build" --parallel "${KAVREL_BENCH_JOBS:-$(nproc)}" --target "${targets[@]}" >&2
# What ships carries no test code.
"$here/scripts/check-shipped-symbols" "$build" >&2
echo "$build"
