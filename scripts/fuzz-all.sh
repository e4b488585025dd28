#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each (scripts/fuzz.sh), several side by side: one core
# each, as many as there are cores but at most 6. Each run's output goes to
# build-fuzz/logs/TARGET.log; one line per target gives its executions and outcome. Exits
# non-zero when any target reports a finding.
#
#   scripts/fuzz-all.sh SECONDS [libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
  echo "usage: $0 SECONDS [libFuzzer options...]" >&2
  exit 2
fi
build_dir=${GHFEED_FUZZ_BUILD_DIR:-build-fuzz}
parallel=$(nproc)
[ "$parallel" -le 6 ] || parallel=6
targets=$(ls fuzz/fuzz_*.cpp | sed 's|fuzz/fuzz_||; s|\.cpp$||')

# Build every target first, so the runs do not wait on one another's build.
scripts/fuzz.sh "$(echo "$targets" | head -1)" 0 -runs=0 >/dev/null 2>&1 || true
for t in $targets; do
  cmake --build "$build_dir" -j"$parallel" --target "fuzz_$t" >/dev/null
done

mkdir -p "$build_dir/logs"
export build_dir
echo "$targets" | xargs -P "$parallel" -I{} sh -c \
  'scripts/fuzz.sh {} '"$1"' '"${*:2}"' >"$build_dir/logs/{}.log" 2>&1; echo $? >"$build_dir/logs/{}.status"' || true

failed=0
for t in $targets; do
  status=$(cat "$build_dir/logs/$t.status" 2>/dev/null || echo 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build_dir/logs/$t.log" | tail -1)
  if [ "$status" = 0 ]; then
    echo "fuzz $t: ${runs:-?} executions, no finding"
  else
    failed=1
    echo "fuzz $t: FINDING (status $status) after ${runs:-?} executions; log $build_dir/logs/$t.log:"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$build_dir/logs/$t.log" | head -20 || true
  fi
done
exit $failed
