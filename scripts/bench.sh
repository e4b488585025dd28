#!/usr/bin/env bash
# Benchmarks (not tests). Without arguments, or with --runs N / --only FEED,FEED: builds ghfeed
# (Release) and the reference programs of bench/reference, writes the benchmark feeds, serves
# them on 127.0.0.1 and prints ghfeed's time and memory beside the references' with each ratio
# against its goal (scripts/bench.py).
#
#   scripts/bench.sh [--runs N] [--only FEED,FEED]
#   scripts/bench.sh micro [Google Benchmark options]   # the bench/ programs, each beside the
#                                                        # approach it is compared with
#
# Everything is built and kept in build-bench/; the feeds are written once and rewritten when
# scripts/bench_feeds.py changes.
set -euo pipefail
cd "$(dirname "$0")/.."
# pugixml and Google Benchmark for bench/; curl for the transfer floor; time for peak memory.
scripts/install-deps.sh libbenchmark-dev libpugixml-dev curl time
dir=build-bench
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 )) # the machine is shared
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DGHFEED_BENCH=ON -DGHFEED_TESTS=OFF >/dev/null
cmake --build "$dir" -j"$jobs" >/dev/null

if [ "${1:-}" = micro ]; then
  shift
  for bench in "$dir"/bench/bench_*; do
    [ -x "$bench" ] && "$bench" "$@"
  done
  exit 0
fi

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
