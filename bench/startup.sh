#!/usr/bin/env bash
# Start-up of kest-shell on the sample content (start-up chain, the scripts' Main, one
# frame, shutdown) beside starting the lua5.4 interpreter on an empty script, as whole
# processes. Prints the mean of each and their ratio; with KEST_BENCH_FORMAT=json, one
# JSON object {ours_s, reference_s} for scripts/bench.sh.
# Usage: bench/startup.sh [build-dir] [runs]   (KEST_BUILD_DIR also names the build dir)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-${KEST_BUILD_DIR:-build}}"
RUNS="${2:-20}"
work="$(mktemp -d "${TMPDIR:-/tmp}/kest-startup.XXXXXX")"
trap 'rm -rf "$work"' EXIT

"$BUILD/pack/pack/kest-pack" samples/mini "$work/out" --app "$work/app.zip" --quiet
: > "$work/empty.lua"

mean_ns() { # command...
    local total=0 start end i
    "$@" >/dev/null 2>&1 || true # warm the caches once
    for ((i = 0; i < RUNS; i++)); do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1 || true
        end=$(date +%s%N)
        total=$((total + end - start))
    done
    echo $((total / RUNS))
}

shell_ns=$(mean_ns "$BUILD/app/kest-shell" --archive "$work/app.zip" --persistent "$work/p" --frames 1 --quiet)
lua_ns=$(mean_ns lua5.4 "$work/empty.lua")
if [ "${KEST_BENCH_FORMAT:-}" = "json" ]; then
    awk -v s="$shell_ns" -v l="$lua_ns" 'BEGIN { printf "{\"ours_s\": %.6f, \"reference_s\": %.6f}\n", s / 1e9, l / 1e9 }'
    exit 0
fi
awk -v s="$shell_ns" -v l="$lua_ns" -v n="$RUNS" 'BEGIN {
    printf "kest-shell to Main and exit: %.2f ms (mean of %d)\n", s / 1e6, n
    printf "lua5.4 on an empty script:   %.2f ms (mean of %d)\n", l / 1e6, n
    printf "ratio: %.1fx (goal: under 20x)\n", s / l
}'
