#!/usr/bin/env bash
# Builds the Debian packages of ghfeed, six of them: Debian 12 (bookworm) and Debian 13
# (trixie), each for amd64, armhf and arm64, into dist/ghfeed_VERSION-1+debNN_ARCH.deb; checks
# each with that suite's lintian; then installs and runs each in a fresh root of its suite.
#
#   scripts/package.sh [SUITE...]      # default: bookworm trixie
#
# Each suite and architecture gets a build root (debootstrap, kept between runs and brought up
# to date) with the suite's compiler, or its armhf or arm64 cross compiler and that
# architecture's libraries (Debian multiarch), so each package is built against its own suite's libraries, with the suite's
# build flags (dpkg-buildflags, hardening=+all: stack protector, FORTIFY, relro, bind-now), and
# its dependencies come from dpkg-shlibdeps (and ICU's runtime package, which ghfeed loads with
# dlopen). The check serves sample feeds on 127.0.0.1 (one
# of them ISO-8859-1, which ghfeed decodes with ICU; a JSON Feed and an HTML release note, which
# its private modules read) and runs the installed ghfeed on them.
# amd64 packages are checked in a fresh debootstrap root (apt installs the package and its
# dependencies from the mirror, then removes it). ARM packages are checked in a real root of
# their architecture when binfmt_misc runs its programs; otherwise the package and the
# dependencies that apt resolves for it on an empty system of that architecture are unpacked
# into a folder with dpkg-deb, and the binary is run with qemu-arm (armhf) or qemu-aarch64
# (arm64) -L FOLDER. The output says which route was taken.
#
# Needs root (debootstrap, chroot) and Debian's package mirror. Works in a tree without .git.
# Not part of CI: it takes some 4 minutes on a 15-core machine once the roots are made; the
# first run, which makes them, takes longer.
#
# Environment: GHFEED_ROOTS (default /var/tmp/ghfeed-roots): the roots and their caches;
# GHFEED_MIRROR, GHFEED_SECURITY_MIRROR (default: the machine's, else deb.debian.org);
# GHFEED_JOBS (default: the number of processors, at most 6).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
started=$(date +%s)

if [ "$(id -u)" != 0 ]; then
  echo "package.sh: run as root (it makes Debian roots with debootstrap and enters them with chroot)" >&2
  exit 1
fi
scripts/install-deps.sh debootstrap qemu-user
# shellcheck source=scripts/debian-roots.sh
. scripts/debian-roots.sh

suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(bookworm trixie)
jobs=${GHFEED_JOBS:-$(nproc)}
((jobs > 6)) && jobs=6
version=$(sed -nE 's/^project\(ghfeed VERSION ([0-9][0-9.]*).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package.sh: no project version in CMakeLists.txt" >&2; exit 1; }
# The date of the changelog entry: the last commit's, else CMakeLists.txt's (an exported tree
# keeps the commit's time there), so that the same tree gives the same packages.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct 2>/dev/null || stat -c %Y CMakeLists.txt)
fi
export SOURCE_DATE_EPOCH
mkdir -p "$roots" dist
in_root_env=(SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH")

suite_number() {
  case $1 in
  bookworm) echo 12 ;;
  trixie) echo 13 ;;
  *) echo "package.sh: unknown suite $1 (bookworm or trixie)" >&2; return 1 ;;
  esac
}

