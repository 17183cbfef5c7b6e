#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command (the live sound-input test) beside a private PulseAudio daemon
# with a pipe source; see pulse-pipe.sh.
set -uo pipefail
if ! command -v pulseaudio >/dev/null || ! command -v pactl >/dev/null; then
  echo "avec-pulseaudio: pulseaudio is not installed (scripts/install-deps installs it)" >&2
  exit 1
fi
source "$(dirname "$0")/pulse-pipe.sh" || exit 1
"$@"
