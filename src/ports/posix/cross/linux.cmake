# The POSIX program built for another Debian architecture with Debian's cross
# compiler for it, and its tests run there under qemu-user. Each
# architecture's toolchain file beside this one (arm64.cmake, ...) sets
#
#   MORVATEL_CROSS_TRIPLET    the GNU triplet, which names the compiler
#                             (aarch64-linux-gnu-g++) and the folder of the
#                             target's libraries (/usr/aarch64-linux-gnu)
#   MORVATEL_CROSS_PROCESSOR  CMAKE_SYSTEM_PROCESSOR
#   MORVATEL_CROSS_QEMU       the qemu-user program that runs its code
#   MORVATEL_DEBIAN_ARCH      Debian's name of the architecture, for the
#                             package (packaging/install.cmake)
#
# and then includes this file. The presets of CMakePresets.json use them
# (`cmake --workflow --preset arm64`, ...).

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${MORVATEL_CROSS_PROCESSOR})

set(MORVATEL_CROSS_ROOT /usr/${MORVATEL_CROSS_TRIPLET})

# The compilers (GoogleTest's project asks for a C compiler too).
foreach(language IN ITEMS CXX C)
  if(language STREQUAL "CXX")
    set(name ${MORVATEL_CROSS_TRIPLET}-g++)
    set(package g++-${MORVATEL_CROSS_TRIPLET})
  else()
    set(name ${MORVATEL_CROSS_TRIPLET}-gcc)
    set(package gcc-${MORVATEL_CROSS_TRIPLET})
  endif()
  find_program(MORVATEL_CROSS_${language} ${name})
  if(NOT MORVATEL_CROSS_${language})
    message(FATAL_ERROR "The ${MORVATEL_DEBIAN_ARCH} build needs ${name} (Debian package "
                        "${package}; tools/setup ci installs it)")
  endif()
  set(CMAKE_${language}_COMPILER ${MORVATEL_CROSS_${language}})
endforeach()

# Libraries, headers and CMake packages of the target only; programs of the
# build machine.
set(CMAKE_FIND_ROOT_PATH ${MORVATEL_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The target's programs run under qemu-user, which takes the dynamic loader
# and the libraries from the cross libraries' folder. It is named here
# rather than registered with the kernel (binfmt_misc), so that nothing on
# the machine changes: the tests start the program through it as well.
# Without it every test fails, naming the package.
find_program(MORVATEL_CROSS_QEMU_PROGRAM ${MORVATEL_CROSS_QEMU})
if(MORVATEL_CROSS_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVATEL_CROSS_QEMU_PROGRAM} -L ${MORVATEL_CROSS_ROOT})
else()
  message(STATUS "${MORVATEL_CROSS_QEMU} is missing (Debian package qemu-user): every test "
                 "of the ${MORVATEL_DEBIAN_ARCH} build will fail until it is installed "
                 "(tools/setup ci installs it)")
  set(message "the ${MORVATEL_DEBIAN_ARCH} build's tests need ${MORVATEL_CROSS_QEMU} "
              "(Debian package qemu-user)")
  string(CONCAT message ${message})
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} "-DMESSAGE=${message}" -P ${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/fail.cmake)
endif()
