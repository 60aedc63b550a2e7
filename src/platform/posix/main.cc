// Program entry on POSIX systems.

#include "../../core/bytes.h"
#include "../../core/driver.h"
#include "platform_posix.h"

namespace {

// Large enough that a system call moves a good block; small enough that the
// program stays within a couple of hundred KiB of its own memory.
constexpr unsigned STREAM_BUFFER_SIZE = 64 * 1024;

char input_buffer[STREAM_BUFFER_SIZE + morvatel::SCAN_PADDING];
char output_buffer[STREAM_BUFFER_SIZE];

}  // namespace

int main(int argc, char** argv)
{
    const morvatel::stream_buffers buffers{input_buffer, sizeof input_buffer, output_buffer,
                                           sizeof output_buffer};
    return morvatel::run_conversion(morvatel::open_posix_platform(), argc, argv, buffers);
}
