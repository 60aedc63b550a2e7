# The core's sources, listed here once, and how a build compiles them. Read
# by the project's build and by every port's cross build alike:
#
#   include(path/to/src/core/core.cmake)
#   morvatel_add_core(my_core [more compile options...])
#
# makes an object library of the core, compiled with the core's rules (no
# exceptions, no RTTI, conversions warned about) and the options given; a
# target that links it includes the core's headers as "core/driver.h".

include_guard(GLOBAL)

function(morvatel_add_core name)
  set(dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  add_library(${name} OBJECT
    ${dir}/driver.cc
    ${dir}/entry.cc
    ${dir}/line_report.cc
    ${dir}/print.cc
    ${dir}/reader.cc
    ${dir}/streams.cc
    ${dir}/text_export.cc
    ${dir}/writer.cc)
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti -Wall -Wextra -Wshadow
                         -Wconversion -Wsign-conversion ${ARGN})
  target_include_directories(${name} PUBLIC ${dir}/..)
endfunction()
