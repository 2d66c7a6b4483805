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
# TONES=players (the default): one low-latency paplay a sink. PulseAudio's
# native protocol takes at most 64 clients, and each job needs one, so above
# 31 jobs use TONES=server: module-sine plays inside the server, with the
# render latency of a module (the monitor then runs behind the tone).
tones=${TONES:-players}
for k in $(seq "$jobs"); do
  modules+=("$(pactl load-module module-null-sink sink_name=vbench$k sink_properties=device.description=vbench$k)")
  if [ "$tones" = server ]; then
    modules+=("$(pactl load-module module-sine sink=vbench$k frequency=$((200 + 50 * k)))")
  else
    sox -q -n -r 44100 -c 2 -b 16 "$work/tone$k.wav" synth "$((seconds + 30))" sine "$((200 + 50 * k))" vol 0.5
    paplay --latency-msec=50 -d "vbench$k" "$work/tone$k.wav" &
    players+=($!)
  fi
done
sleep 2  # the tones are playing
mkdir -p "$work/out"
"$build/benchmarks/concurrent_jobs" ${VELMORA_TRACE:+--trace} --jobs "$jobs" --seconds "$seconds" --dir "$work/out" --sink-prefix vbench
