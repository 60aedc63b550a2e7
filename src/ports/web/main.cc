// Program entry in a web page. The script puts the picked file's name into
// the name buffer and calls convert once per run of a fresh instance; the
// result is the exit status.

#include <stddef.h>

#include "core/driver.h"
#include "platform_web.h"

namespace {

// One read fetches a slice of the picked file and one write hands a block to
// the script: large slices keep the calls across to the script few.
constexpr unsigned STREAM_BUFFER_SIZE = 1024 * 1024;

morvatel::stream_memory<STREAM_BUFFER_SIZE, STREAM_BUFFER_SIZE> memory;

// The file's name as UTF-8, with room for its terminating zero.
constexpr size_t NAME_CAPACITY = 4096;
char name[NAME_CAPACITY];

// A read that waits for the page to hand over the next slice of the file,
// or a write or close that waits for the page to take in what it was given,
// pauses the program, which saves its calls in progress here: the module is
// built able to pause in those calls (binaryen's asyncify, in cross/), and
// the script takes them up again when the page has answered. A few hundred
// bytes suffice.
constexpr size_t PAUSE_CAPACITY = 4 * 1024;
alignas(16) char pause[PAUSE_CAPACITY];

}  // namespace

extern "C" {

__attribute__((export_name("pause_buffer"))) char* pause_buffer()
{
    return pause;
}

__attribute__((export_name("pause_capacity"))) size_t pause_capacity()
{
    return PAUSE_CAPACITY;
}

__attribute__((export_name("name_buffer"))) char* name_buffer()
{
    return name;
}

__attribute__((export_name("name_capacity"))) size_t name_capacity()
{
    return NAME_CAPACITY - 1;
}

// Converts the file named by the first `name_size` bytes of the name buffer.
__attribute__((export_name("convert"))) int convert(size_t name_size)
{
    name[name_size < NAME_CAPACITY ? name_size : NAME_CAPACITY - 1] = '\0';
    const char* const argv[] = {"morvatel", name, nullptr};
    return morvatel::run_conversion(morvatel::open_web_platform(), 2, argv, memory);
}

}  // extern "C"
