# Tests that need a program from outside the project.
#
#   morvatel_add_test(NAME <name> NEEDS <program> <debian-package> [...]
#                     COMMAND <command> [<arg>...] [WORKING_DIRECTORY <dir>])
#
# adds the test as add_test does when every program named is found. When one
# is missing, the test is still added, and fails, naming the program and the
# Debian package that brings it: a missing tool never lets a test pass, nor
# shows it as not run. Turning a whole group of tests off is done on purpose,
# by the group's own option.

include_guard(GLOBAL)

function(morvatel_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;WORKING_DIRECTORY" "NEEDS;COMMAND")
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
    message(STATUS "${arg_NAME}: missing ${missing}; the test will fail until it is installed")
    add_test(NAME ${arg_NAME}
             COMMAND ${CMAKE_COMMAND} "-DMESSAGE=${arg_NAME} needs ${missing}"
                     -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/fail.cmake)
  elseif(arg_WORKING_DIRECTORY)
    add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND} WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  else()
    add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
  endif()
endfunction()
