#!/usr/bin/env bash
# The sample game from scratch: installs the packages (scripts/setup.sh), builds the
# tools, packs samples/game into an application archive, publishes a patch and a script
# library into a temporary content server folder, starts kest-serve and kest-game-server
# on free loopback ports, runs kest-shell on the archive with a fresh persistent folder,
# and ends with a short summary. The servers stop when the script exits.
#
# Usage: scripts/sample-game.sh [--cipher] [--keep] [--seconds S]
#   --cipher     RC4 on the game connection (both sides use the default key text)
#   --keep       keep the temporary folder (archive, server folder, logs) and print it
#   --seconds S  upper bound for the shell's run (default 60)
# Environment: KEST_BUILD_DIR (default: build), KEST_SKIP_SETUP=1 to skip the package
# check and the build (the tools must already be built).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

cipher=0
keep=0
seconds=60
while [ $# -gt 0 ]; do
  case "$1" in
    --cipher) cipher=1 ;;
    --keep) keep=1 ;;
    --seconds) seconds="${2:?--seconds needs a value}"; shift ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "sample-game: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
  shift
done

build="${KEST_BUILD_DIR:-build}"
tools=(kest-pack kest-serve kest-game-server kest-shell)
if [ "${KEST_SKIP_SETUP:-0}" != "1" ]; then
  echo "== setup: packages, then the tools in $build"
  KEST_SETUP_NO_BUILD=1 scripts/setup.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
  cmake --build "$build" --target "${tools[@]}" -j "$(nproc)"
fi
pack="$build/pack/pack/kest-pack"
serve="$build/pack/serve/kest-serve"
gameserver="$build/samples/server/kest-game-server"
shell="$build/app/kest-shell"
for tool in "$pack" "$serve" "$gameserver" "$shell"; do
  [ -x "$tool" ] || { echo "sample-game: $tool is not built" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/kest-sample.XXXXXX")"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  if [ "$keep" = 1 ]; then
    echo "sample-game: kept $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

# Starts a server that prints "listening on PORT" first; sets $port.
start_server() {
  local name="$1"
  shift
  "$@" >"$work/$name.out" 2>"$work/$name.log" &
  pids+=("$!")
  local pid=$! i
  for i in $(seq 100); do
    port="$(sed -n 's/^listening on \([0-9][0-9]*\)$/\1/p' "$work/$name.out" | head -n1)"
    [ -n "$port" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "sample-game: $name did not start:" >&2
  cat "$work/$name.log" >&2
  exit 1
}

mkdir -p "$work/server"
start_server content-server "$serve" --port 0 --root "$work/server"
res_port="$port"
game_args=(--port 0 --ping 99:1 --pong 99:2)
[ "$cipher" = 1 ] && game_args+=(--cipher)
start_server game-server "$gameserver" "${game_args[@]}"
game_port="$port"
echo "== content server http://127.0.0.1:$res_port/, game server 127.0.0.1:$game_port"

# The content copy points at the two servers: the configuration's content address and
# the scripts' game server settings.
content="$work/content"
cp -R samples/game "$content"
sed -i "s#http://127.0.0.1:8081/#http://127.0.0.1:$res_port/#" \
  "$content/resources/appconfig.asset"
sed -i "s#port = 7000,#port = $game_port,#" "$content/assets/lua/game/settings.txt"
[ "$cipher" = 1 ] && sed -i "s#cipher = false,#cipher = true,#" "$content/assets/lua/game/settings.txt"

echo "== packing the application archive"
"$pack" "$content" "$work/packed" --app "$work/app.zip" --quiet

# The patch differs from the package by its build tag, so the scripts show which one
# they run from.
patch_version="1.0.1"
printf 'patch %s\n' "$patch_version" >"$content/assets/game/data/build.txt"
echo "== publishing patch $patch_version and the script library"
"$pack" publish "$content" "$work/server" --patch "$patch_version" --quiet

echo "== kest-shell --archive app.zip: its log, with the content server's requests as [download]"
# The download progress as the content server sees it: one line per file sent. The
# connection manager's lock and state traces are left out here (shell.log has them all).
tail -n +1 -f "$work/content-server.log" > >(sed -u 's/^/  [download] /') &
tail_pid=$!
set +e
"$shell" --archive "$work/app.zip" --persistent "$work/persistent" --seconds "$seconds" 2>&1 |
  tee "$work/shell.log" | grep --line-buffered -v -e '!!!!!!!!' -e '>>>>>>>>' -e 'InitCmdList'
code=${PIPESTATUS[0]}
set -e
kill "$tail_pid" 2>/dev/null || true
wait "$tail_pid" 2>/dev/null || true

count() { grep -c -e "$1" "$2" 2>/dev/null || true; }
patch_dir="$work/persistent/patch"
bundles=0
[ -d "$patch_dir/main" ] && bundles="$(find "$patch_dir/main" -type f | wc -l)"
lua_version="none (running the package's scripts)"
[ -s "$work/persistent/LuaVersion.txt" ] && lua_version="$(tr -d '\r\n' <"$work/persistent/LuaVersion.txt")"
server_frames="$(count '^frame ' "$work/game-server.log")"
pings="$(count '^frame 99:1 ' "$work/game-server.log")"
script_summary="$(sed -n 's/.*\[Sample\] summary: //p' "$work/shell.log" | tail -n1)"

echo
echo "== summary"
echo "  bundles downloaded:     $bundles (patch $patch_version)"
echo "  script library version: $lua_version"
echo "  frames to the server:   $server_frames (pings $pings, cipher $([ "$cipher" = 1 ] && echo on || echo off))"
echo "  scripts:                ${script_summary:-no summary line (see the log above)}"
echo "  kest-shell exit code:   $code"
exit "$code"
