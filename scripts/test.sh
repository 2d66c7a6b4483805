#!/usr/bin/env bash
# Builds Velmora and passes its tests: a release build with every test (real
# audio through a private sound server; the scheduler's web page in headless
# chromium, screenshots in build/release/screenshots/web), then the suite again under
# AddressSanitizer with UndefinedBehaviorSanitizer and under ThreadSanitizer.
# Set VELMORA_SANITIZERS="" to skip the sanitizer builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
sanitizers=${VELMORA_SANITIZERS-"address,undefined thread"}

run_suite() {  # build-dir, extra cmake arguments…
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  scripts/with-sound-server.sh ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900
}

run_suite build/release
for sanitizer in $sanitizers; do
  run_suite "build/${sanitizer//,/-}" -DVELMORA_SANITIZE="$sanitizer" -DVELMORA_BUILD_BENCHMARKS=OFF
done

# The fuzz targets, each for a bounded time.
FUZZ_SECONDS=${FUZZ_SECONDS:-60} scripts/fuzz.sh
