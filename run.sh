#!/usr/bin/env bash
# Installs what is missing, builds (Release, incremental) and runs build/ghfeed with the given
# arguments, passing its exit status on. With no arguments it runs a demo that needs no
# internet: the sample feeds of examples/ are served on a free loopback port and ghfeed reports
# them into build/demo/, which stays for a look; a second run with the same -state file shows
# that nothing new prints nothing.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8

build_log=$(mktemp)
# build/ is this script's own (./test.sh builds in build-test/); warnings as errors and the
# test hooks are turned off in case an older ./test.sh left them on here.
if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DGHFEED_WERROR=OFF -DGHFEED_TEST_HOOKS=OFF &&
  cmake --build build -j"$jobs"; } \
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

demo=build/demo
rm -rf "$demo"
mkdir -p "$demo/reports" "$demo/again"
address="http://127.0.0.1:$port/octo-org/lantern"
command=(build/ghfeed -u "$address" -all -n 3 -state "$demo/state" -o "$demo/reports")
echo "\$ ${command[*]}"
status=0
"${command[@]}" || status=$?
echo
echo "exit status: $status"
[ "$status" = 0 ] || exit "$status"
echo "files in $demo/reports:"
ls -l "$demo/reports"
for file in "$demo/reports"/*; do
  [ -f "$file" ] || continue
  echo
  echo "----- $(basename "$file") -----"
  cat "$file"
done

# The second run writes its (empty) report files elsewhere, so that the first run's stay.
again=(build/ghfeed -u "$address" -all -n 3 -state "$demo/state" -o "$demo/again")
echo
echo "Again, with the same -state file: -state remembers what was reported, so nothing is new"
echo "and nothing is printed (cron sends no mail for such a run)."
echo "\$ ${again[*]}"
"${again[@]}" >"$work/again.out" 2>&1 || status=$?
cat "$work/again.out"
echo "exit status: $status, $(wc -c <"$work/again.out") bytes printed"
echo
echo "The report files of the first run are in $PWD/$demo/reports/, the state file is"
echo "$PWD/$demo/state (the second run's report files, empty, are in $demo/again/)."
exit "$status"
