#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a raw PCM file to stdout at real-time pace (or SPEED times faster),
in tenth-of-a-second pieces, as a receiver's demodulator would."""
import sys
import time

chemin, rate = sys.argv[1], int(sys.argv[2])
vitesse = float(sys.argv[3]) if len(sys.argv) > 3 else 1.0
donnees = open(chemin, "rb").read()
morceau = rate // 10 * 2
debut = time.monotonic()
for k in range(0, len(donnees), morceau):
    cible = debut + (k / 2 / rate) / vitesse
    attente = cible - time.monotonic()
    if attente > 0:
        time.sleep(attente)
    try:
        sys.stdout.buffer.write(donnees[k:k + morceau])
        sys.stdout.buffer.flush()
    except BrokenPipeError:
        break
