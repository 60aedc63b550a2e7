// The platform for real-mode DOS (3.0 or later, on a 386 or later).

#ifndef MORVATEL_PORTS_DOS_PLATFORM_DOS_H
#define MORVATEL_PORTS_DOS_PLATFORM_DOS_H

#include "core/platform.h"

namespace morvatel {

// The platform: files, console and keyboard through INT 21h, the key's echo
// through the BIOS. Puts the program's Ctrl-C and Ctrl-Break handler in
// place: call it once.
platform& open_dos_platform();

}  // namespace morvatel

#endif  // MORVATEL_PORTS_DOS_PLATFORM_DOS_H
