# Tests that need a program from outside the project.
#
#   morvatel_add_test(NAME <name> NEEDS <program> <debian-package> [...]
#                     COMMAND <command> [<arg>...] [WORKING_DIRECTORY <dir>]
#                     [LABELS <label>...])
#
# adds the test as add_test does when every program named is found. When one
# is missing, the test is still added, and fails, naming the program and the
# Debian package that brings it: a missing tool never lets a test pass, nor
# shows it as not run. Turning a whole group of tests off is done on purpose,
# by the group's own option, and said at configure with
#
#   morvatel_group(<name> <ON|OFF> <what the group holds> [<why it is off>])
#
# which the configure summary (morvatel_summary, at the end of the top
# CMakeLists.txt) lists.
#
# Labels: "unit" (the core's unit tests) and "cli" (the POSIX program run as
# a user runs it) are what the sanitizer workflow runs; every other test
# (DOS, packaging, documents, checks, other ports) has a label of its own.
#
#   morvatel_find_googletest()
#
# gives GTest::gtest and GTest::gtest_main: the installed GoogleTest, or in a
# cross build (src/ports/posix/cross/) GoogleTest built for the target from
# the sources that Debian's libgtest-dev puts in /usr/src/googletest.
#
#   morvatel_program_command(<variable> <target>)
#
# sets <variable> to what a test executes to run the program <target> as a
# user would: the program itself, or in a cross build a script that runs it
# under the emulator (CMAKE_CROSSCOMPILING_EMULATOR). A test built for the
# target and run under the emulator cannot start another program of the
# target directly, as nothing tells the kernel how to run it.

include_guard(GLOBAL)

macro(morvatel_find_googletest)
  if(CMAKE_CROSSCOMPILING)
    set(MORVATEL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
        "GoogleTest's sources, built for the target in a cross build")
    if(NOT EXISTS ${MORVATEL_GOOGLETEST_SOURCE}/CMakeLists.txt)
      message(FATAL_ERROR "A cross build with tests needs GoogleTest's sources in "
                          "${MORVATEL_GOOGLETEST_SOURCE} (Debian package libgtest-dev)")
    endif()
    # Built as GoogleTest builds itself: without the project's warnings, and
    # installed nowhere (the program's installation and package stay as they are).
    set(INSTALL_GTEST OFF CACHE BOOL "GoogleTest is not installed with the program")
    set(BUILD_GMOCK OFF CACHE BOOL "The tests use GoogleTest alone")
    get_directory_property(morvatel_options COMPILE_OPTIONS)
    set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
    set(morvatel_ipo ${CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE})
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE OFF)
    add_subdirectory(${MORVATEL_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest
                     EXCLUDE_FROM_ALL SYSTEM)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ${morvatel_ipo})
    set_directory_properties(PROPERTIES COMPILE_OPTIONS "${morvatel_options}")
    # GoogleTest's own code draws false alarms from newer compilers; they are
    # not this project's to mend.
    target_compile_options(gtest PRIVATE -w)
    target_compile_options(gtest_main PRIVATE -w)
  else()
    find_package(GTest REQUIRED)
  endif()
endmacro()

function(morvatel_program_command variable target)
  if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${variable} $<TARGET_FILE:${target}> PARENT_SCOPE)
    return()
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}-emulated)
  set(command "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND command "'${word}' ")
  endforeach()
  file(GENERATE OUTPUT ${script}
       CONTENT "#!/bin/sh\n# Runs ${target} under the emulator.\nexec ${command}'$<TARGET_FILE:${target}>' \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
  set(${variable} ${script} PARENT_SCOPE)
endfunction()

function(morvatel_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;WORKING_DIRECTORY" "NEEDS;COMMAND;LABELS")
  set(missing "")
  set(needs ${arg_NEEDS})
  while(needs)
    list(POP_FRONT needs program package)
    string(MAKE_C_IDENTIFIER "MORVATEL_TOOL_${program}" variable)
    find_program(${variable} ${program} PATHS /usr/sbin /sbin)
    if(NOT ${variable})
      list(APPEND missing "${program} (Debian package ${package})")
    endif()
  endwhile()
  if(missing)
    list(JOIN missing ", " missing)
    message(STATUS "${arg_NAME}: missing ${missing}; the test will fail until it is "
                   "installed (tools/setup test installs it)")
    add_test(NAME ${arg_NAME}
             COMMAND ${CMAKE_COMMAND} "-DMESSAGE=${arg_NAME} needs ${missing}"
                     -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/fail.cmake)
  elseif(arg_WORKING_DIRECTORY)
    add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND} WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  else()
    add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
  endif()
  if(arg_LABELS)
    set_tests_properties(${arg_NAME} PROPERTIES LABELS "${arg_LABELS}")
  endif()
endfunction()

function(morvatel_group name enabled what)
  if(enabled)
    set(state "on ")
  else()
    set(state "off")
    if(ARGC GREATER 3)
      string(APPEND what ": ${ARGV3}")
    endif()
  endif()
  string(LENGTH "${name}" length)
  set(pad "")
  if(length LESS 10)
    math(EXPR length "10 - ${length}")
    string(REPEAT " " ${length} pad)
  endif()
  set_property(GLOBAL APPEND PROPERTY MORVATEL_GROUPS "${name}${pad} ${state}  ${what}")
endfunction()

function(morvatel_summary)
  get_property(groups GLOBAL PROPERTY MORVATEL_GROUPS)
  message(STATUS "morvatel: the groups of this build and its tests")
  foreach(group IN LISTS groups)
    message(STATUS "  ${group}")
  endforeach()
endfunction()
