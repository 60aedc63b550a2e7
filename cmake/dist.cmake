# Gathers the release's FILES in DIST, which is emptied first, and writes
# DIST/SHA256SUMS over them, in the format `sha256sum -c` reads, sorted by
# name. Every file is rw-r--r--, whatever the umask.
#
#   cmake -DDIST=<dir> -DFILES=<file>;... -P dist.cmake

file(REMOVE_RECURSE "${DIST}")
file(MAKE_DIRECTORY "${DIST}")
set(names "")
foreach(file IN LISTS FILES)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "The release lacks ${file}")
  endif()
  cmake_path(GET file FILENAME name)
  file(COPY_FILE "${file}" "${DIST}/${name}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
set(sums "")
foreach(name IN LISTS names)
  file(SHA256 "${DIST}/${name}" sum)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE "${DIST}/SHA256SUMS" "${sums}")
file(GLOB written "${DIST}/*")
file(CHMOD ${written} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
message(STATUS "The release, in ${DIST}:\n${sums}")
