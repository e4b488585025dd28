#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need, only those missing.
# Extra package names given as arguments are installed as well (the benchmark and fuzz scripts
# pass theirs).
set -eu

packages=(
  build-essential cmake pkg-config
  libcurl4-openssl-dev libssl-dev zlib1g-dev libgumbo-dev libsimdjson-dev libicu-dev libgtest-dev libgmock-dev
  python3 openssl ca-certificates tzdata
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" != 0 ]; then sudo=(sudo); fi
echo "installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
