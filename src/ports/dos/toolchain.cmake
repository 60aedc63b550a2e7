# Cross-compiling for real-mode DOS on a 386 or later with the host's g++:
# -m16 makes 32-bit code with size prefixes that runs in real mode, so every
# address has to stay inside the program's one 64 KiB segment (tiny model,
# CS = DS = ES = SS). There is no C library and no 16-bit libgcc.

set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER g++)

# Nothing of the host may be linked in, so the compiler checks build only
# static libraries.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(MORVATEL_DOS_CODE_FLAGS
    "-m16 -march=i386 -ffreestanding -fno-pie -fno-stack-protector -fcf-protection=none")
set(CMAKE_CXX_FLAGS_INIT
    "${MORVATEL_DOS_CODE_FLAGS} -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fomit-frame-pointer -mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections")
set(CMAKE_ASM_FLAGS_INIT "${MORVATEL_DOS_CODE_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -nostartfiles -static -no-pie -Wl,--gc-sections -Wl,--build-id=none -Wl,--no-warn-rwx-segments")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
