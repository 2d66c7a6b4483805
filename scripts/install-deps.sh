#!/usr/bin/env bash
# Installs the Debian packages that building, testing and recording need.
# Idempotent: installs only what is missing. Runs apt-get as root, or through
# sudo for a normal user.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config clang libclang-rt-14-dev
  # libraries the engine and tools use
  libasound2-dev libpulse-dev libmp3lame-dev libsndfile1-dev libsoxr-dev uuid-dev libcli11-dev
  # the scheduler: store, HTTP and JSON, systemd readiness and unit folder; time zones
  libsqlite3-dev libcpp-httplib-dev nlohmann-json3-dev libsystemd-dev systemd tzdata
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libmpg123-dev
  # the scheduler's clock-step tests
  faketime
  # real audio without sound hardware: a private sound server, ALSA routed to it,
  # signal makers and the reference command-line tools we measure against
  pulseaudio pulseaudio-utils alsa-utils libasound2-plugins sox lame mpg123
  # locale sources, for the recorder's tests in a Shift_JIS terminal
  locales
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo; missing: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
echo "install-deps: installing ${missing[*]}" >&2
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
