// Program entry of PL9TEXT.EXE, the way back: a PELKORA.PL9 written to
// standard output as a text address book. Built with -municode, as
// MORVATEL.EXE is: the arguments arrive as UTF-16 and reach the core as
// UTF-8.

#include "arguments.h"
#include "core/text_export.h"
#include "platform_windows.h"

namespace {

// As MORVATEL.EXE's: 64 KiB a read and a write.
constexpr unsigned STREAM_BUFFER_SIZE = 64 * 1024;

morvatel::stream_memory<STREAM_BUFFER_SIZE, STREAM_BUFFER_SIZE> memory;

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const morvatel::utf8_arguments arguments = morvatel::arguments_as_utf8(argc, argv);
    return morvatel::run_text_export(morvatel::open_windows_platform(), arguments.count,
                                     arguments.values, memory);
}
