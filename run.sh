#!/usr/bin/env bash
# Installs what is missing, builds, and runs build/ghfeed with the given arguments, passing its
# exit status on.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
exec build/ghfeed "$@"
