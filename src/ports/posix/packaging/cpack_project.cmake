# Read by CPack before it makes a package (CPACK_PROJECT_CONFIG_FILE): the
# package's times are SOURCE_DATE_EPOCH, which CPack stamps on every member
# of the package's archives (and leaves out of their gzip headers), and
# debian_package.cmake on the changelog. Unless the environment sets it, it
# is the time of the source's last commit (cmake/source_date_epoch.cmake).

include(${CPACK_MORVATEL_SOURCE_DIR}/cmake/source_date_epoch.cmake)
morvatel_source_date_epoch(epoch ${CPACK_MORVATEL_SOURCE_DIR})
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
