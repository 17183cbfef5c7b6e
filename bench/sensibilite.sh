#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sensitivity sweep: frames decoded against Eb/N0 and bit-rate offset, per
# family and demodulation mode; writes docs/sensibilite.md and docs/sensibilite.svg.
#
#   bench/sensibilite.sh [--build DIR] [bench_sensibilite options: --quick, --threads N, --frames N]
#
# DIR (default build/) must already hold bench/bench_sensibilite; this script builds nothing.
set -euo pipefail

racine=$(cd "$(dirname "$0")/.." && pwd)
build=$racine/build
if [[ ${1:-} == --build ]]; then
    build=$(cd "$2" && pwd)
    shift 2
fi
programme=$build/bench/bench_sensibilite
if [[ ! -x $programme ]]; then
    echo "sensibilite: $programme not found (build the bench_sensibilite target first)" >&2
    exit 2
fi
exec "$programme" --out "$racine/docs" "$@"
