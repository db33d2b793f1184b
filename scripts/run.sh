#!/usr/bin/env bash
# The main job: the shell on the sample game, from scratch (packages, build, pack, publish,
# both servers on loopback, kest-shell, summary). See scripts/sample-game.sh and
# samples/README.md; the options are passed on (--cipher, --keep, --seconds S).
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/sample-game.sh "$@"
