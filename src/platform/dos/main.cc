// Program entry on DOS, called by the start-up code (start.S); its result is
// the exit status. DOS closes every handle still open when the program ends.

#include "../../core/bytes.h"
#include "../../core/driver.h"
#include "command_line.h"
#include "platform_dos.h"

namespace {

// Bytes move to and from the disk 512 at a time: one sector.
constexpr unsigned STREAM_BUFFER_SIZE = 512;

char input_buffer[STREAM_BUFFER_SIZE + morvatel::SCAN_PADDING];
char output_buffer[STREAM_BUFFER_SIZE];

}  // namespace

extern "C" int dos_main()
{
    const morvatel::arguments args = morvatel::split_command_line();
    const morvatel::stream_buffers buffers{input_buffer, sizeof input_buffer, output_buffer,
                                           sizeof output_buffer};
    return morvatel::run_conversion(morvatel::dos_platform(), args.count, args.values, buffers);
}
