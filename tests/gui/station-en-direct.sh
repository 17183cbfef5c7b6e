#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window listening live to a simulated flight through a private PulseAudio
# pipe source, fed in real time as a sound card would be.
#
#   station-en-direct.sh cpu BUILD_DIR
#       CPU used by the window while it listens to a receiver with no sonde
#       (weak noise), then while it decodes a flight (20 s each), from
#       /proc/PID/stat.
#   station-en-direct.sh capture BUILD_DIR OUT.png
#       a screenshot of the window decoding a flight, under Xvfb: the level
#       meter and some thirty seconds of the flight plots.
#
# BUILD_DIR holds sondalis and sondalis-cli (a build with -DSONDALIS_GUI=ON).
set -euo pipefail
mode=${1:?mode: cpu or capture}
build=$(cd "${2:?build folder}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
sortie=${3:-}
[ "$mode" = capture ] && [ -z "$sortie" ] && { echo "capture needs an output file" >&2; exit 2; }
[ -n "$sortie" ] && sortie=$(realpath -m "$sortie")

source "$here/pulse-pipe.sh"
travail="$PULSE_RUN/travail"
mkdir -p "$travail"
pids=()
arreter() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  _pulse_stop
}
trap arreter EXIT

# A display: Xvfb for a screenshot, none needed to measure.
if [ "$mode" = capture ]; then
  exec 3>"$travail/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _i in $(seq 1 50); do [ -s "$travail/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -1 "$travail/display")"
  unset QT_QPA_PLATFORM
else
  export QT_QPA_PLATFORM=offscreen
fi

# The configuration: time, position, altitude and satellites for each frame.
cat > "$travail/Sondalis.ina" <<'INI'
[Option]
ListAff=15 16 17 18 19 14 6
bHeureGPS_PC=1
CorAltitude=0
Top=0
Height=800
INI

# What the sound card hears: silence, then a flight.
if [ "$mode" = cpu ]; then silence=25; trames=30; else silence=0.5; trames=40; fi
"$build/sondalis-cli" synth m10 -o "$travail/son.wav" --delay "$silence" --frames "$trames" \
  --lat 48.3901 --lon -4.4861 --alt 1200 --climb 5 --snr 25 >/dev/null

(cd "$travail" && exec "$build/sondalis" --ecoute) >"$travail/sondalis.log" 2>&1 &
app=$!
pids+=($app)
sleep 2

/usr/bin/python3 - "$AUDIO_FIFO" "$travail/son.wav" <<'PY' &
import os, sys, time
fifo, wav = sys.argv[1], sys.argv[2]
data = open(wav, "rb").read()[44:]
fd = os.open(fifo, os.O_WRONLY)
chunk, t0 = 882, time.monotonic()          # 10 ms of 44100 Hz mono 16-bit
for k, i in enumerate(range(0, len(data), chunk)):
    pause = t0 + k * 0.01 - time.monotonic()
    if pause > 0:
        time.sleep(pause)
    os.write(fd, data[i:i + chunk])
PY
pids+=($!)

ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
mesure() {  # seconds, label
  local t0 c0 t1 c1
  t0=$(date +%s.%N); c0=$(ticks); sleep "$1"; t1=$(date +%s.%N); c1=$(ticks)
  awk -v c="$((c1 - c0))" -v hz="$(getconf CLK_TCK)" -v t0="$t0" -v t1="$t1" -v l="$2" \
    'BEGIN { printf "%-34s %5.2f %% of one core (%.1f s CPU over %.1f s)\n", l, 100 * c / hz / (t1 - t0), c / hz, t1 - t0 }'
}

if [ "$mode" = cpu ]; then
  sleep 3
  mesure 20 "no sonde (receiver noise only):"
  sleep 5
  mesure 20 "decoding a live flight (1 frame/s):"
else
  # Through the X test extension: "Fin" (the end of each new frame in the
  # middle of the view, with its bits), then the mouse over the trace.
  pointer() {
    /usr/bin/python3 - "$@" <<'PY' || true
import ctypes, sys
x11, xtst = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
d = ctypes.c_void_p(x11.XOpenDisplay(None))
x, y = int(sys.argv[2]), int(sys.argv[3])
xtst.XTestFakeMotionEvent(d, -1, x, y, 0)
if sys.argv[1] == "click":
    xtst.XTestFakeButtonEvent(d, 1, 1, 0)
    xtst.XTestFakeButtonEvent(d, 1, 0, 0)
x11.XFlush(d)
x11.XCloseDisplay(d)
PY
  }
  sleep 5
  pointer click 27 565
  sleep 24
  pointer move 700 650
  sleep 0.3   # the read-out follows at once; the tooltip would come later
  import -window root "$sortie"
  echo "screenshot: $sortie"
fi
