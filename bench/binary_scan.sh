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
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target korvane_bench_binary_scan
"$build/bin/korvane_bench_binary_scan" --benchmark_counters_tabular=true
