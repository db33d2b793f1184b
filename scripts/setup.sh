#!/usr/bin/env bash
# Installs every Debian package the build and the tests need (a no-op when all are
# present), then configures and builds the project in parallel.
# Usage: scripts/setup.sh [build-dir] [extra cmake args...]
# Environment: CMAKE_BUILD_TYPE (default RelWithDebInfo), KEST_BUILD_TARGETS, KEST_SETUP_NO_BUILD=1.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  liblua5.4-dev lua5.4
  libphysfs-dev
  libcurl4-openssl-dev curl
  libssl-dev
  libboost1.81-dev libboost-json1.81-dev
  libpng-dev libzip-dev zip unzip
  libcpp-httplib-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nginx-light
  clang libclang-rt-14-dev clang-format
  libpugixml-dev
  python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ "${KEST_SETUP_NO_BUILD:-0}" = "1" ] && exit 0

BUILD_DIR="${1:-build}"
shift || true
JOBS="$(nproc)"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
# KEST_BUILD_TARGETS="a b" limits the build to those targets (the sanitizer runs use it).
if [ -n "${KEST_BUILD_TARGETS:-}" ]; then
  # shellcheck disable=SC2086
  cmake --build "$BUILD_DIR" -j "$JOBS" --target ${KEST_BUILD_TARGETS}
else
  cmake --build "$BUILD_DIR" -j "$JOBS"
fi
