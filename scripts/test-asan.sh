#!/usr/bin/env bash
# Builds the suite with AddressSanitizer + UndefinedBehaviorSanitizer in build-asan and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
CMAKE_BUILD_TYPE=Debug scripts/setup.sh build-asan -DKEST_SANITIZE=ON -DKEST_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$(nproc)" "$@"
