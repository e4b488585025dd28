#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test (unit and
# end-to-end) through ctest. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8 # the machine is shared
# build-test/, not the build/ of ./run.sh, whose configuration (no -Werror) stays its own.
build_dir=${GHFEED_BUILD_DIR:-build-test}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DGHFEED_WERROR=ON -DGHFEED_TEST_HOOKS=ON ${GHFEED_CMAKE_ARGS:-} >/dev/null
cmake --build "$build_dir" -j"$jobs"
ctest --test-dir "$build_dir" --output-on-failure -j"$jobs"
