#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package, unpacks it into a scratch root and runs the
# installed programs from there: the command-line tool, the window (offscreen)
# and its help file where the window looks for it.
set -euo pipefail
build="$1"
racine=$(mktemp -d)
trap 'rm -rf "$racine"' EXIT
(cd "$build" && cpack -G DEB -B "$racine/paquet" >/dev/null)
deb=$(ls "$racine"/paquet/sondalis_*.deb)
info=$(dpkg-deb --info "$deb")
grep -q "Depends:.*libqt6widgets6" <<<"$info"
dpkg -x "$deb" "$racine/sys"
for f in usr/bin/sondalis usr/bin/sondalis-cli usr/share/sondalis/SondalisAide.txt \
         usr/share/sondalis/exemple/Sondalis.ina usr/share/applications/sondalis.desktop \
         usr/share/icons/hicolor/scalable/apps/sondalis.svg; do
  [ -e "$racine/sys/$f" ] || { echo "absent du paquet : $f" >&2; exit 1; }
done
desktop-file-validate "$racine/sys/usr/share/applications/sondalis.desktop"
aide=$("$racine/sys/usr/bin/sondalis-cli" --help)
grep -q analyse <<<"$aide"
aide=$(QT_QPA_PLATFORM=offscreen "$racine/sys/usr/bin/sondalis" --help)
grep -q -- "--analyse" <<<"$aide"
# The installed window finds its help file in share/sondalis.
chemin=$(cd "$racine" && QT_QPA_PLATFORM=offscreen PULSE_SERVER=unix:/nonexistent/sondalis timeout 60 "$racine/sys/usr/bin/sondalis" --aide-chemin)
[ "$chemin" = "$racine/sys/usr/share/sondalis/SondalisAide.txt" ] || { echo "aide cherchee en $chemin" >&2; exit 1; }
echo "paquet : $(basename "$deb") OK"
