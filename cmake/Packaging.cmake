# A quick Debian package of this build: `cpack -G DEB` in a build folder gives
# ghfeed_<version>_<arch>.deb with the files of `cmake --install`, for Debian 12 (its
# dependencies are written out below). The packages to install on Debian 12 and 13, built
# against each suite's own libraries and checked by lintian, come from scripts/package.sh.
#
# The dependencies are written out per architecture instead of being found by dpkg-shlibdeps,
# which cannot read a cross build's sysroot. They are the packages of the libraries that the
# binary and its private modules in ${libdir}/ghfeed link (readelf -d: libcurl.so.4,
# libssl.so.3, libcrypto.so.3, libz.so.1, libstdc++.so.6, libgcc_s.so.1, libc.so.6; the modules
# libgumbo.so.1 and libsimdjson.so.14) and of ICU's
# libicuuc.so.72, which the binary loads (dlopen) only for a feed that declares an encoding other
# than UTF-8, so no link names it; with the versions the build was made against on Debian
# bookworm; the names are the same on amd64, armhf and arm64.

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
set(GHFEED_DEB_DEPENDS_arm64 ${GHFEED_DEB_DEPENDS_COMMON})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ghfeed)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The maintainer, summary and description are those of packaging/control, which
# scripts/package.sh builds the Debian 12 and 13 packages from.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/control GHFEED_CONTROL_LINES ENCODING UTF-8)
set(GHFEED_DEB_DESCRIPTION "")
foreach(line IN LISTS GHFEED_CONTROL_LINES)
  if(line MATCHES "^Maintainer: (.*)$")
    set(GHFEED_DEB_MAINTAINER "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^Description: (.*)$")
    set(GHFEED_DEB_SUMMARY "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^ (.*)$")
    string(APPEND GHFEED_DEB_DESCRIPTION "${CMAKE_MATCH_1}\n")
  endif()
endforeach()
string(STRIP "${GHFEED_DEB_DESCRIPTION}" GHFEED_DEB_DESCRIPTION)
set(CPACK_PACKAGE_CONTACT "${GHFEED_DEB_MAINTAINER}" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${GHFEED_DEB_SUMMARY}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${GHFEED_DEB_DESCRIPTION}")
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
