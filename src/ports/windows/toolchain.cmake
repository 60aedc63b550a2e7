# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the package
# g++-mingw-w64-x86-64-win32): the program links statically, so that it needs
# no DLL beyond the system's own (KERNEL32.dll and msvcrt.dll).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MORVATEL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER ${MORVATEL_MINGW_PREFIX}-g++-win32)

set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -fno-rtti -ffunction-sections")
# No link time in the PE header (and so in its checksum): the same source
# links to the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -s -Wl,--gc-sections -Wl,--no-insert-timestamp")

set(CMAKE_FIND_ROOT_PATH /usr/${MORVATEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
