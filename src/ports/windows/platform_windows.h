// The platform for Windows.

#ifndef MORVATEL_PORTS_WINDOWS_PLATFORM_WINDOWS_H
#define MORVATEL_PORTS_WINDOWS_PLATFORM_WINDOWS_H

#include "core/platform.h"

namespace morvatel {

// Looks at standard output and standard error once (a console, or a file
// or pipe) and returns the platform. Paths reach it as UTF-8, as the
// program entry converts its arguments.
platform& open_windows_platform();

}  // namespace morvatel

#endif  // MORVATEL_PORTS_WINDOWS_PLATFORM_WINDOWS_H
