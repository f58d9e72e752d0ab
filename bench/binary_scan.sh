#!/usr/bin/env bash
# Builds and runs the scan-against-floor benchmark: bench/binary_scan.sh [BUILD_DIR]
# It writes a ~300 MB .ipa (and an unpacked copy) under the system temporary
# folder, removed when it ends, and prints scan_s, floor_s and their ratio;
# then the scan against one decompression pass (unzip -p) of the same archive,
# default and --extended-checks, with the ratio of the medians and the peak
# memory (of the benchmark process, corpus included). KORVANE_NATIVE_TOOLS=0
# measures the same with the real binary tools, KORVANE_UNPACKER=unzip with
# the unzip tool unpacking; both together give the scan as it was before
# either.
#
# The decompression rows come twice: real:1 is an .ipa of real iOS Mach-O
# files (deflated, built once into ~/.cache/korvane/bench from the packages
# scripts/fetch-real-bundles.sh caches; skipped with a message when they are
# missing), real:0 the synthetic one. Each row runs in its own process so its
# peak memory is its own. KORVANE_BENCH_ROWS=decompression runs only those.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target korvane_bench_binary_scan
bench="$build/bin/korvane_bench_binary_scan"
if [ "${KORVANE_BENCH_ROWS:-all}" = all ]; then
  "$bench" --benchmark_counters_tabular=true --benchmark_filter='BM_ScanAgainstToolFloor|BM_CancelToReturn'
fi
"$root/scripts/fetch-real-bundles.sh" || true
for real in 1 0; do
  for extended in 0 1 2; do
    "$bench" --benchmark_counters_tabular=true \
      --benchmark_filter="BM_ScanAgainstDecompression/extended:$extended/real:$real/"
  done
done
