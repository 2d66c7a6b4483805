#!/usr/bin/env bash
# Reproduces every figure in BENCHMARKS.md, side by side in one run, on this
# machine: the pump's own cost and Stop's latency, the encode path against
# libmp3lame and lame, capture CPU against arecord and parec, many jobs at
# once against one, Stop on a frozen disk, and the soak runs.
#   scripts/benchmarks.sh [--quick]    (--quick: shorter runs, same figures)
set -euo pipefail
cd "$(dirname "$0")/.."
quick=${1:-}
scripts/install-deps.sh
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench -j "$(nproc)"
bench=build/bench/benchmarks

echo "== machine"
echo "$(nproc) cores: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "$(uname -sr); $(grep MemTotal /proc/meminfo | tr -s ' ')"

if [ "$quick" = "--quick" ]; then
  minutes=2; capture_seconds=5; rounds=2; jobs_seconds=20; soak_hours=2; encoder_hours=0.5
else
  minutes=10; capture_seconds=20; rounds=5; jobs_seconds=60; soak_hours=24; encoder_hours=10
fi

echo "== the pump and Stop (scripted device running free, counting write hook)"
"$bench/pump_benchmark"

echo "== encode path: engine against the plain libmp3lame loop and the lame command line"
"$bench/encode_comparison" --minutes "$minutes" --rounds "$rounds"

echo "== capture CPU against arecord and parec (private sound server)"
scripts/with-sound-server.sh "$bench/capture_cpu" --seconds "$capture_seconds" --rounds "$rounds"

echo "== one job, then 32 jobs at once, each from its own null-sink monitor"
scripts/with-sound-server.sh scripts/concurrency.sh build/bench 1 "$jobs_seconds" | tail -n 1
scripts/with-sound-server.sh scripts/concurrency.sh build/bench 32 "$jobs_seconds" | tail -n 1

echo "== a device lost and back: box, return, Stop while it is gone (scripted, then PulseAudio)"
scripts/with-sound-server.sh "$bench/device_trouble" --rounds "$rounds"

echo "== a save location frozen at Stop (needs root and loop devices)"
"$bench/frozen_disk_stop" --rounds "$rounds"

echo "== soak: ${soak_hours} h through a counting job, ${encoder_hours} h through the real encoder"
"$bench/soak" --hours "$soak_hours"
out=$(mktemp -d)
"$bench/soak" --hours "$encoder_hours" --encoder "$out"
rm -rf "$out"

echo "== velmora-scheduler: start lateness, API latency, the idle service"
if [ "$quick" = "--quick" ]; then idle_seconds=60; else idle_seconds=180; fi
"$bench/scheduler_bench" build/bench/scheduler/velmora-scheduler --reservations 120 --idle-seconds "$idle_seconds" 2>/dev/null
