#!/usr/bin/env bash
# The main job. Until the shell executable lands this only sets up and builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
echo "run: the kest-shell executable is not built yet; setup and build finished."
