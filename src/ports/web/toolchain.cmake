# Cross-compiling the converter to WebAssembly (wasm32) with Debian's clang
# and lld: freestanding code, no C library, no WASI, no emscripten. The page's
# script provides every call the program makes into its surroundings.
#
# The module is linked with wasm-ld itself, not through the clang driver:
# the driver runs wasm-opt after linking whenever binaryen is on PATH, and
# that breaks SIMD builds.

set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET wasm32)

# Nothing of the host may be linked in, so the compiler checks build only
# static libraries.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
find_program(CMAKE_AR NAMES llvm-ar llvm-ar-14 ar)

# SIMD for the runtime's scans, bulk memory for copies and fills.
set(CMAKE_CXX_FLAGS_INIT
    "-ffreestanding -fno-exceptions -fno-rtti -msimd128 -mbulk-memory -fno-threadsafe-statics -ffunction-sections -fdata-sections")

find_program(MORVATEL_WASM_LD NAMES wasm-ld wasm-ld-14 REQUIRED)
set(CMAKE_CXX_LINK_EXECUTABLE
    "${MORVATEL_WASM_LD} <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
