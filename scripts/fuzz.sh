#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
# Usage: scripts/fuzz.sh [seconds-per-target, default 30] [target-name...]
#   Build dir: build-fuzz (override with KEST_FUZZ_BUILD). Corpora: <build>/corpus/<target>.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-30}"
shift || true
BUILD="${KEST_FUZZ_BUILD:-build-fuzz}"
cmake -S . -B "$BUILD" -G Ninja -DKEST_FUZZ=ON -DKEST_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  # Every fuzz_* target the fuzz/ folders define.
  mapfile -t TARGETS < <(grep -rhoE 'kest_fuzzer\((fuzz_[A-Za-z0-9_]+)' fuzz | sed 's/kest_fuzzer(//' | sort -u)
fi
cmake --build "$BUILD" --target "${TARGETS[@]}" -j 4
for t in "${TARGETS[@]}"; do
  mkdir -p "$BUILD/corpus/$t"
  echo "== $t (${SECONDS_EACH}s)"
  "$BUILD/fuzz/$t" -max_total_time="$SECONDS_EACH" -print_final_stats=1 "$BUILD/corpus/$t"
done
