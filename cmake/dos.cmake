# The real-mode DOS program, MORVATEL.COM, built by its own sub-project with
# the cross toolchain of src/platform/dos, so that none of the host's flags
# (sanitizers among them) reach it; and its end-to-end tests in dosbox.

include(ExternalProject)

set(MORVATEL_DOS_DIR "${CMAKE_BINARY_DIR}/dos")
set(MORVATEL_DOS_COM "${MORVATEL_DOS_DIR}/MORVATEL.COM")

ExternalProject_Add(morvatel_dos
  SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/src/platform/dos"
  BINARY_DIR "${MORVATEL_DOS_DIR}"
  CMAKE_ARGS
    "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_SOURCE_DIR}/src/platform/dos/toolchain.cmake"
    "-DMORVATEL_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}"
    -DCMAKE_BUILD_TYPE=MinSizeRel
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS "${MORVATEL_DOS_COM}" "${MORVATEL_DOS_DIR}/TESTAID.COM"
  USES_TERMINAL_BUILD ON)

if(MORVATEL_TESTS)
  find_program(MORVATEL_DOSBOX dosbox)
  find_program(MORVATEL_MKFS_FAT mkfs.fat PATHS /usr/sbin /sbin)
  find_program(MORVATEL_MTOOLS mtools)
  if(MORVATEL_DOSBOX AND MORVATEL_MKFS_FAT AND MORVATEL_MTOOLS)
    add_test(NAME dos_end_to_end
      COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/src/platform/dos/tests/run_cases.sh"
              "${MORVATEL_DOS_COM}" "${MORVATEL_DOS_DIR}/TESTAID.COM" $<TARGET_FILE:morvatel>
              "${CMAKE_CURRENT_SOURCE_DIR}/examples/addrbook.txt")
    set_tests_properties(dos_end_to_end PROPERTIES TIMEOUT 300)
  else()
    message(STATUS "dosbox, mkfs.fat or mtools not found: the DOS end-to-end tests are skipped "
                   "(Debian: apt-get install dosbox dosfstools mtools)")
  endif()
endif()
