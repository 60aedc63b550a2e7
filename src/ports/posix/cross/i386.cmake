# The POSIX program for Debian's i386, under qemu-user (see linux.cmake).
set(MORVATEL_DEBIAN_ARCH i386)
set(MORVATEL_CROSS_TRIPLET i686-linux-gnu)
set(MORVATEL_CROSS_PROCESSOR i686)
set(MORVATEL_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
