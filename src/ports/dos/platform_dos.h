// The platform for real-mode DOS (3.0 or later, on a 386 or later).

#ifndef MORVATEL_PORTS_DOS_PLATFORM_DOS_H
#define MORVATEL_PORTS_DOS_PLATFORM_DOS_H

#include "core/platform.h"

namespace morvatel {

// The platform of MORVATEL.COM: files, console and keyboard through INT
// 21h, the key's echo through the BIOS. Puts the program's Ctrl-C and
// Ctrl-Break handler in place: call it once.
platform& open_dos_platform();

// The platform of PL9TEXT.COM: a file read, standard output written as a
// file, messages on standard error. Nothing is created, replaced or asked:
// those calls fail. Puts the same handler in place: call it once.
platform& open_dos_text_platform();

}  // namespace morvatel

#endif  // MORVATEL_PORTS_DOS_PLATFORM_DOS_H
