#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need, only those missing.
# Extra package names given as arguments are installed as well (the benchmark and fuzz scripts
# pass theirs). Runs apt-get as root, through sudo when not root; without either it names the
# missing packages and the command that installs them, and fails.
#
# The real proxies that the network matrix test runs (squid, tinyproxy, microsocks, dante) are
# installed without starting their system services: the tests start each one themselves,
# unprivileged, on a port and with a configuration of their own, and a machine that installs
# them for the tests gets no proxy listening on its network.
set -eu

packages=(
  build-essential cmake pkg-config
  libcurl4-openssl-dev libssl-dev zlib1g-dev libgumbo-dev libsimdjson-dev libicu-dev libgtest-dev libgmock-dev
  python3 openssl ca-certificates tzdata
  squid microsocks tinyproxy
  "$@"
)
# Installed where the system has them: tzdata-legacy (Debian 13 on) holds the old zone names
# (EST, CET, PRC, ...) that Debian 12 ships in tzdata; the date tests that read them skip
# without them. dante-server (dante's SOCKS server) is in Debian 12 but not in Debian 13; the
# network matrix shows its rows as not in the suite where apt has no such package, and fails
# where apt has it and it is not installed.
optional=(tzdata-legacy dante-server)

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true)" = installed ]
}
available() {
  apt-cache show --no-all-versions "$1" >/dev/null 2>&1
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
for p in "${optional[@]}"; do
  installed "$p" || ! available "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" != 0 ]; then
  if ! command -v sudo >/dev/null; then
    cat >&2 <<MSG
install-deps: these Debian packages are missing: ${missing[*]}
install-deps: installing them needs root, and sudo is not installed. Either run this script
as root (su -c scripts/install-deps.sh), or have root run:
    apt-get install --no-install-recommends ${missing[*]}
and then run your command again.
MSG
    exit 1
  fi
  sudo=(sudo)
fi
echo "installing: ${missing[*]}"

# During the install only, a policy-rc.d that refuses (101: action forbidden) keeps invoke-rc.d
# and deb-systemd-invoke from starting the services of the packages installed; one the machine
# already has is set aside and put back.
policy=/usr/sbin/policy-rc.d
kept=$policy.install-deps-kept
restore_policy() {
  "${sudo[@]}" rm -f "$policy"
  if "${sudo[@]}" test -e "$kept"; then "${sudo[@]}" mv "$kept" "$policy"; fi
}
if "${sudo[@]}" test -e "$policy"; then "${sudo[@]}" mv "$policy" "$kept"; fi
trap restore_policy EXIT
trap 'exit 130' INT TERM HUP # so that the EXIT trap runs then too
printf '#!/bin/sh\n# Left by ghfeed install-deps.sh while it installs packages.\nexit 101\n' |
  "${sudo[@]}" tee "$policy" >/dev/null
"${sudo[@]}" chmod 755 "$policy"

"${sudo[@]}" apt-get update -qq
# The package lists may only now name the optional packages.
for p in "${optional[@]}"; do
  case " ${missing[*]} " in *" $p "*) continue ;; esac
  installed "$p" || ! available "$p" || missing+=("$p")
done
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
