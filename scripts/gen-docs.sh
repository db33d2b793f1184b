#!/usr/bin/env bash
# Rebuilds kest-luadoc and rewrites docs/lua-api.md and docs/lua/kest.d.lua from the
# shell's script bindings. Run it after changing a binding or pack/luadoc/intro.md.
# Usage: scripts/gen-docs.sh [build-dir]   (default: build; KEST_BUILD_DIR works too)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-${KEST_BUILD_DIR:-build}}"
KEST_SETUP_NO_BUILD=1 scripts/setup.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$BUILD_DIR" --target kest-luadoc -j "$(nproc)"
"$BUILD_DIR/pack/luadoc/kest-luadoc" --source . --out .
