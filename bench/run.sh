#!/usr/bin/env bash
# Runs every benchmark program of a build: bench/run.sh BUILD_DIR [benchmark options...]
set -euo pipefail

build="${1:-build}"
shift || true

found=0
for program in "$build"/bin/korvane_bench_*; do
  [ -x "$program" ] || continue
  found=1
  echo "== $(basename "$program")"
  "$program" "$@"
done

if [ "$found" -eq 0 ]; then
  echo "run.sh: no benchmark programs in $build/bin (build with KORVANE_BUILD_BENCH=ON)" >&2
  exit 1
fi
