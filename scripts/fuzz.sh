#!/usr/bin/env bash
# Builds every libFuzzer target with clang in its own tree and runs each one in
# turn, sharing one time budget. A crash, sanitizer report, leak, timeout or
# out-of-memory stops the run, leaves the input in $FUZZ_BUILD/crash-* (or
# leak-*, timeout-*, oom-*) and fails.
#
#   FUZZ_SECONDS  the whole budget, split evenly (default 120)
#   FUZZERS       which fuzzers to run (default: all of them)
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_BUILD=${FUZZ_BUILD:-build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-120}
JOBS=${JOBS:-$(nproc)}
FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

# name: dictionary (or -), then extra seed folders below tests/fuzz
declare -A DICT=(
  [plist_fuzzer]=plist.dict
  [plist_preflight_fuzzer]=plist.dict
  [build_output_fuzzer]=build_output.dict
  [xcodeproject_fuzzer]=xcodeproject.dict
  [macho_fuzzer]=macho.dict
  [macho_symbols_fuzzer]=macho.dict
  [zip_unpacker_fuzzer]=zip.dict
)
declare -A SEEDS=(
  [plist_fuzzer]=corpus
  [plist_preflight_fuzzer]=corpus
  [build_output_fuzzer]=build_output_corpus
  [xcodeproject_fuzzer]=corpus-xcodeproject
  [zip_unpacker_fuzzer]=corpus-zip
)
all=(plist_fuzzer plist_preflight_fuzzer build_output_fuzzer xcodeproject_fuzzer macho_fuzzer macho_symbols_fuzzer)
# Only in a build that has libzip.
if pkg-config --exists libzip 2>/dev/null; then all+=(zip_unpacker_fuzzer); fi
read -r -a fuzzers <<<"${FUZZERS:-${all[*]}}"

CC=clang CXX=clang++ cmake -S . -B "$FUZZ_BUILD" -G Ninja -DKORVANE_FUZZ=ON \
  -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" >/dev/null
cmake --build "$FUZZ_BUILD" -j "$JOBS" --target "${fuzzers[@]}" plist_seed_writer macho_seed_writer
"$FUZZ_BUILD/bin/plist_seed_writer" "$FUZZ_BUILD/seeds"
"$FUZZ_BUILD/bin/macho_seed_writer" "$FUZZ_BUILD/seeds-macho"

share=$(( FUZZ_SECONDS / ${#fuzzers[@]} ))
(( share > 0 )) || share=1
for name in "${fuzzers[@]}"; do
  corpus="$FUZZ_BUILD/corpus-$name"
  mkdir -p "$corpus"
  args=(-max_total_time="$share" -timeout=10 -rss_limit_mb=2048
        -artifact_prefix="$FUZZ_BUILD/" -print_final_stats=1)
  dict=${DICT[$name]:-}
  [ -n "$dict" ] && args+=(-dict="tests/fuzz/$dict")
  folders=("$corpus")
  seeds=${SEEDS[$name]:-}
  [ -n "$seeds" ] && folders+=("tests/fuzz/$seeds")
  case "$name" in
    plist_*) folders+=("$FUZZ_BUILD/seeds") ;;
    macho_*) folders+=("$FUZZ_BUILD/seeds-macho") ;;
  esac
  echo "fuzz: $name for ${share}s" >&2
  "$FUZZ_BUILD/bin/$name" "${args[@]}" "${folders[@]}"
done
