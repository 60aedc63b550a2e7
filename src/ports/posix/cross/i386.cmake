# The POSIX program for Debian's i386, under qemu-user (see linux.cmake).
set(MORVATEL_DEBIAN_ARCH i386)
set(MORVATEL_CROSS_TRIPLET i686-linux-gnu)
set(MORVATEL_CROSS_PROCESSOR i686)
set(MORVATEL_CROSS_QEMU qemu-i386)
# Under Debian 12's qemu-i386 (7.2), the child of a fork in a dynamically
# linked i386 program hangs or crashes before its first system call; a
# statically linked one forks as it should. The tests that fork to start the
# program are therefore linked statically; the program stays as it ships.
set(MORVATEL_CROSS_STATIC_FORKING_TESTS ON)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
