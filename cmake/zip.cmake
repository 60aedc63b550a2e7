# Makes a zip archive that is the same, byte for byte, wherever and whenever
# the same files are zipped:
#
#   cmake -DZIP=<zip> -DDIRECTORY=<dir> -DFILES=<file>;... -DSOURCE_DIR=<source dir>
#         -P zip.cmake
#
# zips the FILES, paths relative to DIRECTORY, as entries of those names in
# that order (no entries for folders: unzipping makes them). Every entry is
# rw-r--r-- whatever the umask, and has the time of morvatel_source_date_epoch
# (source_date_epoch.cmake), in the DOS date field too, which zip writes in
# UTC here rather than in the machine's time zone.

include(${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake)

foreach(argument IN ITEMS ZIP DIRECTORY FILES SOURCE_DIR)
  if(NOT DEFINED ${argument})
    message(FATAL_ERROR "zip.cmake needs -D${argument}=")
  endif()
endforeach()

# With SOURCE_DATE_EPOCH set, cmake -E tar gives every entry that time, and
# its access and change times too, which a zip keeps beside it.
morvatel_source_date_epoch(epoch "${SOURCE_DIR}")
set(ENV{SOURCE_DATE_EPOCH} ${epoch})

set(paths "")
foreach(file IN LISTS FILES)
  if(NOT EXISTS "${DIRECTORY}/${file}" OR IS_DIRECTORY "${DIRECTORY}/${file}")
    message(FATAL_ERROR "zip.cmake: ${DIRECTORY}/${file} is not a file")
  endif()
  list(APPEND paths "${DIRECTORY}/${file}")
endforeach()
file(CHMOD ${paths} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(REMOVE "${ZIP}")
set(ENV{TZ} UTC)
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}" --format=zip ${FILES}
                WORKING_DIRECTORY "${DIRECTORY}" RESULT_VARIABLE failed)
if(failed)
  file(REMOVE "${ZIP}")
  message(FATAL_ERROR "zip.cmake: zipping ${ZIP} failed")
endif()
