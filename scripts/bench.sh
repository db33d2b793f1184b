#!/usr/bin/env bash
# Set up (packages + build), run every benchmark program of build/bench (each measures a
# reference beside our code in the same run) and the whole-process measures, then print
# one table: measure, our figure, the reference's, the ratio and the goal.
# Usage: scripts/bench.sh [--long] [--min-time S] [--repetitions N] [--out DIR]
#                         [--markdown] [--no-build]
#   --long           longer runs (1 s per benchmark, 3 repetitions, the median is shown)
#   --min-time S     seconds per benchmark (default 0.1; benchmarks that set their own
#                    minimum time keep it)
#   --repetitions N  repetitions of each benchmark (the table shows the median)
#   --out DIR        keep the JSON results in DIR (default: a temporary folder, removed)
#   --markdown       print the table as Markdown
#   --no-build       use the existing build (KEST_BUILD_DIR, default build) as it is
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${KEST_BUILD_DIR:-build}"
MIN_TIME=0.1
REPS=1
OUT=""
TABLE_ARGS=()
BUILD=1
while [ $# -gt 0 ]; do
  case "$1" in
    --long) MIN_TIME=1; REPS=3 ;;
    --min-time) MIN_TIME="$2"; shift ;;
    --repetitions) REPS="$2"; shift ;;
    --out) OUT="$2"; shift ;;
    --markdown) TABLE_ARGS+=(--markdown) ;;
    --no-build) BUILD=0 ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "bench: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
if [ "$BUILD" = 1 ]; then
  scripts/setup.sh "$BUILD_DIR" >&2
fi
if [ -z "$OUT" ]; then
  OUT="$(mktemp -d -t kest-bench.XXXXXX)"
  trap 'rm -rf "$OUT"' EXIT
fi
mkdir -p "$OUT/process"

shopt -s nullglob
benches=("$BUILD_DIR"/bench/bench_*)
if [ ${#benches[@]} -eq 0 ]; then
  echo "bench: no benchmark programs in $BUILD_DIR/bench" >&2
  exit 1
fi
status=0
for b in "${benches[@]}"; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  name="$(basename "$b")"
  echo "bench: $name" >&2
  # Results go to a file of their own: a program may print other lines on stdout.
  args=(--benchmark_out="$OUT/$name.json" --benchmark_out_format=json
        --benchmark_min_time="$MIN_TIME")
  [ "$REPS" -gt 1 ] && args+=(--benchmark_repetitions="$REPS")
  if ! "$b" "${args[@]}" >"$OUT/$name.log" 2>&1; then
    echo "bench: $name failed (see its log below); its measures are listed as missing" >&2
    tail -n 5 "$OUT/$name.log" >&2
    rm -f "$OUT/$name.json"
    status=1
  fi
done

# Whole-process measures: each script prints one JSON object on stdout.
while IFS= read -r script; do
  [ -x "$script" ] || continue
  name="$(basename "${script%.*}")"
  echo "bench: $script" >&2
  if ! KEST_BUILD_DIR="$BUILD_DIR" KEST_BENCH_FORMAT=json "$script" >"$OUT/process/$name.json" 2>"$OUT/process/$name.log"; then
    echo "bench: $script failed" >&2
    tail -n 5 "$OUT/process/$name.log" >&2
    rm -f "$OUT/process/$name.json"
    status=1
  fi
done < <(python3 scripts/bench_table.py --processes "$OUT")

echo >&2
python3 scripts/bench_table.py "${TABLE_ARGS[@]}" "$OUT"
exit $status
