# The Debian roots of scripts/package.sh and scripts/check-examples.sh, sourced by both: the
# mirror, minimal roots made with debootstrap once and then unpacked fresh from a cached
# tarball, and commands run inside a root with /proc and /dev mounted for the command only.
#
# Environment: GHFEED_ROOTS (default /var/tmp/ghfeed-roots): the roots and their caches;
# GHFEED_MIRROR, GHFEED_SECURITY_MIRROR (default: the machine's, else deb.debian.org).

roots=${GHFEED_ROOTS:-/var/tmp/ghfeed-roots}
machine_sources=/etc/apt/sources.list.d/debian.sources
mirror=${GHFEED_MIRROR:-$(sed -n 's/^URIs: //p' "$machine_sources" 2>/dev/null | grep -v security | head -n1)}
mirror=${mirror:-http://deb.debian.org/debian}
security=${GHFEED_SECURITY_MIRROR:-$(sed -n 's/^URIs: //p' "$machine_sources" 2>/dev/null | grep security | head -n1)}
security=${security:-http://deb.debian.org/debian-security}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

# --- Mounts, always undone: call unmount_roots on exit --------------------------------------
mounted=()
in_root_env=()
unmount_root() {
  local root=$1 m
  for m in dev/pts dev proc; do
    if mountpoint -q "$root/$m"; then umount "$root/$m" || umount -l "$root/$m"; fi
  done
}
unmount_roots() {
  local root
  for root in "${mounted[@]}"; do unmount_root "$root"; done
}

# Runs a bash command line inside a root, as root, with a small fixed environment and the
# assignments of in_root_env.
in_root() {
  local root=$1
  shift
  mountpoint -q "$root/proc" || mount -t proc proc "$root/proc"
  mountpoint -q "$root/dev" || mount --bind /dev "$root/dev"
  mountpoint -q "$root/dev/pts" || mount --bind /dev/pts "$root/dev/pts"
  mounted+=("$root")
  local status=0
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "${in_root_env[@]}" /bin/bash -c "$*" ||
    status=$?
  unmount_root "$root"
  return $status
}

write_sources() { # ROOT SUITE
  rm -f "$1/etc/apt/sources.list"
  cat >"$1/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $2 $2-updates
Components: main
Signed-By: $keyring

Types: deb
URIs: $security
Suites: $2-security
Components: main
Signed-By: $keyring
EOF
  cp /etc/resolv.conf "$1/etc/resolv.conf"
}

# A fresh minimal root of SUITE for ARCH in DIR, from a cached debootstrap tarball.
fresh_root() { # DIR SUITE ARCH
  local dir=$1 suite=$2 arch=$3 cache=$roots/$2-$3-minbase.tar
  unmount_root "$dir" 2>/dev/null || true
  if [ ! -f "$cache" ]; then
    echo "  debootstrap $suite $arch (once; cached in $cache)"
    rm -rf --one-file-system "$dir.new"
    if [ "$arch" = amd64 ]; then
      debootstrap --variant=minbase --arch="$arch" "$suite" "$dir.new" "$mirror" >"$dir.new.log" 2>&1 ||
        { echo "debootstrap failed, see $dir.new.log" >&2; return 1; }
    else
      debootstrap --foreign --variant=minbase --arch="$arch" "$suite" "$dir.new" "$mirror" \
        >"$dir.new.log" 2>&1 || { echo "debootstrap failed, see $dir.new.log" >&2; return 1; }
      chroot "$dir.new" /debootstrap/debootstrap --second-stage >>"$dir.new.log" 2>&1 ||
        { echo "debootstrap --second-stage failed, see $dir.new.log" >&2; return 1; }
    fi
    write_sources "$dir.new" "$suite"
    tar -C "$dir.new" -cf "$cache.part" . && mv "$cache.part" "$cache"
    rm -rf --one-file-system "$dir.new" "$dir.new.log"
  fi
  rm -rf --one-file-system "$dir"
  mkdir -p "$dir"
  tar -C "$dir" -xf "$cache"
}
