# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced: starts a private PulseAudio daemon whose only input is a pipe
# source "sonde" (s16le, 44100 Hz, mono) fed through the FIFO $AUDIO_FIFO.
# Exports XDG_RUNTIME_DIR (a private folder) and AUDIO_FIFO, and stops the
# daemon (by its pid) when the calling shell exits.
#
#   source tests/gui/pulse-pipe.sh     then write s16le samples to $AUDIO_FIFO

PULSE_RUN=$(mktemp -d /tmp/sondalis-pulse.XXXXXX)
chmod 700 "$PULSE_RUN"
export XDG_RUNTIME_DIR="$PULSE_RUN"
export AUDIO_FIFO="$PULSE_RUN/audio.fifo"
export HOME="${HOME:-$PULSE_RUN}"
unset PULSE_SERVER

_pulse_pids=()
_pulse_stop() {
  local p
  for p in "${_pulse_pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${_pulse_pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$PULSE_RUN"
}
trap _pulse_stop EXIT

# A private session bus quiets PulseAudio's complaint about a missing one.
if command -v dbus-daemon >/dev/null; then
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$PULSE_RUN/bus" >/dev/null 2>&1 &
  _pulse_pids+=($!)
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$PULSE_RUN/bus"
fi

pulseaudio --daemonize=no --exit-idle-time=-1 -n \
  --load="module-native-protocol-unix auth-anonymous=1" \
  --load="module-pipe-source source_name=sonde file=$AUDIO_FIFO format=s16le rate=44100 channels=1" \
  --load="module-null-sink sink_name=nullout" \
  --log-target="file:$PULSE_RUN/pulse.log" &
_pulse_pids+=($!)

for _i in $(seq 1 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
if ! pactl info >/dev/null 2>&1; then
  echo "pulse-pipe: PulseAudio did not start" >&2
  cat "$PULSE_RUN/pulse.log" >&2 2>/dev/null
  return 1 2>/dev/null || exit 1
fi
# Nothing stale in the pipe before the first capture.
timeout 0.3 cat "$AUDIO_FIFO" >/dev/null 2>&1 || true
