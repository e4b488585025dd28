# The Debian package of the tool: `cpack -G DEB` in a build folder gives
# ghfeed_<version>_<arch>.deb with the binary and the manual page (the files of `cmake --install`).
#
# The dependencies are written out per architecture instead of being found by dpkg-shlibdeps,
# which cannot read a cross build's sysroot. They are the packages of the libraries that the
# binary links (readelf -d ghfeed: libcurl.so.4, libssl.so.3, libcrypto.so.3, libgumbo.so.1,
# libsimdjson.so.14, libz.so.1, libstdc++.so.6, libgcc_s.so.1, libc.so.6) and of ICU's
# libicuuc.so.72, which the binary loads (dlopen) only for a feed that declares an encoding other
# than UTF-8, so no link names it; with the versions the build was made against on Debian
# bookworm; the names are the same on amd64 and armhf.

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(GHFEED_DEB_ARCH amd64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|armv7.*)$")
  set(GHFEED_DEB_ARCH armhf)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(GHFEED_DEB_ARCH arm64)
else()
  set(GHFEED_DEB_ARCH "")
endif()

set(GHFEED_DEB_DEPENDS_COMMON
    "libc6 (>= 2.36)"
    "libcurl4 (>= 7.88.0)"
    "libgcc-s1 (>= 3.5)"
    "libgumbo1 (>= 0.10.1)"
    "libicu72 (>= 72.1~rc-1~)"
    "libsimdjson14 (>= 3.0.1)"
    "libssl3 (>= 3.0.0)"
    "libstdc++6 (>= 12)"
    "zlib1g (>= 1:1.2.13)")
set(GHFEED_DEB_DEPENDS_amd64 ${GHFEED_DEB_DEPENDS_COMMON})
set(GHFEED_DEB_DEPENDS_armhf ${GHFEED_DEB_DEPENDS_COMMON})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ghfeed)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ghfeed maintainers <maintainers@users.noreply.c-seed-496e93d7.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "follow a GitHub repository's releases and commits from the command line")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "ghfeed fetches the releases.atom and/or commits.atom feed of a GitHub repository\n\
over HTTPS and reports the first entries (title, time on the UTC+8 clock, release\n\
notes, link) on standard output and in report files. Given the address of any\n\
Atom, RSS or JSON Feed it reports that feed's entries the same way. It is made to\n\
run from cron, also on small 32-bit ARM boards.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
if(GHFEED_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${GHFEED_DEB_ARCH})
  list(JOIN GHFEED_DEB_DEPENDS_${GHFEED_DEB_ARCH} ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()
# The trusted roots that HTTPS needs; the tool works without them for plain HTTP.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ghfeed)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
