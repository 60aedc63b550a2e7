# Every architecture of the cross presets in one build, as the preset
# "architectures" asks (`cmake --workflow --preset architectures`):
# MORVATEL_ARCHITECTURES names presets of CMakePresets.json. Each is
# configured and built with its own presets, in its own folder
# (build-arm64, ...), side by side, and its tests run as one test here,
# posix_<name>, which shows their output.

set(MORVATEL_ARCHITECTURES "" CACHE STRING
    "Cross presets to build and test from this build, one test each (the architectures preset)")

if(MORVATEL_ARCHITECTURES)
  list(JOIN MORVATEL_ARCHITECTURES ", " names)
  morvatel_group(cross ON "the POSIX program for ${names} under qemu-user, each with its own presets")
else()
  morvatel_group(cross OFF
    "the POSIX program for other architectures under qemu-user (MORVATEL_ARCHITECTURES)"
    "the architectures preset turns it on")
endif()

foreach(architecture IN LISTS MORVATEL_ARCHITECTURES)
  add_custom_target(posix_${architecture} ALL
    COMMAND ${CMAKE_COMMAND} --preset ${architecture}
    COMMAND ${CMAKE_COMMAND} --build --preset ${architecture}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "The POSIX program for ${architecture} (preset ${architecture})"
    VERBATIM)
  add_test(NAME posix_${architecture}
           COMMAND ${CMAKE_CTEST_COMMAND} --preset ${architecture}
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(posix_${architecture} PROPERTIES LABELS architectures TIMEOUT 1800)
endforeach()
