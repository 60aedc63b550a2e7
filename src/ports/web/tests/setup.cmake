# The browser tests' set-up:
#
#   cmake -DSOURCE=<port dir> -DNODE_DIR=<dir> -DZIP=<release zip>
#         -DUNPACKED=<dir> -DRELEASE_NAME=<folder in the zip> -P setup.cmake
#
# installs the npm packages as package-lock.json pins them (checked against the
# lock file's hashes, no install scripts run) into NODE_DIR, and unpacks the
# release archive into UNPACKED, which must then hold the page, its README
# and the licence, and nothing else.

file(MAKE_DIRECTORY "${NODE_DIR}")
foreach(name package.json package-lock.json)
  configure_file("${SOURCE}/${name}" "${NODE_DIR}/${name}" COPYONLY)
endforeach()
execute_process(COMMAND npm ci --ignore-scripts --no-audit --no-fund
                WORKING_DIRECTORY "${NODE_DIR}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "npm ci in ${NODE_DIR} failed")
endif()

file(REMOVE_RECURSE "${UNPACKED}")
file(MAKE_DIRECTORY "${UNPACKED}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${ZIP}" WORKING_DIRECTORY "${UNPACKED}"
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot unpack ${ZIP}")
endif()
file(GLOB_RECURSE found RELATIVE "${UNPACKED}" "${UNPACKED}/*")
list(SORT found)
set(expected "${RELEASE_NAME}/LICENSE.TXT;${RELEASE_NAME}/README.TXT;${RELEASE_NAME}/index.html;${RELEASE_NAME}/morvatel.js")
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "${ZIP} holds\n  ${found}\nnot\n  ${expected}")
endif()
