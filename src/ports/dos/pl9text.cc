// Program entry of PL9TEXT.COM, the way back: a PELKORA.PL9 written to
// standard output as a text address book. Called by the start-up code
// (start.S) as the converter's is; its result is the exit status.

#include "command_line.h"
#include "core/text_export.h"
#include "platform_dos.h"

namespace {

// As the converter's: one sector a read and a write.
constexpr unsigned STREAM_BUFFER_SIZE = 512;

morvatel::stream_memory<STREAM_BUFFER_SIZE, STREAM_BUFFER_SIZE> memory;

}  // namespace

extern "C" int dos_main()
{
    const morvatel::arguments args = morvatel::split_command_line();
    return morvatel::run_text_export(morvatel::open_dos_text_platform(), args.count, args.values,
                                     memory);
}
