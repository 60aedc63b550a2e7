# The POSIX program for Debian's ppc64el, under qemu-user (see linux.cmake).
set(MORVATEL_DEBIAN_ARCH ppc64el)
set(MORVATEL_CROSS_TRIPLET powerpc64le-linux-gnu)
set(MORVATEL_CROSS_PROCESSOR ppc64le)
set(MORVATEL_CROSS_QEMU qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
