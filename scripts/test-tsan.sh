#!/usr/bin/env bash
# Builds the suite with ThreadSanitizer in build-tsan and runs the connection tests.
set -euo pipefail
cd "$(dirname "$0")/.."
CMAKE_BUILD_TYPE=RelWithDebInfo KEST_BUILD_TARGETS=test_net scripts/setup.sh build-tsan -DKEST_TSAN=ON -DKEST_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -L test_net "$@"
