// The conversion run: from the command line to the exit status.

#ifndef MORVATEL_CORE_DRIVER_H
#define MORVATEL_CORE_DRIVER_H

#include <stddef.h>

#include "bytes.h"
#include "platform.h"
#include "streams.h"

namespace morvatel {

// The bytes of memory that streams reading `read_size` and writing
// `write_size` bytes a call need: the buffers and the room the scans need
// beyond them.
constexpr size_t stream_memory_size(size_t read_size, size_t write_size)
{
    return INPUT_KEEP_ROOM + read_size + SCAN_PADDING + write_size;
}

// The memory of the two file streams, laid out by the core so that the
// buffers always hold the room the scans need.
class stream_buffers {
  public:
    // Lays the streams out in `memory`, stream_memory_size(read_size,
    // write_size) bytes that stay valid for the run; both sizes at least 1.
    // A program entry uses stream_memory below instead; this is for tests
    // that choose sizes as they go.
    static stream_buffers lay_out(char* memory, size_t read_size, size_t write_size)
    {
        char* const input = memory + INPUT_KEEP_ROOM;
        return stream_buffers(input, read_size, input + read_size + SCAN_PADDING, write_size);
    }

    char* input() const { return input_; }
    size_t input_size() const { return input_size_; }  // bytes one read may fill
    char* output() const { return output_; }
    size_t output_size() const { return output_size_; }  // bytes one write may take

  private:
    stream_buffers(char* input, size_t input_size, char* output, size_t output_size)
        : input_(input), input_size_(input_size), output_(output), output_size_(output_size)
    {
    }

    char* input_;
    size_t input_size_;
    char* output_;
    size_t output_size_;
};

// The streams' memory, which the port's program entry declares (statically:
// the core allocates nothing) with the sizes that suit its system, and hands
// to run_conversion:
//
//   morvatel::stream_memory<64 * 1024, 64 * 1024> memory;
//   return morvatel::run_conversion(os, argc, argv, memory);
//
// ReadSize is the most bytes one read asks for, WriteSize the most bytes
// one write hands over.
template <size_t ReadSize, size_t WriteSize>
struct stream_memory {
    static_assert(ReadSize >= 1 && WriteSize >= 1, "a stream needs a buffer");

    // Reads land on whole blocks of the scans.
    alignas(64) char bytes[stream_memory_size(ReadSize, WriteSize)];

    operator stream_buffers() { return stream_buffers::lay_out(bytes, ReadSize, WriteSize); }
};

// Converts the text address book named by argv[1] into "PELKORA.PL9" in the
// current directory, asking first when that name exists, and reports on the
// console. Returns the exit status: 0 after a conversion (also one where some
// lines had no "="), 1 after the usage text, a refused or declined overwrite,
// or a failure to open, read, create or write.
int run_conversion(platform& os, int argc, const char* const* argv, stream_buffers buffers);

}  // namespace morvatel

#endif  // MORVATEL_CORE_DRIVER_H
