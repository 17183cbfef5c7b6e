#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Browser test of the map page: a simulated flight replayed with publishing
# into a folder, then the page (web/) opened in headless Chromium against it.
# Usage: carte-test.sh SONDALIS_CLI [SCREENSHOT.png]
# Exit 77 (skipped) when Chromium or puppeteer-core (scripts/install-deps) is missing.
set -euo pipefail
cli="$1"
capture="${2:-}"
ici="$(cd "$(dirname "$0")" && pwd)"
racine="$(cd "$ici/../.." && pwd)"
[ -x /usr/bin/chromium ] || { echo "chromium absent"; exit 77; }
[ -d "$ici/node_modules/puppeteer-core" ] || { echo "puppeteer-core absent (scripts/install-deps)"; exit 77; }
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cd "$dir"
"$cli" synth m10 -o vol.wav --frames 20 --rate 48000 --snr 25 --lat 44.80 --lon -0.58 --alt 9000 --climb 5 \
  --east 40 --north 25 --serial 0A1B2C3D4E >/dev/null
printf '[Option]\r\nbHeureGPS_PC=1\r\nTpEmissionSite=0\r\nCptMarkers=1\r\nCommentaire=Station de test\r\nIcone=icone.png\r\n' > Sondalis.ina
timeout 120 "$cli" analyse vol.wav --config Sondalis.ina --publish >/dev/null
cp "$racine/web/marker-icon.png" icone.png
timeout 120 node "$ici/carte-test.cjs" "$racine/web" "$dir" $capture
