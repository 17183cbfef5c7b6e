#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process speed of `sondalis-cli analyse` on a simulated 10-minute M10
# flight at 44100 Hz, as a multiple of real time: the best of N runs, by the
# wall clock and by the processor time the process used (user + system), which
# is what one core needs when the machine is busy with other work.
#
#   bench/analyse-temps-reel.sh [--sensible] [BUILD_DIR] [RUNS]
#
# --sensible runs the sensitive demodulators (DemodSensible=1).
# BUILD_DIR (default build/) must already hold sondalis-cli; this script builds
# nothing. The flight is synthesised once into a temporary folder, removed on exit.
set -euo pipefail

sensible=0
if [[ ${1:-} == --sensible ]]; then
    sensible=1
    shift
fi
build=${1:-build}
runs=${2:-5}
cli=$(cd "$build" && pwd)/sondalis-cli
if [[ ! -x $cli ]]; then
    echo "analyse-temps-reel: $cli not found (build the sondalis-cli target first)" >&2
    exit 2
fi

duree=600
rate=44100
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$cli" synth m10 -o "$tmp/vol.wav" --frames "$duree" --duration "$duree" --rate "$rate" >/dev/null
# An empty configuration in the working folder: the defaults, no outputs.
: >"$tmp/Sondalis.ina"
if ((sensible)); then printf '[Option]\nDemodSensible=1\n' >"$tmp/Sondalis.ina"; fi
mode=exact
((sensible)) && mode=sensible

meilleur_mur=
meilleur_cpu=
TIMEFORMAT='%R %U %S'
for ((i = 0; i < runs; i++)); do
    { time (cd "$tmp" && "$cli" analyse vol.wav >"$tmp/sortie.txt" 2>&1); } 2>"$tmp/temps.txt"
    read -r mur user sys <"$tmp/temps.txt"
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')
    if [[ -z $meilleur_mur ]] || awk -v a="$mur" -v b="$meilleur_mur" 'BEGIN { exit !(a < b) }'; then meilleur_mur=$mur; fi
    if [[ -z $meilleur_cpu ]] || awk -v a="$cpu" -v b="$meilleur_cpu" 'BEGIN { exit !(a < b) }'; then meilleur_cpu=$cpu; fi
done

trames=$(grep -c '^ *[0-9]' "$tmp/sortie.txt" || true)
awk -v mo="$mode" -v m="$meilleur_mur" -v c="$meilleur_cpu" -v d="$duree" -v r="$rate" -v t="$trames" 'BEGIN {
    printf "analyse M10 (%s) %d min %d Hz: %.0fx temps reel (%.3f s)\n", mo, d / 60, r, d / m, m
    if (c > 0) printf "  temps processeur: %.0fx temps reel (%.3f s user+sys), %d trames affichees\n", d / c, c, t
}'
