# Cross build for 32-bit ARM Linux (Debian armhf); see toolchain-cross.cmake.
set(GHFEED_CROSS_ARCH armhf)
set(GHFEED_CROSS_TRIPLET arm-linux-gnueabihf)
set(GHFEED_CROSS_PROCESSOR arm)
set(GHFEED_CROSS_QEMU qemu-arm)
# GCC notes on every std::span or struct passed by value that its ARM calling convention
# changed in GCC 7.1; nothing here links code built by a GCC that old.
string(APPEND CMAKE_CXX_FLAGS_INIT " -Wno-psabi")
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-cross.cmake)
