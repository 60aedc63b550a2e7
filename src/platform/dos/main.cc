// Program entry on DOS, called by the start-up code (start.S); its result is
// the exit status. DOS closes every handle still open when the program ends.

#include "../../core/driver.h"
#include "platform_dos.h"

namespace {

// The output's buffer: bytes reach the disk 512 at a time.
constexpr unsigned STREAM_BUFFER_SIZE = 512;

char input_buffer[STREAM_BUFFER_SIZE];
char output_buffer[STREAM_BUFFER_SIZE];

// The command tail holds at most 127 bytes, so at most 64 words.
constexpr unsigned MAX_ARGUMENTS = 64;

char command_line[128];
const char* arguments[MAX_ARGUMENTS + 2];

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

// The command tail in the PSP (com.ld): its length, then the text.
extern "C" const unsigned char dos_command_tail[];

extern "C" int dos_main()
{
    // Copied before anything could use the PSP's default transfer area,
    // which shares these bytes, then split at blanks.
    unsigned size = dos_command_tail[0];
    if (size > sizeof command_line - 1) {
        size = sizeof command_line - 1;
    }
    for (unsigned i = 0; i < size; ++i) {
        const char c = static_cast<char>(dos_command_tail[1 + i]);
        if (c == '\r') {
            break;
        }
        command_line[i] = c;
    }

    int argc = 0;
    arguments[argc++] = "MORVATEL";
    for (char* at = command_line; *at != '\0';) {
        if (is_blank(*at)) {
            *at++ = '\0';
            continue;
        }
        arguments[argc++] = at;
        while (*at != '\0' && !is_blank(*at)) {
            ++at;
        }
    }
    arguments[argc] = nullptr;

    const morvatel::stream_buffers buffers{input_buffer, sizeof input_buffer, output_buffer,
                                           sizeof output_buffer};
    return morvatel::run_conversion(morvatel::dos_platform(), argc, arguments, buffers);
}
