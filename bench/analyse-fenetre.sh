#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window's WAV analysis against the command line's, on the same simulated
# 10-minute M10 flight: the processor time each process spends on the
# analysis (its time for the flight less its time for a one-frame file, which
# is start-up and shut-down), best of N runs, and their ratio.
#
#   bench/analyse-fenetre.sh [BUILD_DIR] [RUNS]
#
# Needs sondalis and sondalis-cli in BUILD_DIR (default build/) and perf
# (Debian linux-perf); the window runs offscreen. Builds nothing.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
for p in sondalis sondalis-cli; do
    [[ -x $build/$p ]] || { echo "analyse-fenetre: $build/$p not found" >&2; exit 2; }
done
command -v perf >/dev/null || { echo "analyse-fenetre: perf not found (apt-get install linux-perf)" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$build/sondalis-cli" synth m10 -o "$tmp/vol.wav" --frames 600 --duration 600 >/dev/null
"$build/sondalis-cli" synth m10 -o "$tmp/un.wav" --frames 1 >/dev/null
: >"$tmp/Sondalis.ina"
mkdir -m 700 "$tmp/run"
export XDG_RUNTIME_DIR=$tmp/run QT_QPA_PLATFORM=offscreen PULSE_SERVER=unix:/nonexistent

# Processor time in ms of one run, best of the runs.
ms() {
    local best=
    for ((i = 0; i < runs; i++)); do
        local t
        t=$(cd "$tmp" && perf stat -x, -e task-clock "$@" 2>&1 >/dev/null | grep task-clock | cut -d, -f1)
        if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    done
    echo "$best"
}

fv=$(ms "$build/sondalis" --analyse vol.wav --quitter)
fu=$(ms "$build/sondalis" --analyse un.wav --quitter)
cv=$(ms "$build/sondalis-cli" analyse vol.wav)
cu=$(ms "$build/sondalis-cli" analyse un.wav)
awk -v fv="$fv" -v fu="$fu" -v cv="$cv" -v cu="$cu" 'BEGIN {
    f = fv - fu; c = cv - cu;
    printf "analyse M10 10 min: fenetre %.0f ms, ligne de commande %.0f ms (processeur), rapport %.2f\n", f, c, f / c
}'
