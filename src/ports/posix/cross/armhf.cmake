# The POSIX program for Debian's armhf, under qemu-user (see linux.cmake).
set(MORVATEL_DEBIAN_ARCH armhf)
set(MORVATEL_CROSS_TRIPLET arm-linux-gnueabihf)
set(MORVATEL_CROSS_PROCESSOR armv7l)
set(MORVATEL_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
