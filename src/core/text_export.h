// The way back: a PELKORA.PL9 read and written to standard output as a text
// address book (the program pl9text).

#ifndef MORVATEL_CORE_TEXT_EXPORT_H
#define MORVATEL_CORE_TEXT_EXPORT_H

#include "driver.h"
#include "platform.h"

namespace morvatel {

// Reads the address book file named by argv[1], or "PELKORA.PL9" when there
// is no argument, and writes its entries to standard output as the lines of
// a text address book: for every file that run_conversion writes,
// converting the text gives back the same file. Entries a text address book
// cannot hold are left out, each with a message; a break in the format ends
// the text there, with a message. Every message goes to standard error, and
// at the end how many entries were written. Changes no file and asks
// nothing. Returns the exit status: 0 when the whole file was read and every
// entry written, else 1.
//
// A port's program entry calls it as it calls run_conversion:
//
//   morvatel::stream_memory<64 * 1024, 64 * 1024> memory;
//   return morvatel::run_text_export(os, argc, argv, memory);
int run_text_export(platform& os, int argc, const char* const* argv, stream_buffers buffers);

}  // namespace morvatel

#endif  // MORVATEL_CORE_TEXT_EXPORT_H
