// The platform for real-mode DOS (3.0 or later, on a 386 or later).

#ifndef MORVATEL_PLATFORM_DOS_PLATFORM_DOS_H
#define MORVATEL_PLATFORM_DOS_PLATFORM_DOS_H

#include "../platform.h"

namespace morvatel {

// The platform: files, console and keyboard through INT 21h, the key's echo
// through the BIOS.
platform& dos_platform();

}  // namespace morvatel

#endif  // MORVATEL_PLATFORM_DOS_PLATFORM_DOS_H
