// The platform in a web page: the page's script provides the files and the
// console, and the program reaches them through the module's imports.

#ifndef MORVATEL_PORTS_WEB_PLATFORM_WEB_H
#define MORVATEL_PORTS_WEB_PLATFORM_WEB_H

#include "core/platform.h"

namespace morvatel {

// The platform whose files are the script's: the input is the file the user
// picked, and PELKORA.PL9, or the text on standard output, is made in memory
// for the user to save.
platform& open_web_platform();

}  // namespace morvatel

#endif  // MORVATEL_PORTS_WEB_PLATFORM_WEB_H
