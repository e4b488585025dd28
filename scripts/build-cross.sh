#!/usr/bin/env bash
# Builds ghfeed for ARM Linux, 32-bit (Debian armhf) or 64-bit (Debian arm64), and runs its
# tests there under qemu user-mode emulation: the unit tests and the end-to-end tests (all but
# the hostile-input ones) against build-ARCH/ghfeed, then makes a quick .deb. Ends with the
# test counts.
#
#   scripts/build-cross.sh armhf|arm64
#
# Installs what is missing on the machine: the cross compiler and qemu-user, natively. The
# ARM libraries are not installed: their Debian packages are downloaded with a private apt
# state (the machine's package lists and dpkg database stay untouched) and unpacked into a
# sysroot folder. The native builds (build/, build-test/) are not affected.
#
# Environment: GHFEED_CROSS_BUILD_DIR (default build-ARCH), GHFEED_CROSS_SYSROOT (default
# <build dir>/sysroot), GHFEED_JOBS (default: the number of processors, at most 8).
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$PWD

arch=${1:-}
case $arch in
armhf) triplet=arm-linux-gnueabihf qemu=qemu-arm ;;
arm64) triplet=aarch64-linux-gnu qemu=qemu-aarch64 ;;
*)
  echo "usage: $0 armhf|arm64" >&2
  exit 2
  ;;
esac
build_dir=${GHFEED_CROSS_BUILD_DIR:-build-$arch}
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)
sysroot=${GHFEED_CROSS_SYSROOT:-$build_dir/sysroot}
apt_dir=$build_dir/apt
jobs=${GHFEED_JOBS:-$(nproc)}
((jobs > 8)) && jobs=8

# The -dev packages that the build uses and the runtime libraries the emulator needs; their
# dependencies are added below. Keep this in step with the libraries in CMakeLists.txt.
sysroot_roots=(
  libcurl4-openssl-dev libssl-dev libgumbo-dev libsimdjson-dev libicu-dev zlib1g-dev
  libgtest-dev libgmock-dev
  libc6 libstdc++6 libgcc-s1
)
# Dependencies that the sysroot does not need: the cross compiler brings its own C library
# headers, and tools and sources are not run or built here.
sysroot_skip='^(libc6-dev|libc-dev-bin|libcrypt-dev|libnsl-dev|libtirpc-dev|linux-libc-dev|rpcsvc-proto|icu-devtools|googletest|gcc-12-base)$'

sudo=()
if [ "$(id -u)" != 0 ]; then sudo=(sudo); fi

# --- 1. Native tools -----------------------------------------------------------------------
scripts/install-deps.sh
native_packages=(g++-$triplet qemu-user file)
missing=()
for p in "${native_packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  # Refuse anything that would remove or replace an installed package.
  if "${sudo[@]}" apt-get -s install --no-install-recommends "${missing[@]}" | grep -q '^Remv'; then
    echo "build-cross: installing ${missing[*]} would remove installed packages; stopping" >&2
    exit 1
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
    install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# --- 2. Sysroot ---------------------------------------------------------------------------
# Rebuilt only when the list of packages changes; a finished sysroot needs no network.
# The private apt state sees only the packages of ARCH and an empty dpkg database.
apt_opts=(
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::State::status=$apt_dir/status"
  -o "Dir::Cache=$apt_dir/cache" -o APT::Architecture="$arch" -o APT::Architectures::="$arch"
  -o APT::Sandbox::User=root
)
stamp=$sysroot/.ghfeed-sysroot
wanted="roots: ${sysroot_roots[*]}"
if [ ! -f "$stamp" ] || [ "$(head -n1 "$stamp")" != "$wanted" ]; then
  echo "preparing the $arch sysroot in $sysroot"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/debs"
  : >"$apt_dir/status"
  apt-get "${apt_opts[@]}" update -qq
  mapfile -t packages < <(
    apt-cache "${apt_opts[@]}" depends --recurse --no-recommends --no-suggests --no-conflicts \
      --no-breaks --no-replaces --no-enhances "${sysroot_roots[@]}" |
      grep -v -e '^ ' -e '^<' | sort -u | grep -Ev "$sysroot_skip"
  )
  rm -f "$apt_dir/debs"/*.deb
  (cd "$apt_dir/debs" && apt-get "${apt_opts[@]}" download -qq "${packages[@]/%/:$arch}")
  rm -rf "$sysroot"
  mkdir -p "$sysroot"
  for deb in "$apt_dir/debs"/*.deb; do
    dpkg-deb -x "$deb" "$sysroot"
  done
  # Absolute links (libfoo.so -> /lib/...) would leave the sysroot: make them relative.
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$target")" "$link"
  done < <(find "$sysroot" -type l -lname '/*' -print0)
  { echo "$wanted"; (cd "$apt_dir/debs" && ls); } >"$stamp"
fi

# --- 3. Build ------------------------------------------------------------------------------
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DGHFEED_WERROR=ON -DGHFEED_TEST_HOOKS=ON \
  -DCMAKE_TOOLCHAIN_FILE="$root_dir/cmake/toolchain-$arch.cmake" \
  -DGHFEED_CROSS_SYSROOT="$sysroot" ${GHFEED_CMAKE_ARGS:-} >/dev/null
cmake --build "$build_dir" -j"$jobs"
file -L "$build_dir/ghfeed"

# --- 4. Tests under qemu -------------------------------------------------------------------
# ctest runs the unit tests and the end-to-end driver through the emulator named in the
# toolchain file; the hostile-input end-to-end tests are left to the native run.
log=$build_dir/ctest-$arch.log
status=0
ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" -E hostile 2>&1 | tee "$log" ||
  status=$?

# --- 5. Package ----------------------------------------------------------------------------
# The package's dependencies must resolve on Debian ARCH: apt, with the ARCH package lists
# and an empty dpkg database, plans its installation (a simulation, nothing is installed).
if [ "$status" = 0 ]; then
  (cd "$build_dir" && cpack -G DEB -B "$build_dir/packages" >/dev/null)
  deb=$(ls "$build_dir"/packages/ghfeed_*_"$arch".deb)
  echo "$deb"
  if compgen -G "$apt_dir/lists/*_Packages*" >/dev/null; then
    apt-get "${apt_opts[@]}" -s install --no-install-recommends "$deb" >"$build_dir/deb-check.log" 2>&1 || {
      cat "$build_dir/deb-check.log"
      echo "$arch: the dependencies of $deb do not resolve" >&2
      status=1
    }
  fi
fi

# --- 6. Counts -----------------------------------------------------------------------------
summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n1 || true)
if [ -z "$summary" ]; then
  echo "$arch: no test summary (see $log)"
  exit 1
fi
total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
failed=$(sed -E 's/.*, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
unit=$(ctest --test-dir "$build_dir" -N -E '^e2e\.' | sed -nE 's/^Total Tests: ([0-9]+)/\1/p')
e2e=$(ctest --test-dir "$build_dir" -N -R '^e2e\.' -E hostile | sed -nE 's/^Total Tests: ([0-9]+)/\1/p')
# ctest counts a skipped test among the passed ones and lists it as "(Skipped)".
skipped=$(sed -n '/The following tests did not run/,$p' "$log" | grep -c '(Skipped)' || true)
echo "$arch ($qemu): $unit unit tests, $e2e end-to-end tests"
echo "$arch: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"
exit "$status"
