// Program entry on DOS, called by the start-up code (start.S); its result is
// the exit status. DOS closes every handle still open when the program ends.

#include "command_line.h"
#include "core/driver.h"
#include "platform_dos.h"

namespace {

// Bytes move to and from the disk 512 at a time: one sector.
constexpr unsigned STREAM_BUFFER_SIZE = 512;

morvatel::stream_memory<STREAM_BUFFER_SIZE, STREAM_BUFFER_SIZE> memory;

}  // namespace

extern "C" int dos_main()
{
    const morvatel::arguments args = morvatel::split_command_line();
    return morvatel::run_conversion(morvatel::open_dos_platform(), args.count, args.values, memory);
}
