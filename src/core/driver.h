// The conversion run: from the command line to the exit status.

#ifndef MORVATEL_CORE_DRIVER_H
#define MORVATEL_CORE_DRIVER_H

#include <stddef.h>

#include "../platform/platform.h"

namespace morvatel {

// The memory of the two file streams, owned by the program entry: its sizes
// are the port's choice (they set the bytes moved per system call). The input
// buffer keeps SCAN_PADDING (bytes.h) of its bytes free, so its size must be
// larger than that; the output buffer may be any size from 1 up.
struct stream_buffers {
    char* input;
    size_t input_size;
    char* output;
    size_t output_size;
};

// Converts the text address book named by argv[1] into "PELKORA.PL9" in the
// current directory, asking first when that name exists, and reports on the
// console. Returns the exit status: 0 after a conversion (also one where some
// lines had no "="), 1 after the usage text, a refused or declined overwrite,
// or a failure to open, read, create or write.
int run_conversion(platform& os, int argc, const char* const* argv, const stream_buffers& buffers);

}  // namespace morvatel

#endif  // MORVATEL_CORE_DRIVER_H