cleanup() {
  unmount_roots
  [ -z "${server_pid:-}" ] || { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
  [ -z "${work:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# --- The sample feeds, served on loopback for every check --------------------------------------
work=$(mktemp -d)
mkdir -p "$work/feeds"
cp -r examples/octo-org "$work/feeds/"
# A JSON Feed, read by the JSON Feed reader module.
printf '{"version":"https://jsonfeed.org/version/1.1","title":"t","items":[{"id":"1","title":"Caf\xc3\xa9 au lait","url":"http://example.org/1","content_html":"<p>x</p>","date_published":"2024-01-16T10:00:00Z"}]}\n' \
  >"$work/feeds/feed.json"
# An RSS feed in ISO-8859-1, as its declaration says: "Caf\xe9 cr\xe8me" must come out in UTF-8.
printf '<?xml version="1.0" encoding="ISO-8859-1"?>\n<rss version="2.0"><channel><title>t</title>\n<item><title>Caf\xe9 cr\xe8me</title><link>http://example.org/1</link><description>\xe0 la carte</description><pubDate>Tue, 16 Jan 2024 10:00:00 +0000</pubDate></item>\n</channel></rss>\n' \
  >"$work/feeds/latin1.rss"
python3 tests/e2e/serve.py "$work/feeds" >"$work/port" 2>"$work/server.log" &
server_pid=$!
port=
for _ in $(seq 100); do
  port=$(head -n1 "$work/port")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/server.log" >&2; echo "package.sh: the feed server did not start" >&2; exit 1; }
feeds=http://127.0.0.1:$port

# The commands of the check, run where the package is installed; GHFEED is how to start the
# binary there. Prints what it ran and what came out; fails on the first wrong result.
write_check() { # FILE
  cat >"$1" <<EOF
set -u
exec 3>&1
fail() { echo "CHECK FAILED: \$*"; exit 1; }
run() { echo "\$ ghfeed \$*" >&3; \$GHFEED "\$@"; }
mkdir -p "\$OUT/repo" "\$OUT/latin1" "\$OUT/json" "\$OUT/text"
run -u $feeds/octo-org/lantern -all -n 1 -o "\$OUT/repo" >"\$OUT/repo.out" 2>&1 || fail "exit status \$?: \$(cat "\$OUT/repo.out")"
head -n 4 "\$OUT/repo.out"
grep -q '^=== 提交记录信息 ===\$' "\$OUT/repo.out" || fail "no commit heading"
[ -s "\$OUT/repo/releases.atom" ] && [ -s "\$OUT/repo/commits.atom" ] || fail "report files missing"
run -u $feeds/latin1.rss -o "\$OUT/latin1" >"\$OUT/latin1.out" 2>&1 || fail "exit status \$?: \$(cat "\$OUT/latin1.out")"
cat "\$OUT/latin1.out"
grep -q '^发布版本：Café crème\$' "\$OUT/latin1.out" || fail "the ISO-8859-1 title is not read as Café crème"
run -u $feeds/feed.json -o "\$OUT/json" >"\$OUT/json.out" 2>&1 || fail "exit status \$?: \$(cat "\$OUT/json.out")"
head -n 2 "\$OUT/json.out"
grep -q '^发布版本：Café au lait\$' "\$OUT/json.out" || fail "the JSON Feed's title is not read as Café au lait"
run -u $feeds/octo-org/lantern -r -n 1 -text -o "\$OUT/text" >"\$OUT/text.out" 2>&1 || fail "exit status \$?: \$(cat "\$OUT/text.out")"
sed -n '4,6p' "\$OUT/text.out"
grep -q '^- Add --watch, which reloads the theme' "\$OUT/text.out" || fail "the HTML release note is not turned into text"
run -u $feeds/missing -r >"\$OUT/missing.out" 2>&1 && fail "a 404 gave exit status 0"
grep -q 'http error: 404 Not Found' "\$OUT/missing.out" || fail "no 404 message: \$(cat "\$OUT/missing.out")"
echo "(a 404 address: exit status 1, \$(head -n1 "\$OUT/missing.out"))"
EOF
}

# --- Build root of a suite --------------------------------------------------------------------
# The libraries, for the architecture built (Debian 12's libsimdjson-dev cannot be installed
# for two architectures at once, hence a build root per architecture). Keep this in step with
# the libraries in CMakeLists.txt.
build_libraries=(libcurl4-openssl-dev libssl-dev zlib1g-dev libgumbo-dev libsimdjson-dev libicu-dev)
build_packages_amd64=(build-essential cmake pkg-config dpkg-dev lintian "${build_libraries[@]}")
build_packages_armhf=(crossbuild-essential-armhf cmake pkg-config dpkg-dev
  "${build_libraries[@]/%/:armhf}")
build_packages_arm64=(crossbuild-essential-arm64 cmake pkg-config dpkg-dev
  "${build_libraries[@]/%/:arm64}")
prepare_build_root() { # SUITE ARCH
  local root=$roots/$1-$2-build packages
  eval "packages=(\"\${build_packages_$2[@]}\")"
  local stamp="packages: ${packages[*]}"
  if [ ! -f "$root/root/.ghfeed-build-root" ] || [ "$(cat "$root/root/.ghfeed-build-root")" != "$stamp" ]; then
    echo "  preparing the build root $root"
    fresh_root "$root" "$1" amd64
    in_root "$root" "dpkg --add-architecture $2 && apt-get update -qq &&
      apt-get install -y -qq --no-install-recommends ${packages[*]} >/tmp/install.log 2>&1" || {
      cat "$root/tmp/install.log" >&2
      echo "package.sh: installing the build packages in $root failed" >&2
      return 1
    }
    echo "$stamp" >"$root/root/.ghfeed-build-root"
  else
    in_root "$root" "apt-get update -qq && apt-get upgrade -y -qq >/tmp/install.log 2>&1" || {
      cat "$root/tmp/install.log" >&2
      echo "package.sh: updating $root failed" >&2
      return 1
    }
  fi
}

# The build of one package inside the build root: arguments ARCH SUITE NN VERSION.
write_build_script() { # FILE
  cat >"$1" <<'EOF'
set -euo pipefail
arch=$1 suite=$2 nn=$3 version=$4 jobs=$5
debversion=$version-1+deb$nn
eval "$(dpkg-architecture -a"$arch" -s 2>/dev/null)"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
build=/build/$arch stage=/build/stage-$arch
rm -rf "$build" "$stage"
cross=()
if [ "$DEB_HOST_ARCH" != "$DEB_BUILD_ARCH" ]; then
  cross=(-DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$DEB_HOST_GNU_CPU"
    -DCMAKE_C_COMPILER="$DEB_HOST_GNU_TYPE-gcc" -DCMAKE_CXX_COMPILER="$DEB_HOST_GNU_TYPE-g++"
    -DCMAKE_LIBRARY_ARCHITECTURE="$DEB_HOST_MULTIARCH")
  export PKG_CONFIG_LIBDIR=/usr/lib/$DEB_HOST_MULTIARCH/pkgconfig:/usr/share/pkgconfig
fi
# The private modules go to /usr/lib/<triplet>/ghfeed for every architecture (GNUInstallDirs
# gives a cross build plain lib/).
cmake -S /build/src -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_INSTALL_LIBDIR="lib/$DEB_HOST_MULTIARCH" \
  -DGHFEED_TESTS=OFF -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" "${cross[@]}" >"$build.log" 2>&1 ||
  { cat "$build.log"; exit 1; }
cmake --build "$build" -j"$jobs" --target ghfeed ghfeed_manual >>"$build.log" 2>&1 ||
  { tail -n 50 "$build.log"; exit 1; }
DESTDIR=$stage cmake --install "$build" >>"$build.log"
modules=("$stage/usr/lib/$DEB_HOST_MULTIARCH/ghfeed"/*.so)
"$DEB_HOST_GNU_TYPE-strip" --remove-section=.comment --remove-section=.note "$stage/usr/bin/ghfeed"
"$DEB_HOST_GNU_TYPE-strip" --strip-unneeded --remove-section=.comment --remove-section=.note \
  "${modules[@]}"

maintainer=$(sed -n 's/^Maintainer: //p' /build/src/packaging/control)
doc=$stage/usr/share/doc/ghfeed
{
  echo "ghfeed ($debversion) $suite; urgency=medium"
  echo
  echo "  * ghfeed $version for Debian $nn ($suite)."
  echo
  echo " -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n >"$doc/changelog.Debian.gz"

# Dependencies from the libraries the binary and its modules link, as dpkg-shlibdeps finds
# them (the modules bring gumbo's and simdjson's).
rm -rf /build/shlibs && mkdir -p /build/shlibs/debian
printf 'Source: ghfeed\n\nPackage: ghfeed\nArchitecture: any\n' >/build/shlibs/debian/control
depends=$(cd /build/shlibs && dpkg-shlibdeps -O "$stage/usr/bin/ghfeed" "${modules[@]}" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "dpkg-shlibdeps found no dependencies"; exit 1; }
# ICU is loaded with dlopen when a feed declares an encoding other than UTF-8, so
# dpkg-shlibdeps does not see it: the runtime package of the libicu-dev built against is
# named here, with the version its shlibs file asks for.
icu_package=$(dpkg-query -W -f='${Depends}' "libicu-dev:$arch" | grep -oE 'libicu[0-9]+' | head -n1)
[ -n "$icu_package" ] || { echo "no ICU runtime package found for libicu-dev:$arch"; exit 1; }
icu_depend=$(sed -nE 's/^libicuuc [0-9]+ (.*)$/\1/p' \
  "/var/lib/dpkg/info/$icu_package:$arch.shlibs" 2>/dev/null | head -n1)
case ", $depends," in
*", $icu_package "* | *", $icu_package,"*) ;;
*) depends="$depends, ${icu_depend:-$icu_package}" ;;
esac

find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/usr/bin/ghfeed"
mkdir -p "$stage/DEBIAN"
(cd "$stage" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$stage/DEBIAN/md5sums"
size=$(du -sk --apparent-size "$stage/usr" | cut -f1)
{
  echo "Package: ghfeed"
  echo "Version: $debversion"
  echo "Architecture: $arch"
  sed -n 's/^Maintainer: .*/&/p' /build/src/packaging/control
  echo "Installed-Size: $size"
  echo "Depends: $depends"
  sed -n -e '/^Recommends: /p' -e '/^Section: /p' -e '/^Priority: /p' /build/src/packaging/control
  sed -n '/^Description: /,$p' /build/src/packaging/control
} >"$stage/DEBIAN/control"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
mkdir -p /build/out
deb=/build/out/ghfeed_${debversion}_$arch.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "built $(basename "$deb"): Depends: $depends"
EOF
}

# --- Checks -----------------------------------------------------------------------------------
check_in_root() { # DEB SUITE ARCH
  local deb=$1 suite=$2 arch=$3 root=$roots/$2-$3-check
  fresh_root "$root" "$suite" "$arch"
  cp "$deb" "$root/tmp/"
  write_check "$root/tmp/check.sh"
  in_root "$root" "set -e
    apt-get update -qq
    apt-get install -y -qq /tmp/$(basename "$deb") >/tmp/install.log 2>&1 || { cat /tmp/install.log; exit 1; }
    echo \"installed: \$(dpkg-query -W -f='\${Package} \${Version} \${Architecture}' ghfeed)\"
    gzip -t /usr/share/man/man1/ghfeed.1.gz && test -s /usr/share/doc/ghfeed/copyright
    GHFEED=/usr/bin/ghfeed OUT=/tmp/check bash /tmp/check.sh
    apt-get purge -y -qq ghfeed >/dev/null
    if [ -e /usr/bin/ghfeed ] || [ -e /usr/share/doc/ghfeed ] || [ -e /usr/share/man/man1/ghfeed.1.gz ] ||
      compgen -G '/usr/lib/*/ghfeed' >/dev/null; then
      echo 'CHECK FAILED: files left after apt-get purge'; exit 1
    fi
    echo 'removed with apt-get purge: no file left'"
}

# The ARM check without binfmt_misc: apt, with a private state that sees only the suite's
# packages of ARCH and an empty dpkg database, resolves what the package needs; those packages
# and the package itself are unpacked into a folder, and qemu runs the binary there.
check_unpacked() { # DEB SUITE ARCH
  local deb=$1 suite=$2 arch=$3 apt=$roots/$2-$3-apt root=$roots/$2-$3-unpacked
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/parts" "$apt/debs"
  : >"$apt/status"
  {
    echo "deb [signed-by=$keyring] $mirror $suite main"
    echo "deb [signed-by=$keyring] $mirror $suite-updates main"
    echo "deb [signed-by=$keyring] $security $suite-security main"
  } >"$apt/sources.list"
  local apt_opts=(
    -o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::State::status=$apt/status"
    -o "Dir::Cache=$apt/cache" -o "APT::Architecture=$arch" -o "APT::Architectures::=$arch"
    -o APT::Sandbox::User=root
  )
  apt-get "${apt_opts[@]}" update -qq
  local plan
  plan=$(apt-get "${apt_opts[@]}" -s install --no-install-recommends "$deb" 2>&1) ||
    { echo "$plan"; return 1; }
  mapfile -t needed < <(sed -nE 's/^Inst ([^ ]+) .*/\1/p' <<<"$plan" | grep -vx ghfeed)
  echo "  apt resolves ghfeed's dependencies on an empty $suite $arch system: ${#needed[@]} packages"
  rm -f "$apt/debs"/*.deb
  (cd "$apt/debs" && apt-get "${apt_opts[@]}" download -qq "${needed[@]/%/:$arch}")
  rm -rf --one-file-system "$root"
  mkdir -p "$root"
  local package
  for package in "$apt/debs"/*.deb "$deb"; do dpkg-deb -x "$package" "$root"; done
  local d
  for d in bin sbin lib; do [ -e "$root/$d" ] || ln -s "usr/$d" "$root/$d"; done
  # Absolute links (libfoo.so.1 -> /lib/...) would leave the folder: make them relative.
  local link target
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root$target")" "$link"
  done < <(find "$root" -type l -lname '/*' -print0)
  gzip -t "$root/usr/share/man/man1/ghfeed.1.gz"
  write_check "$work/check.sh"
  rm -rf "$work/out"
  GHFEED="$(qemu_of "$arch") -L $root $root/usr/bin/ghfeed" OUT=$work/out bash "$work/check.sh"
}

# The qemu user-mode emulator of a foreign architecture.
qemu_of() { # ARCH
  case $1 in
  armhf) echo qemu-arm ;;
  arm64) echo qemu-aarch64 ;;
  esac
}
binfmt_runs() { # ARCH
  local entry=/proc/sys/fs/binfmt_misc/$(qemu_of "$1")
  [ -r /proc/sys/fs/binfmt_misc/status ] && grep -qx enabled /proc/sys/fs/binfmt_misc/status &&
    [ -r "$entry" ] && grep -qx enabled "$entry" && grep -q '^flags:.*F' "$entry"
}
declare -A route
for arch in armhf arm64; do
  qemu=$(qemu_of "$arch")
  if binfmt_runs "$arch"; then
    route[$arch]="a real $arch root (debootstrap --foreign, second stage through binfmt_misc)"
  else
    why="binfmt_misc has no enabled $qemu entry with the F flag"
    [ -r /proc/sys/fs/binfmt_misc/status ] || why="binfmt_misc is not mounted"
    route[$arch]="dpkg-deb unpack into a folder, run with $qemu -L FOLDER ($why)"
  fi
  echo "$arch check route: ${route[$arch]}"
done

# --- The packages -----------------------------------------------------------------------------
results=()
for suite in "${suites[@]}"; do
  nn=$(suite_number "$suite")
  echo "=== Debian $nn ($suite)"
  for arch in amd64 armhf arm64; do
    prepare_build_root "$suite" "$arch"
    root=$roots/$suite-$arch-build
    rm -rf --one-file-system "$root/build"
    mkdir -p "$root/build/src"
    tar -C "$top" --exclude=./.git --exclude='./build*' --exclude=./dist -cf - . |
      tar -C "$root/build/src" -xf -
    write_build_script "$root/build/package.sh"
    in_root "$root" "bash /build/package.sh $arch $suite $nn $version $jobs"
    cp "$root/build/out/ghfeed_$version-1+deb${nn}_$arch.deb" dist/
  done
  root=$roots/$suite-amd64-build
  cp "dist/ghfeed_$version-1+deb${nn}_armhf.deb" "dist/ghfeed_$version-1+deb${nn}_arm64.deb" \
    "$root/build/out/"
  echo "--- lintian ($suite's lintian $(in_root "$root" "dpkg-query -W -f='\${Version}' lintian"))"
  in_root "$root" "runuser -u nobody -- lintian --fail-on error,warning /build/out/*.deb &&
    echo 'lintian: no errors, no warnings'"
  for arch in amd64 armhf arm64; do
    name=ghfeed_$version-1+deb${nn}_$arch.deb
    echo "--- check dist/$name"
    if [ "$arch" = amd64 ] || binfmt_runs "$arch"; then
      echo "  route: installed with apt in a fresh $suite $arch root"
      check_in_root "$top/dist/$name" "$suite" "$arch"
    else
      echo "  route: ${route[$arch]}"
      check_unpacked "$top/dist/$name" "$suite" "$arch"
    fi
    results+=("dist/$name: built, lintian clean, installed and run")
  done
done
echo "=== done in $((($(date +%s) - started) / 60)) min $((($(date +%s) - started) % 60)) s"
printf '%s\n' "${results[@]}"
