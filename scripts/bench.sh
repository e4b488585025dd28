#!/usr/bin/env bash
# The one entry point of the benchmarks (not tests).
#
#   scripts/bench.sh [--pairs N] [--only ROW,ROW] [--ghfeed BIN] [--arm ARMHF_BIN]
#       builds ghfeed (Release), the yardstick programs of bench/reference and the floors of
#       bench/floor (a minimal libcurl program, an empty program linked with libcurl's
#       libraries), writes the benchmark feeds (scripts/bench_feeds.py), serves them on loopback
#       over HTTP and HTTPS and prints every row of scripts/bench.py: each a ratio against its
#       yardstick, in instructions (callgrind) beside wall or CPU time, measured side by side in
#       one run. --ghfeed measures another binary (an older build, say) instead. --arm adds the
#       rows of an armhf build (scripts/build-armhf.sh makes build-armhf/ghfeed; its sysroot
#       beside it, or --arm-sysroot) against the floors built for armhf, counted under qemu-arm
#       by the QEMU plugin of bench/qemu.
#   scripts/bench.sh micro [Google Benchmark options]
#       the Google Benchmark programs of bench/, each beside the approach it is compared with;
#       the XML reader's on a generated releases.atom of 10,000 entries.
#
# The HTTPS row needs root: the test CA is added to a copy of /etc/ssl/certs (hash link and
# bundle) that is bind-mounted over /etc/ssl/certs in a private mount namespace (unshare -m),
# so ghfeed and curl both use their default trust store and the machine's own store is never
# changed. Every run has OPENSSL_CONF=/dev/null, an empty configuration: OpenSSL's built-in
# defaults, as on a stock Debian board, whatever this machine's openssl.cnf says (a configuration
# that puts P-384 first among the key-exchange groups more than doubles every client's TLS
# instructions, curl's too). Everything is built and kept in build-bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
# pugixml and Google Benchmark for bench/; curl the yardstick; time for peak memory; valgrind for
# instruction counts; util-linux for unshare and mount.
scripts/install-deps.sh libbenchmark-dev libpugixml-dev curl time valgrind util-linux
dir=build-bench
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 )) # the machine is shared
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DGHFEED_BENCH=ON -DGHFEED_TESTS=OFF >/dev/null
cmake --build "$dir" -j"$jobs" >/dev/null

feeds="$dir/feeds"
if [ ! -f "$feeds/.made" ] || [ scripts/bench_feeds.py -nt "$feeds/.made" ]; then
  echo "writing the benchmark feeds into $feeds"
  rm -rf "$feeds"
  python3 scripts/bench_feeds.py "$feeds"
  touch "$feeds/.made"
fi

if [ "${1:-}" = micro ]; then
  shift
  feed="$dir/feeds/releases.atom"
  for bench in "$dir"/bench/bench_*; do
    [ -x "$bench" ] || continue
    case "$bench" in
      */bench_xml_reader) "$bench" "$feed" "$@" ;;
      *) "$bench" "$@" ;;
    esac
  done
  exit 0
fi

cmake -S bench/reference -B "$dir/reference" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir/reference" -j"$jobs" >/dev/null
cmake -S bench/floor -B "$dir/floor" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir/floor" -j"$jobs" >/dev/null
# The floors for armhf, built against the sysroot of the armhf build measured.
arm= arm_sysroot= arm_floor=()
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case ${args[i]} in
  --arm) arm=${args[i + 1]:-} ;;
  --arm-sysroot) arm_sysroot=${args[i + 1]:-} ;;
  esac
done
if [ -n "$arm" ]; then
  arm_sysroot=$(cd "${arm_sysroot:-$(dirname "$arm")/sysroot}" && pwd)
  cmake -S bench/floor -B "$dir/floor-armhf" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-armhf.cmake" \
    -DGHFEED_CROSS_SYSROOT="$arm_sysroot" >/dev/null
  cmake --build "$dir/floor-armhf" -j"$jobs" >/dev/null
  arm_floor=(--arm-floor "$dir/floor-armhf")
fi
cc -O2 -shared -fPIC -o "$dir/libinsn_count.so" bench/qemu/insn_count.c

# A test CA and a certificate for localhost and 127.0.0.1, made afresh on every run.
tls="$dir/tls"
rm -rf "$tls"
mkdir -p "$tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$tls/ca.key" \
  -out "$tls/ca.pem" -days 2 -sha256 -subj "/CN=ghfeed bench CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  2>/dev/null
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$tls/server.key" \
  -out "$tls/server.csr" -subj /CN=localhost 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\n' \
  >"$tls/server.ext"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial \
  -days 2 -sha256 -extfile "$tls/server.ext" -out "$tls/server.pem" 2>/dev/null
# The copy of the system store: its links, the bundle with the CA appended, and the CA under
# its subject hash, as ca-certificates would have installed it.
cp -a /etc/ssl/certs "$tls/store"
cp "$tls/ca.pem" "$tls/store/ghfeed-bench-ca.pem"
ln -s ghfeed-bench-ca.pem "$tls/store/$(openssl x509 -hash -noout -in "$tls/ca.pem").0"
cat "$tls/ca.pem" >>"$tls/store/ca-certificates.crt"

bench=(python3 scripts/bench.py --ghfeed "$dir/ghfeed" --reference "$dir/reference"
  --floor "$dir/floor" --feeds "$feeds" --tls "$tls" --plugin "$dir/libinsn_count.so"
  "${arm_floor[@]}" "$@")
exec unshare -m --propagation private sh -c \
  'mount --bind "$0" /etc/ssl/certs && exec "$@"' "$tls/store" env -u SSL_CERT_FILE \
  -u SSL_CERT_DIR OPENSSL_CONF=/dev/null "${bench[@]}"
