# The POSIX program for Debian's arm64, under qemu-user (see linux.cmake).
set(MORVATEL_DEBIAN_ARCH arm64)
set(MORVATEL_CROSS_TRIPLET aarch64-linux-gnu)
set(MORVATEL_CROSS_PROCESSOR aarch64)
set(MORVATEL_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
