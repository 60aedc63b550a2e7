// PLATTEST.COM: the DOS platform's calls for a program whose product is its
// standard output, run by the end-to-end tests, which look at what they
// wrote. One letter says what to do:
//
//   PLATTEST O   writes every byte value, 0 to 255, to standard output as a
//                file (open_standard_output, write, close)
//   PLATTEST T   writes "A", a tab, "B", a Ctrl-Z, "C" and CR LF the same way
//   PLATTEST E   writes the message "one", a line feed, "two" and a line feed
//                to standard error (write_error_console)
//   PLATTEST W   opens standard output and asks for the console's input
//                status (0Bh) until a break key ends the program
//
// It ends with status 2 when the command is not one of these, 1 when a call
// fails.

#include <stddef.h>

#include "command_line.h"
#include "platform_dos.h"

namespace {

int write_all(morvatel::platform& os, const char* data, size_t size)
{
    const morvatel::open_result out = os.open_standard_output();
    if (out.error != 0) {
        return 1;
    }
    const morvatel::io_result wrote = os.write(out.file, data, size);
    const int closed = os.close(out.file);
    return wrote.error != 0 || wrote.count != size || closed != 0 ? 1 : 0;
}

char every_byte[256];

}  // namespace

extern "C" int dos_main()
{
    const morvatel::arguments args = morvatel::split_command_line();
    morvatel::platform& os = morvatel::open_dos_text_platform();
    const char command = args.count > 1 ? static_cast<char>(args.values[1][0] & 0xDF) : '\0';
    switch (command) {
        case 'O':
            for (size_t i = 0; i < sizeof every_byte; ++i) {
                every_byte[i] = static_cast<char>(i);
            }
            return write_all(os, every_byte, sizeof every_byte);
        case 'T': {
            static const char text[] = "A\tB\032C\r\n";
            return write_all(os, text, sizeof text - 1);
        }
        case 'E': {
            static const char message[] = "one\ntwo\n";
            os.write_error_console(message, sizeof message - 1);
            return 0;
        }
        case 'W':
            if (os.open_standard_output().error != 0) {
                return 1;
            }
            for (;;) {
                asm volatile("movb $0x0B, %%ah\n\tint $0x21" : : : "ax", "memory");
            }
        default:
            return 2;
    }
}
