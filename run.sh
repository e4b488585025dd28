#!/usr/bin/env bash
# Installs what is missing, builds (Release, incremental) and runs build/ghfeed with the given
# arguments, passing its exit status on. With no arguments it runs a demo that needs no
# internet: the sample feeds of examples/ are served on a free loopback port and ghfeed reports
# them into a temporary directory.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8

build_log=$(mktemp)
if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j"$jobs"; } \
  >"$build_log" 2>&1; then
  cat "$build_log" >&2
  rm -f "$build_log"
  exit 1
fi
rm -f "$build_log"

if [ $# -gt 0 ]; then
  exec build/ghfeed "$@"
fi

work=$(mktemp -d)
python3 tests/e2e/serve.py examples >"$work/port" 2>"$work/server.log" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

port=
for _ in $(seq 100); do
  port=$(head -n 1 "$work/port")
  [ -n "$port" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "the demo server did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
fi

out="$work/reports"
mkdir "$out"
address="http://127.0.0.1:$port/octo-org/lantern"
echo "\$ build/ghfeed -u $address -all -n 3 -o $out"
status=0
build/ghfeed -u "$address" -all -n 3 -o "$out" || status=$?
echo
echo "exit status: $status"
echo "files in $out:"
ls -l "$out"
for file in "$out"/*; do
  [ -f "$file" ] || continue
  echo
  echo "----- $(basename "$file") -----"
  cat "$file"
done
exit "$status"
