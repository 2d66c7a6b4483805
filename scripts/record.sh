#!/usr/bin/env bash
# Records ten seconds with velmora-rec and prints where the MP3 is:
#
#   scripts/record.sh [folder]        (default: recordings/ at the top of the tree)
#
# Installs what is missing, builds a release into build/release when there
# is none yet (or brings it up to date), then records from the default
# capture device. A machine with no capture device that works (no sound
# server, no ALSA capture device) records the test tone instead, and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-recordings}
seconds=10

scripts/install-deps.sh
# The same folder and build type as scripts/test.sh's release suite, so that
# neither reconfigures the other's build.
if [ ! -f build/release/CMakeCache.txt ]; then
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# The encoder library is loaded at run time, so it is no dependency of the
# program: build it too.
cmake --build build/release -j "$(nproc)" --target velmora-rec lame_enc >/dev/null
recorder=build/release/tools/velmora-rec/velmora-rec

record() {  # name, velmora-rec record options…; prints the file's path
  local name=$1; shift
  "$recorder" record --seconds "$seconds" --dir "$folder" --name "$name" "$@"
}

status=0
file=$(record velmora) || status=$?
if [ "$status" -eq 1 ]; then
  # 1: the recording could not start, most likely for want of a device.
  echo "record.sh: no capture device here: recording the test tone instead" >&2
  status=0
  file=$(record velmora-tone --input tone) || status=$?
fi
if [ "$status" -ne 0 ]; then
  echo "record.sh: velmora-rec failed (exit status $status)" >&2
  exit "$status"
fi
echo "$file"
