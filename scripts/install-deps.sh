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
  # real audio without sound hardware: a private sound server, ALSA routed to it,
  # signal makers and the reference command-line tools we measure against
  pulseaudio pulseaudio-utils alsa-utils libasound2-plugins sox lame mpg123
  # a loop-mounted ext4 to freeze (mkfs.ext4, mount, fsfreeze); locale sources,
  # for the ja_JP.SJIS locale the code-page tests compile and the recorder's
  # tests in a Shift_JIS terminal
  e2fsprogs mount util-linux locales
  # the web page's tests: Debian's browser, and fonts so that Japanese names render
  chromium fonts-noto-cjk
)
# Node.js and npm for the web page's tests, unless a node is already there
# (Debian's, or another packaging that brings its own npm).
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

# The browser tests' npm packages, exactly as the lock file pins them
# (playwright-core drives the system's chromium and downloads no browser).
install_web_test_packages() {
  local dir=tests/web
  [ -f "$dir/package-lock.json" ] || return 0
  if [ -f "$dir/node_modules/.package-lock.json" ] &&
     node -e 'const [want, have] = process.argv.slice(1).map((f) => require(require("path").resolve(f)).packages);
              const same = Object.entries(want).every(([k, v]) => !k || (have[k] && have[k].version === v.version));
              process.exit(same ? 0 : 1)' \
       "$dir/package-lock.json" "$dir/node_modules/.package-lock.json" 2>/dev/null; then
    return 0
  fi
  echo "install-deps: npm ci in $dir" >&2
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
}

if [ ${#missing[@]} -eq 0 ]; then
  install_web_test_packages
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
install_web_test_packages
