# What the ports that are built by a cross compiler have in common.
#
#   morvatel_cross_build(<target> BINARY_DIR <dir> BUILD_TYPE <type>
#                        BYPRODUCTS <file>...)
#
# builds the calling port's cross/ folder as a project of its own with the
# port's toolchain.cmake, so that none of the host's flags (the sanitizers
# among them) reach it; MORVATEL_WERROR is handed down. The files it makes
# are named as BYPRODUCTS.
#
#   morvatel_release_zip(<target> ZIP <zip> PROGRAM <file>... [DEPENDS <target>])
#
# zips the PROGRAMs with the port's release/README.TXT.in (configured) and the
# licence as LICENSE.TXT, both with CR LF line ends, as `cmake --build <dir>
# --target <target>` does: with zip.cmake, the same bytes from the same source. release_test.sh beside this file checks such an
# archive as a user unpacks it, then runs the port's own checks.

include_guard(GLOBAL)
include(ExternalProject)

function(morvatel_cross_build target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "BINARY_DIR;BUILD_TYPE" "BYPRODUCTS")
  ExternalProject_Add(${target}
    SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/cross"
    BINARY_DIR "${arg_BINARY_DIR}"
    CMAKE_ARGS
      "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_SOURCE_DIR}/toolchain.cmake"
      -DCMAKE_BUILD_TYPE=${arg_BUILD_TYPE}
      -DMORVATEL_WERROR=${MORVATEL_WERROR}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${arg_BYPRODUCTS}
    USES_TERMINAL_BUILD ON)
endfunction()

function(morvatel_release_zip target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ZIP;DEPENDS" "PROGRAM")
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(copies "")
  set(names "")
  foreach(file IN LISTS arg_PROGRAM)
    get_filename_component(name ${file} NAME)
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy ${file} ${stage}/${name})
    list(APPEND names ${name})
  endforeach()
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/release/README.TXT.in ${stage}/README.TXT @ONLY
                 NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${stage}/LICENSE.TXT @ONLY NEWLINE_STYLE CRLF)
  # Zipped afresh each time: it is cheap, and it depends on the program's
  # build by target alone, however that build makes its file.
  add_custom_target(${target}
    ${copies}
    COMMAND ${CMAKE_COMMAND} -DZIP=${arg_ZIP} -DDIRECTORY=${stage}
            "-DFILES=${names};README.TXT;LICENSE.TXT" -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -P ${PROJECT_SOURCE_DIR}/cmake/zip.cmake
    BYPRODUCTS ${arg_ZIP}
    COMMENT "Zipping the release archive ${arg_ZIP}"
    VERBATIM)
  if(arg_DEPENDS)
    add_dependencies(${target} ${arg_DEPENDS})
  endif()
endfunction()
