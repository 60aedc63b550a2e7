# The POSIX program for Debian's s390x, big-endian, under qemu-user (see linux.cmake).
set(MORVATEL_DEBIAN_ARCH s390x)
set(MORVATEL_CROSS_TRIPLET s390x-linux-gnu)
set(MORVATEL_CROSS_PROCESSOR s390x)
set(MORVATEL_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
