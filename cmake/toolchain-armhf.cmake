# Cross build for 32-bit ARM Linux (arm-linux-gnueabihf, Debian armhf) with Debian's cross
# compiler. The armhf libraries live in a sysroot folder of unpacked Debian packages, so the
# machine's own packages stay as they are; scripts/build-armhf.sh prepares it.
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake \
#         -DGHFEED_ARMHF_SYSROOT=/path/to/sysroot
#
# The sysroot defaults to build-armhf/sysroot beside this folder, or $GHFEED_ARMHF_SYSROOT.
# The compiler keeps its own C library and libstdc++ (/usr/arm-linux-gnueabihf) and finds
# the libraries' headers and .so files in the sysroot's usr/include and lib/arm-linux-gnueabihf.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(GHFEED_ARMHF_TRIPLET arm-linux-gnueabihf)

# try_compile projects read this file again; pass the sysroot on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GHFEED_ARMHF_SYSROOT)
if(NOT GHFEED_ARMHF_SYSROOT)
  if(DEFINED ENV{GHFEED_ARMHF_SYSROOT})
    set(GHFEED_ARMHF_SYSROOT "$ENV{GHFEED_ARMHF_SYSROOT}")
  else()
    get_filename_component(GHFEED_ARMHF_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build-armhf/sysroot"
                           ABSOLUTE)
  endif()
endif()
set(GHFEED_ARMHF_SYSROOT "${GHFEED_ARMHF_SYSROOT}" CACHE PATH "Sysroot of the armhf libraries")
if(NOT IS_DIRECTORY "${GHFEED_ARMHF_SYSROOT}/usr/lib/${GHFEED_ARMHF_TRIPLET}")
  message(FATAL_ERROR "No armhf sysroot at ${GHFEED_ARMHF_SYSROOT}: run scripts/build-armhf.sh, "
                      "or set GHFEED_ARMHF_SYSROOT")
endif()

set(CMAKE_C_COMPILER ${GHFEED_ARMHF_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${GHFEED_ARMHF_TRIPLET}-g++)
set(CMAKE_SYSROOT "${GHFEED_ARMHF_SYSROOT}")

# GCC notes on every std::span or struct passed by value that its ARM calling convention
# changed in GCC 7.1; nothing here links code built by a GCC that old.
string(APPEND CMAKE_CXX_FLAGS_INIT " -Wno-psabi")

# The libraries' own dependencies (libcurl's libssl, libnghttp2, ...) are resolved by the
# linker inside the sysroot too.
set(_ghfeed_armhf_libdirs
    "${GHFEED_ARMHF_SYSROOT}/usr/lib/${GHFEED_ARMHF_TRIPLET}"
    "${GHFEED_ARMHF_SYSROOT}/lib/${GHFEED_ARMHF_TRIPLET}")
foreach(dir IN LISTS _ghfeed_armhf_libdirs)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${dir}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,-rpath-link,${dir}")
  string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${dir}")
endforeach()

# Headers, libraries and packages come from the sysroot and the cross compiler's own tree;
# programs run during the build (python3, pkg-config) are the machine's.
set(CMAKE_FIND_ROOT_PATH "${GHFEED_ARMHF_SYSROOT}" "/usr/${GHFEED_ARMHF_TRIPLET}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE ${GHFEED_ARMHF_TRIPLET})

# pkg-config reads only the sysroot's .pc files and puts the sysroot before their paths.
set(ENV{PKG_CONFIG_LIBDIR}
    "${GHFEED_ARMHF_SYSROOT}/usr/lib/${GHFEED_ARMHF_TRIPLET}/pkgconfig:${GHFEED_ARMHF_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${GHFEED_ARMHF_SYSROOT}")

# Test programs (gtest_discover_tests lists the unit tests by running the binary) run under
# qemu user-mode emulation, with the sysroot as the root of the dynamic loader's paths.
find_program(GHFEED_QEMU_ARM NAMES qemu-arm qemu-arm-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${GHFEED_QEMU_ARM};-L;${GHFEED_ARMHF_SYSROOT}")
