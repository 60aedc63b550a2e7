# Installation of the POSIX program and its Debian package, with the tests
# that check each of them as a user meets it.

include(GNUInstallDirs)

# Directories made by the installation are rwxr-xr-x whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS morvatel pl9text RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The man pages name the program's version in their footer (.Os): they are
# configured with the project's, into a folder of their own (man/man1) that
# their test reads as a manual of its own.
set(MORVATEL_MAN_DIR ${CMAKE_CURRENT_BINARY_DIR}/man)
foreach(page IN ITEMS morvatel.1 pl9text.1)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${page} ${MORVATEL_MAN_DIR}/man1/${page} @ONLY)
endforeach()
install(FILES ${MORVATEL_MAN_DIR}/man1/morvatel.1 ${MORVATEL_MAN_DIR}/man1/pl9text.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The pages that the README links to, beside it as in the source tree.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md")
install(FILES ${PROJECT_SOURCE_DIR}/examples/addrbook.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# lintian takes a statically linked position-independent executable for a
# shared library that names no library (lintian-overrides says so for it).
if(MORVATEL_LINK_STATIC_PIE)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME morvatel)
endif()

# The Debian package: `cpack -G DEB` in the build directory (or
# `cmake --workflow --preset package`). What Debian asks beyond that (the
# man page gzipped, a copyright file, a changelog) is made in the staging
# directory by debian_package.cmake beside this file, so a plain `cmake --install`
# stays as above.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvatel)
set(CPACK_PACKAGE_VENDOR "morvatel developers")
set(CPACK_PACKAGE_CONTACT "morvatel developers <morvatel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert text address books into PELKORA.PL9 files")
# The long description, in lines that fit Debian's 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "morvatel reads a text address book, a file of lines of the form name=value,"
  "and writes the binary address book file PELKORA.PL9 in the current"
  "directory: a fixed signature followed by one record for every line that"
  "holds an equals sign. It asks before it replaces an existing PELKORA.PL9"
  "and reports whether every line was converted. The conversion is exact to"
  "the byte and runs in memory of fixed size, whatever the size of the input."
  "pl9text is the way back: it writes a PELKORA.PL9 to standard output as a"
  "text address book that morvatel converts into the same file again.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_package.cmake)
# The same source packages to the same bytes: every time in the package (its
# files, its archives' members, the changelog) is SOURCE_DATE_EPOCH, which
# cpack_project.cmake sets to the last commit's time when it is not set.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake)
set(CPACK_MORVATEL_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_MORVATEL_STRIP ${CMAKE_STRIP})
# A cross build is packaged for its target: labelled with the target's
# Debian architecture, and its library dependencies looked up among the
# target's libraries, those that the cross compiler links with
# (debian_package.cmake does it, as CPack would name them for the build
# machine's architecture). The project's toolchain files
# (src/ports/posix/cross/) name the architecture in MORVATEL_DEBIAN_ARCH;
# with any other, it is told from the compiler's target: dpkg-architecture
# knows every GNU triplet that Debian has, and a table the usual ones where
# it is not installed. Only packaging needs it: a target that neither knows
# is built and tested all the same, and its package fails, saying so.
if(CMAKE_CROSSCOMPILING)
  if(NOT MORVATEL_DEBIAN_ARCH)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                    OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    find_program(MORVATEL_DPKG_ARCHITECTURE dpkg-architecture)
    if(triplet AND MORVATEL_DPKG_ARCHITECTURE)
      execute_process(COMMAND ${MORVATEL_DPKG_ARCHITECTURE} -t${triplet} -qDEB_HOST_ARCH
                      OUTPUT_VARIABLE MORVATEL_DEBIAN_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
                      ERROR_QUIET RESULT_VARIABLE failed)
      if(failed)
        set(MORVATEL_DEBIAN_ARCH "")
      endif()
    endif()
    if(NOT MORVATEL_DEBIAN_ARCH)
      foreach(known IN ITEMS "x86_64-linux-gnu amd64" "aarch64-linux-gnu arm64"
                             "arm-linux-gnueabihf armhf" "arm-linux-gnueabi armel"
                             "i[3-6]86-linux-gnu i386" "powerpc64le-linux-gnu ppc64el"
                             "s390x-linux-gnu s390x" "riscv64-linux-gnu riscv64"
                             "mips64el-linux-gnuabi64 mips64el")
        string(REPLACE " " ";" known ${known})
        list(GET known 0 pattern)
        if(triplet MATCHES "^${pattern}$")
          list(GET known 1 MORVATEL_DEBIAN_ARCH)
        endif()
      endforeach()
    endif()
    if(MORVATEL_DEBIAN_ARCH)
      message(STATUS "The Debian package is for ${MORVATEL_DEBIAN_ARCH} (the compiler's target "
                     "is ${triplet})")
    else()
      string(CONCAT CPACK_MORVATEL_CANNOT_PACKAGE
          "The compiler's target (${triplet}) has no Debian architecture that dpkg-architecture "
          "or this build knows: set MORVATEL_DEBIAN_ARCH to package it")
      message(STATUS "${CPACK_MORVATEL_CANNOT_PACKAGE}")
      set(MORVATEL_DEBIAN_ARCH unknown)
    endif()
  endif()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${MORVATEL_DEBIAN_ARCH})
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libc.so.6
                  OUTPUT_VARIABLE libc OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  if(MORVATEL_LINK_STATIC_PIE)
    # Statically linked: no library to depend on.
  elseif(IS_ABSOLUTE "${libc}")
    cmake_path(GET libc PARENT_PATH libraries)
    file(REAL_PATH ${libraries} libraries)
    set(CPACK_MORVATEL_TARGET_LIBRARIES ${libraries})
  elseif(NOT CPACK_MORVATEL_CANNOT_PACKAGE)
    set(CPACK_MORVATEL_CANNOT_PACKAGE
        "${CMAKE_CXX_COMPILER} does not say where the target's libc.so.6 is")
    message(STATUS "${CPACK_MORVATEL_CANNOT_PACKAGE}: the Debian package cannot be made")
  endif()
  set(package_architecture ${MORVATEL_DEBIAN_ARCH})
  set(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
else()
  set(package_architecture native)
  set(emulator "")
endif()
include(CPack)

if(MORVATEL_TESTS)
  morvatel_add_test(NAME manpage
    NEEDS mandoc mandoc makewhatis mandoc man man-db
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/manpage_test.sh
            ${MORVATEL_MAN_DIR}/man1/morvatel.1
            ${PROJECT_SOURCE_DIR}/src/core/messages.h ${PROJECT_VERSION}
    LABELS docs)
  morvatel_add_test(NAME manpage_pl9text
    NEEDS mandoc mandoc makewhatis mandoc man man-db
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/manpage_test.sh
            ${MORVATEL_MAN_DIR}/man1/pl9text.1
            ${PROJECT_SOURCE_DIR}/src/core/text_messages.h ${PROJECT_VERSION}
    LABELS docs)

  add_test(NAME install
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/install_test.sh
                   ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR}
                   ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR} ${CMAKE_INSTALL_DOCDIR}
                   ${emulator})
  set_tests_properties(install PROPERTIES LABELS package)

  morvatel_add_test(NAME debian_package
    NEEDS dpkg-deb dpkg dpkg-shlibdeps dpkg-dev file file lintian lintian gzip gzip man man-db
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/package_test.sh ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR}
            ${package_architecture} ${emulator}
    LABELS package)
  # cpack builds the tree before it installs it, as does the DOS archive's
  # test: alone, so that nothing is relinked under a test that runs it.
  set_tests_properties(debian_package PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
endif()
