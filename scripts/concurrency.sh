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
# TONES=client (the default): one client of ours plays every tone over a
# single connection, low latency, so that the jobs have the server's other
# client slots (PulseAudio serves 64). TONES=server: module-sine plays inside
# the server, with a module's render latency.
tones=${TONES:-client}
for k in $(seq "$jobs"); do
  modules+=("$(pactl load-module module-null-sink sink_name=vbench$k sink_properties=device.description=vbench$k)")
  if [ "$tones" = server ]; then
    modules+=("$(pactl load-module module-sine sink=vbench$k frequency=$((200 + 50 * k)))")
  fi
done
if [ "$tones" != server ]; then
  "$build/benchmarks/tone_player" --count "$jobs" --sink-prefix vbench &
  players+=($!)
fi
sleep 2  # the tones are playing
mkdir -p "$work/out"
"$build/benchmarks/concurrent_jobs" ${VELMORA_TRACE:+--trace} --jobs "$jobs" --seconds "$seconds" --dir "$work/out" --sink-prefix vbench
