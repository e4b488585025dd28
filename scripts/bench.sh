#!/usr/bin/env bash
# Benchmark (not a test): builds ghfeed (Release) and the reference programs of bench/reference,
# writes the benchmark feeds, serves them on 127.0.0.1 and prints ghfeed's time and memory
# beside the references' with each ratio against its goal (scripts/bench.py).
#
#   scripts/bench.sh [--runs N] [--only FEED,FEED]
#
# Everything is built and kept in build-bench/ (GHFEED_BENCH_DIR to change); the feeds are
# written once and rewritten when scripts/bench_feeds.py changes.
set -euo pipefail
cd "$(dirname "$0")/.."
# pugixml for the reference DOM parse; Google Benchmark for the bench/ programs; curl and time
# for the transfer floor and peak memory figures.
scripts/install-deps.sh libpugixml-dev libbenchmark-dev curl time
dir=${GHFEED_BENCH_DIR:-build-bench}
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8 # the machine is shared

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DGHFEED_TESTS=OFF >/dev/null
cmake --build "$dir" -j"$jobs" --target ghfeed >/dev/null
cmake -S bench/reference -B "$dir/reference" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir/reference" -j"$jobs" >/dev/null

feeds="$dir/feeds"
if [ ! -f "$feeds/.made" ] || [ scripts/bench_feeds.py -nt "$feeds/.made" ]; then
  echo "writing the benchmark feeds into $feeds"
  python3 scripts/bench_feeds.py "$feeds"
  touch "$feeds/.made"
fi
exec python3 scripts/bench.py --ghfeed "$dir/ghfeed" --reference "$dir/reference" \
  --feeds "$feeds" "$@"
