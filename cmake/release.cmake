# The release, made by the release preset (`cmake --workflow --preset
# release`) in <build>/dist: the Debian packages of the host and of every
# architecture in MORVATEL_RELEASE_ARCHITECTURES, the DOS, Windows and web
# zips, and SHA256SUMS over them, all named with the project's version.
#
#   cmake --build <build> --target release
#
# makes it afresh from what the build holds: the host's package by cpack in
# this build, each other architecture's by its own cross preset in
# <build>/release/<name> (the programs alone, without tests), the zips by
# their ports. Every file is the same, byte for byte, from the same commit in
# another folder, at another time, with another umask, time zone or locale:
# times are the last commit's (source_date_epoch.cmake), modes are set
# explicitly, and the order of every archive is fixed. The test
# release_reproducible (label release) builds it a second time to show it.

include_guard(GLOBAL)

option(MORVATEL_RELEASE "Make the release in <build>/dist (target release; the release preset)" OFF)
if(NOT MORVATEL_RELEASE)
  morvatel_group(release OFF "the release made a second time and compared (MORVATEL_RELEASE)"
                 "the release preset turns it on")
  return()
endif()
if(CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "The release is made by a build for the host (the release preset)")
endif()

set(MORVATEL_RELEASE_ARCHITECTURES "arm64;armhf;i386;ppc64el;s390x" CACHE STRING
    "The cross presets whose Debian packages the release holds beside the host's")

foreach(port IN ITEMS DOS WINDOWS WEB)
  if(NOT MORVATEL_${port})
    message(FATAL_ERROR "The release holds the ${port} archive, but MORVATEL_${port} is OFF")
  endif()
endforeach()
if(NOT TARGET morvatel_windows)
  message(FATAL_ERROR "The release holds MORVATEL.EXE and PL9TEXT.EXE, which need "
                      "x86_64-w64-mingw32-g++-win32 (Debian package g++-mingw-w64-x86-64-win32; "
                      "tools/setup release installs it)")
endif()
if(NOT TARGET morvatel_web_wasm)
  message(FATAL_ERROR "The release holds the web page, which needs clang++, wasm-ld and "
                      "wasm-opt (tools/setup build installs them)")
endif()

set(release_dir ${CMAKE_BINARY_DIR}/release)
set(packages_dir ${release_dir}/packages)
set(package_script ${CMAKE_CURRENT_LIST_DIR}/release_package.sh)

# The host's package, from this build. Its programs are built first; cpack
# then finds nothing left to build (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY, which
# the release preset sets, keeps it from building the whole tree again under
# this build).
add_custom_target(release_deb_host
  COMMAND sh ${package_script} ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR} ${packages_dir}
  COMMENT "The Debian package for the host"
  VERBATIM)
add_dependencies(release_deb_host morvatel pl9text)
set(package_targets release_deb_host)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE host_architecture
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed OR NOT host_architecture)
  message(FATAL_ERROR "The release's host package needs dpkg --print-architecture")
endif()
set(files ${packages_dir}/morvatel_${PROJECT_VERSION}_${host_architecture}.deb)

foreach(architecture IN LISTS MORVATEL_RELEASE_ARCHITECTURES)
  set(binary_dir ${release_dir}/${architecture})
  add_custom_target(release_deb_${architecture}
    COMMAND ${CMAKE_COMMAND} --preset ${architecture} -B ${binary_dir} -DMORVATEL_TESTS=OFF
            --log-level=WARNING
    COMMAND ${CMAKE_COMMAND} --build ${binary_dir}
    COMMAND sh ${package_script} ${CMAKE_CPACK_COMMAND} ${binary_dir} ${packages_dir}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "The Debian package for ${architecture} (preset ${architecture}, in ${binary_dir})"
    VERBATIM)
  list(APPEND package_targets release_deb_${architecture})
  list(APPEND files ${packages_dir}/morvatel_${PROJECT_VERSION}_${architecture}.deb)
endforeach()

# The zips, where their ports make them.
foreach(kind IN ITEMS dos windows web)
  list(APPEND files ${CMAKE_BINARY_DIR}/morvatel-${PROJECT_VERSION}-${kind}.zip)
endforeach()
add_custom_target(release
  COMMAND ${CMAKE_COMMAND} -DDIST=${CMAKE_BINARY_DIR}/dist "-DFILES=${files}"
          -P ${CMAKE_CURRENT_LIST_DIR}/dist.cmake
  COMMENT "The release in ${CMAKE_BINARY_DIR}/dist"
  VERBATIM)
add_dependencies(release ${package_targets} dos_release windows_release morvatel_web)

if(MORVATEL_TESTS)
  # The release made again from the same commit, in another folder, with
  # another umask, time zone and locale: every file the same. CI runs it
  # (label release); it is too slow for the README's test command.
  set(MORVATEL_REPRODUCIBLE_SCOPE "all" CACHE STRING
      "What release_reproducible builds the second time: all, or one file of each kind (kinds)")
  set_property(CACHE MORVATEL_REPRODUCIBLE_SCOPE PROPERTY STRINGS all kinds)
  morvatel_add_test(NAME release_reproducible
    NEEDS git git diffoscope diffoscope-minimal
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/reproducible_test.sh ${CMAKE_COMMAND}
            ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${MORVATEL_REPRODUCIBLE_SCOPE}
    LABELS release)
  set_tests_properties(release_reproducible PROPERTIES TIMEOUT 5400)
endif()
morvatel_group(release ${MORVATEL_TESTS}
  "the release made a second time, elsewhere, and compared (MORVATEL_REPRODUCIBLE_SCOPE ${MORVATEL_REPRODUCIBLE_SCOPE})"
  "MORVATEL_TESTS is OFF")
