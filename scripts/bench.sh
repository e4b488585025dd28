#!/usr/bin/env bash
# Builds the benchmarks under bench/ and runs each; every program prints its figures next to
# those of the approach it is compared with.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh libbenchmark-dev libpugixml-dev
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DGHFEED_BENCH=ON -DGHFEED_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" >/dev/null
for bench in build-bench/bench/bench_*; do
  [ -x "$bench" ] && "$bench" "$@"
done
