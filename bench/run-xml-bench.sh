#!/usr/bin/env bash
# Installs Google Benchmark and pugixml if missing, builds the XML reader benchmark in its own
# build directory, generates a releases.atom of 10,000 entries and runs the benchmark on it.
# Extra arguments go to the benchmark (for example --benchmark_repetitions=5).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh libbenchmark-dev libpugixml-dev
build_dir=${GHFEED_BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DGHFEED_BENCH=ON -DGHFEED_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j8 --target xml_reader_bench
feed="$build_dir/bench/releases-10000.atom"
python3 bench/make_releases_atom.py 10000 >"$feed"
"$build_dir/bench/xml_reader_bench" "$feed" "$@"
