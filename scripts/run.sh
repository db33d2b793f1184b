#!/usr/bin/env bash
# The main job: sets up and builds, packs the sample content samples/mini into an
# application archive, boots kest-shell on it with a fresh persistent folder, and prints
# the log: the start-up chain's lines and everything the scripts logged.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build

work="$(mktemp -d "${TMPDIR:-/tmp}/kest-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT

build/pack/pack/kest-pack samples/mini "$work/out" --app "$work/app.zip" --quiet
echo "run: packed samples/mini into $work/app.zip"

set +e
build/app/kest-shell --archive "$work/app.zip" --persistent "$work/persistent" --seconds 30 \
  2>"$work/console.txt"
code=$?
set -e

echo "run: kest-shell exited with $code; its log:"
cat "$work/console.txt"
exit "$code"
