#!/usr/bin/env bash
# Runs a command with a private PulseAudio server of its own:
#
#   scripts/with-sound-server.sh ctest --test-dir build --output-on-failure
#
# The server has two null sinks, sinkA ("SinkA") and sinkB ("SinkB"); the
# default source is sinkA.monitor, so whatever is played into sinkA can be
# recorded from the default source. ALSA's `default` PCM is routed to the
# server through the pulse plugin (libasound2-plugins), so ALSA clients
# record the same. Nothing outside a temporary directory is touched; the
# server is stopped and the directory removed when the command ends. Works
# as root and as a normal user. The command's exit status is returned.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 command [arguments...]" >&2
  exit 2
fi
for tool in pulseaudio pactl; do
  command -v "$tool" >/dev/null || { echo "with-sound-server: $tool is not installed" >&2; exit 1; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/velmora-sound.XXXXXX")
chmod 700 "$dir"
server_pid=""

stop_server() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap stop_server EXIT
trap 'exit 130' INT TERM

# Clients (libpulse, the ALSA plugin, pactl, paplay) find the server here and
# never start one of their own.
export XDG_RUNTIME_DIR=$dir
export PULSE_RUNTIME_PATH=$dir/pulse
export PULSE_SERVER=unix:$dir/pulse/native
export PULSE_CLIENTCONFIG=$dir/client.conf
export PULSE_COOKIE=$dir/cookie
# memfd pools across many clients trip a PulseAudio bug (blocks refused,
# clients kicked) on this server version; plain shared memory works.
printf 'autospawn = no\nenable-shm = no\n' >"$PULSE_CLIENTCONFIG"
mkdir -p "$PULSE_RUNTIME_PATH"

# -n: no default script (no hardware, no D-Bus modules). Anonymous access on
# the private socket, so no cookie has to be shared with the clients.
HOME=$dir XDG_CONFIG_HOME=$dir/config pulseaudio -D -n --exit-idle-time=-1 --use-pid-file=yes --log-target="file:$dir/server.log" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/pulse/native" \
  --load="module-null-sink sink_name=sinkA sink_properties=device.description=SinkA" \
  --load="module-null-sink sink_name=sinkB sink_properties=device.description=SinkB" \
  2>>"$dir/server.log" || { cat "$dir/server.log" >&2; exit 1; }

for _ in $(seq 100); do
  if [ -f "$PULSE_RUNTIME_PATH/pid" ] && pactl info >/dev/null 2>&1; then break; fi
  sleep 0.1
done
pactl info >/dev/null 2>&1 || { echo "with-sound-server: the server did not answer" >&2; cat "$dir/server.log" >&2; exit 1; }
server_pid=$(cat "$PULSE_RUNTIME_PATH/pid")
pactl set-default-sink sinkA
pactl set-default-source sinkA.monitor

# ALSA reads the files named by ALSA_CONFIG_PATH instead of its top-level
# configuration: the system's own first, then ours, which points `default`
# at the server whether or not the system's configuration already does.
alsa_top=""
for candidate in /usr/share/alsa/alsa.conf /usr/local/share/alsa/alsa.conf /etc/alsa/alsa.conf; do
  if [ -f "$candidate" ]; then alsa_top=$candidate; break; fi
done
if [ -n "$alsa_top" ]; then
  cat >"$dir/asoundrc" <<'EOF'
pcm.!default {
  type pulse
  hint {
    show on
    description "Default capture through the private sound server"
  }
}
ctl.!default {
  type pulse
}
EOF
  export ALSA_CONFIG_PATH=$alsa_top:$dir/asoundrc
else
  echo "with-sound-server: no ALSA configuration found; ALSA's default is left alone" >&2
fi

status=0
"$@" || status=$?
exit "$status"
