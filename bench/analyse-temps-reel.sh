#!/usr/bin/env bash
# Whole-process speed of `sondalis-cli analyse` on a simulated 10-minute M10
# flight at 44100 Hz, as a multiple of real time (best of N runs).
#
#   bench/analyse-temps-reel.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR (default build/) must already hold sondalis-cli; this script builds
# nothing. The flight is synthesised once into a temporary folder, removed on exit.
set -euo pipefail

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

best=
for ((i = 0; i < runs; i++)); do
    debut=$(date +%s%N)
    (cd "$tmp" && "$cli" analyse vol.wav >"$tmp/sortie.txt" 2>&1)
    fin=$(date +%s%N)
    ns=$((fin - debut))
    if [[ -z $best || $ns -lt $best ]]; then best=$ns; fi
done

lignes=$(grep -c '^ *[0-9]' "$tmp/sortie.txt" || true)
awk -v ns="$best" -v d="$duree" -v r="$rate" -v l="$lignes" 'BEGIN {
    s = ns / 1e9
    printf "analyse M10 %d min %d Hz: %.0fx temps reel (%.3f s, %d lignes de trame)\n", d / 60, r, d / s, s, l
}'
