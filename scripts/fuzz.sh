#!/usr/bin/env bash
# Runs one fuzz target under libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
#
# TARGET is a name from fuzz/fuzz_<TARGET>.cpp (url, body, ...). The build lives in build-fuzz/
# (GHFEED_FUZZ_BUILD_DIR to change), made with clang-19. The run starts from the committed seed
# corpus (fuzz/corpus/TARGET/, or the folders fuzz/CMakeLists.txt names for it) and keeps what
# it finds in build-fuzz/corpus/TARGET/, so the committed corpus stays small; inputs that crash,
# leak or hang are written to build-fuzz/findings/TARGET/. One core per run: run several
# targets side by side to use more.
# Exits non-zero when the fuzzer reports a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
if [ ! -f "fuzz/fuzz_${target}.cpp" ]; then
  echo "no fuzz target \"$target\"; there are: $(ls fuzz/fuzz_*.cpp | sed 's|fuzz/fuzz_||; s|\.cpp||' | tr '\n' ' ')" >&2
  exit 2
fi

scripts/install-deps.sh clang-19 libclang-rt-19-dev
build_dir=${GHFEED_FUZZ_BUILD_DIR:-build-fuzz}
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8 # the machine is shared

# Several runs may start at once; the first configures and builds, the others wait for it.
mkdir -p "$(dirname "$build_dir")"
exec 9>"$build_dir.lock"
flock 9
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-19 -DGHFEED_FUZZ=ON -DGHFEED_TESTS=OFF >/dev/null
fi
cmake --build "$build_dir" -j"$jobs" --target "fuzz_${target}" >/dev/null
flock -u 9

work_corpus="$build_dir/corpus/$target"
# The committed seed folders of the target, as its CMake list names them.
mapfile -t seeds <"$build_dir/fuzz/seeds_$target.txt"
findings="$build_dir/findings/$target"
mkdir -p "$work_corpus" "$findings"
dict=()
[ -f "fuzz/dict/$target.dict" ] && dict=(-dict="fuzz/dict/$target.dict")

# Reports name functions and lines when a symbolizer is at hand (clang-19 brings none of its own).
for symbolizer in /usr/bin/llvm-symbolizer-19 /usr/bin/llvm-symbolizer; do
  if [ -x "$symbolizer" ]; then
    export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$symbolizer}
    break
  fi
done
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# -timeout: an input that takes more than 10 s counts as a hang; -rss_limit_mb: as a leak of
# memory that grows without bound. Inputs are up to 64 KiB so that nesting and long values get
# tried without each run costing much.
exec "$build_dir/fuzz/fuzz_${target}" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -artifact_prefix="$findings/" -print_final_stats=1 "${dict[@]}" "$@" \
  "$work_corpus" "${seeds[@]}"
