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

include_guard(GLOBAL)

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
