// The platform for POSIX systems.

#ifndef MORVATEL_PORTS_POSIX_PLATFORM_POSIX_H
#define MORVATEL_PORTS_POSIX_PLATFORM_POSIX_H

#include "core/platform.h"

namespace morvatel {

// Makes sure that descriptors 0, 1 and 2 are open (on /dev/null where they
// were not), so that no file the program opens is taken for standard input
// or output, and returns the platform.
platform& open_posix_platform();

}  // namespace morvatel

#endif  // MORVATEL_PORTS_POSIX_PLATFORM_POSIX_H
