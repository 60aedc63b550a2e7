// Program entry of pl9text on POSIX systems: a PELKORA.PL9 written to
// standard output as a text address book.

#include "core/text_export.h"
#include "core/writer.h"
#include "platform_posix.h"
#include "processor.h"

namespace {

// As the converter's: 128 KiB a read and a write.
constexpr unsigned STREAM_BUFFER_SIZE = 128 * 1024;

morvatel::stream_memory<STREAM_BUFFER_SIZE, STREAM_BUFFER_SIZE> memory;

}  // namespace

int main(int argc, char** argv)
{
    morvatel::use_wide_scans(morvatel::processor_has_avx2());
    return morvatel::run_text_export(morvatel::open_posix_platform(), argc, argv, memory);
}
