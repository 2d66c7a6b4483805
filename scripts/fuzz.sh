#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, 60 by default) from its corpus in fuzz/corpus/. New inputs
# go to a scratch directory; pass --keep to add them to the corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
keep=${1:-}

cmake -S . -B build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j "$(nproc)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in file_naming code_page host_text; do
  mkdir -p "$scratch/$target"
  echo "fuzz: $target for ${seconds}s" >&2
  ASAN_OPTIONS=detect_leaks=1 "build/fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
    -print_final_stats=1 "$scratch/$target" "fuzz/corpus/$target"
  if [ "$keep" = "--keep" ]; then
    "build/fuzz/fuzz/fuzz_$target" -merge=1 "fuzz/corpus/$target" "$scratch/$target" >/dev/null 2>&1
  fi
done
