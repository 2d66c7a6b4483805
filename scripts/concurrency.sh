#!/usr/bin/env bash
# Many jobs at once: N null sinks on the sound server, each playing a tone of
# its own (200 + 50 k Hz), and benchmarks/concurrent_jobs recording all their
# monitors for S seconds. Run it inside scripts/with-sound-server.sh.
#   scripts/concurrency.sh BUILD_DIR JOBS SECONDS
set -euo pipefail
build=${1:-build/release}
jobs=${2:-32}
seconds=${3:-60}
work=$(mktemp -d)
modules=()
players=()
cleanup() {
  for pid in "${players[@]}"; do kill "$pid" 2>/dev/null || true; done
  for module in "${modules[@]}"; do pactl unload-module "$module" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
for k in $(seq "$jobs"); do
  modules+=("$(pactl load-module module-null-sink sink_name=vbench$k sink_properties=device.description=vbench$k)")
  sox -q -n -r 44100 -c 2 -b 16 "$work/tone$k.wav" synth "$((seconds + 30))" sine "$((200 + 50 * k))" vol 0.5
  # Low latency, so that the sink renders (and its monitor delivers) as it plays.
  paplay --latency-msec=50 -d "vbench$k" "$work/tone$k.wav" &
  players+=($!)
done
sleep 3  # the players' streams are running
mkdir -p "$work/out"
"$build/benchmarks/concurrent_jobs" --jobs "$jobs" --seconds "$seconds" --dir "$work/out" --sink-prefix vbench
