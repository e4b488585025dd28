# Cross build for 64-bit ARM Linux (Debian arm64); see toolchain-cross.cmake.
set(GHFEED_CROSS_ARCH arm64)
set(GHFEED_CROSS_TRIPLET aarch64-linux-gnu)
set(GHFEED_CROSS_PROCESSOR aarch64)
set(GHFEED_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-cross.cmake)
