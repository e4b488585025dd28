# Cross build for ARM Linux with Debian's cross compiler, shared by the toolchain files of
# each architecture (toolchain-armhf.cmake, toolchain-arm64.cmake), which set
# GHFEED_CROSS_ARCH (the Debian architecture), GHFEED_CROSS_TRIPLET (the GNU triplet),
# GHFEED_CROSS_PROCESSOR and GHFEED_CROSS_QEMU (the qemu user-mode emulator) and then include
# this file. The libraries live in a sysroot folder of unpacked Debian packages, so the
# machine's own packages stay as they are; scripts/build-cross.sh ARCH prepares it.
#
#   cmake -S . -B build-ARCH -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-ARCH.cmake \
#         -DGHFEED_CROSS_SYSROOT=/path/to/sysroot
#
# The sysroot defaults to build-ARCH/sysroot beside this folder, or $GHFEED_CROSS_SYSROOT.
# The compiler keeps its own C library and libstdc++ (/usr/TRIPLET) and finds the libraries'
# headers and .so files in the sysroot's usr/include and lib/TRIPLET.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${GHFEED_CROSS_PROCESSOR})

# try_compile projects read this file again; pass the sysroot on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GHFEED_CROSS_SYSROOT)
if(NOT GHFEED_CROSS_SYSROOT)
  if(DEFINED ENV{GHFEED_CROSS_SYSROOT})
    set(GHFEED_CROSS_SYSROOT "$ENV{GHFEED_CROSS_SYSROOT}")
  else()
    get_filename_component(GHFEED_CROSS_SYSROOT
                           "${CMAKE_CURRENT_LIST_DIR}/../build-${GHFEED_CROSS_ARCH}/sysroot" ABSOLUTE)
  endif()
endif()
set(GHFEED_CROSS_SYSROOT "${GHFEED_CROSS_SYSROOT}" CACHE PATH
    "Sysroot of the ${GHFEED_CROSS_ARCH} libraries")
if(NOT IS_DIRECTORY "${GHFEED_CROSS_SYSROOT}/usr/lib/${GHFEED_CROSS_TRIPLET}")
  message(FATAL_ERROR "No ${GHFEED_CROSS_ARCH} sysroot at ${GHFEED_CROSS_SYSROOT}: run "
                      "scripts/build-cross.sh ${GHFEED_CROSS_ARCH}, or set GHFEED_CROSS_SYSROOT")
endif()

set(CMAKE_C_COMPILER ${GHFEED_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${GHFEED_CROSS_TRIPLET}-g++)
set(CMAKE_SYSROOT "${GHFEED_CROSS_SYSROOT}")

# The libraries' own dependencies (libcurl's libssl, libnghttp2, ...) are resolved by the
# linker inside the sysroot too.
set(_ghfeed_cross_libdirs
    "${GHFEED_CROSS_SYSROOT}/usr/lib/${GHFEED_CROSS_TRIPLET}"
    "${GHFEED_CROSS_SYSROOT}/lib/${GHFEED_CROSS_TRIPLET}")
foreach(dir IN LISTS _ghfeed_cross_libdirs)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${dir}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,-rpath-link,${dir}")
  string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${dir}")
endforeach()

# Headers, libraries and packages come from the sysroot and the cross compiler's own tree;
# programs run during the build (python3, pkg-config) are the machine's.
set(CMAKE_FIND_ROOT_PATH "${GHFEED_CROSS_SYSROOT}" "/usr/${GHFEED_CROSS_TRIPLET}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE ${GHFEED_CROSS_TRIPLET})

# pkg-config reads only the sysroot's .pc files and puts the sysroot before their paths.
set(ENV{PKG_CONFIG_LIBDIR}
    "${GHFEED_CROSS_SYSROOT}/usr/lib/${GHFEED_CROSS_TRIPLET}/pkgconfig:${GHFEED_CROSS_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${GHFEED_CROSS_SYSROOT}")

# Test programs (gtest_discover_tests lists the unit tests by running the binary) run under
# qemu user-mode emulation, with the sysroot as the root of the dynamic loader's paths.
find_program(GHFEED_QEMU NAMES ${GHFEED_CROSS_QEMU} ${GHFEED_CROSS_QEMU}-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${GHFEED_QEMU};-L;${GHFEED_CROSS_SYSROOT}")
