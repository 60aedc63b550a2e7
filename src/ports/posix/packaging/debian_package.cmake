# Run by CPack in the staging directory before it builds a package: gives
# the Debian package what Debian asks of every package, which a plain
# `cmake --install` has no use for. The man page and the larger documents
# are gzipped (gzip -9n: no name, no time stamp), the licence becomes the
# doc folder's copyright file, and the changelog of a native package is
# added.

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

if(CPACK_MORVATEL_CANNOT_PACKAGE)
  message(FATAL_ERROR "${CPACK_MORVATEL_CANNOT_PACKAGE}")
endif()

find_program(GZIP gzip)
if(NOT GZIP)
  message(FATAL_ERROR "gzip is needed to build the Debian package")
endif()

set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})

# The programs are stripped already; the compiler's notes go as well.
if(CPACK_MORVATEL_STRIP)
  foreach(program IN ITEMS ${CPACK_PACKAGE_NAME} pl9text)
    execute_process(COMMAND ${CPACK_MORVATEL_STRIP} --remove-section=.comment
                            --remove-section=.note ${root}/bin/${program}
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "strip ${root}/bin/${program} failed")
    endif()
  endforeach()
endif()

# A cross build's library dependencies: dpkg-shlibdeps, pointed at
# the target's libraries (CPACK_MORVATEL_TARGET_LIBRARIES), finds them in the
# shlibs files of Debian's cross libraries, which name the target's packages
# with its architecture (libc6:arm64). A package of that architecture names
# them without it, as a native build's package does.
if(CPACK_MORVATEL_TARGET_LIBRARIES)
  find_program(SHLIBDEPS dpkg-shlibdeps)
  if(NOT SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps (Debian package dpkg-dev) is needed to build the Debian package")
  endif()
  # dpkg-shlibdeps wants to run in a source package's folder.
  set(work ${CPACK_TEMPORARY_DIRECTORY}-shlibdeps)
  file(REMOVE_RECURSE ${work})
  file(WRITE ${work}/debian/control "")
  file(GLOB programs ${root}/bin/*)
  execute_process(COMMAND ${SHLIBDEPS} -O -l${CPACK_MORVATEL_TARGET_LIBRARIES} ${programs}
                  WORKING_DIRECTORY ${work}
                  OUTPUT_VARIABLE found ERROR_VARIABLE errors RESULT_VARIABLE failed)
  file(REMOVE_RECURSE ${work})
  if(failed OR NOT found MATCHES "^shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps found no library dependencies: ${errors}")
  endif()
  string(REGEX REPLACE ":${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}([ ,]|$)" "\\1"
         CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()

function(gzip_in_place file)
  execute_process(COMMAND ${GZIP} -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endfunction()

file(GLOB pages ${root}/share/man/man*/*.[1-9])
set(gzipped_pages)
foreach(page IN LISTS pages)
  gzip_in_place(${page})
  list(APPEND gzipped_pages ${page}.gz)
endforeach()

# Documents above 4 kB are gzipped too, as Debian's own packaging tools do.
file(GLOB_RECURSE docs ${doc}/*)
foreach(file IN LISTS docs)
  file(SIZE ${file} size)
  if(size GREATER 4096)
    gzip_in_place(${file})
  endif()
endforeach()

# Debian keeps a package's licence in its copyright file alone.
if(NOT EXISTS ${doc}/LICENSE)
  message(FATAL_ERROR "the licence was not installed in ${doc}")
endif()
file(READ ${doc}/LICENSE license)
file(REMOVE ${doc}/LICENSE)
file(WRITE ${doc}/copyright
  "${CPACK_PACKAGE_NAME}, a converter of text address books into PELKORA.PL9 files.\n"
  "\n"
  "${license}")

# One entry for the packaged version, dated SOURCE_DATE_EPOCH
# (cpack_project.cmake): the last commit's time.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${doc}/changelog
  "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n"
  "\n"
  "  * Release ${CPACK_PACKAGE_VERSION}.\n"
  "\n"
  " -- ${CPACK_PACKAGE_CONTACT}  ${date}\n")
gzip_in_place(${doc}/changelog)

file(CHMOD ${doc}/copyright ${doc}/changelog.gz ${gzipped_pages}
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
