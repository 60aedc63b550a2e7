// Console messages with "%s" placeholders.

#ifndef MORVATEL_CORE_PRINT_H
#define MORVATEL_CORE_PRINT_H

#include "platform.h"

namespace morvatel {

// Writes `format` to the console with each "%s" replaced, in turn, by
// `first` and then `second`, each inserted whole. Any other "%" is printed as
// it stands. A placeholder without an argument prints nothing.
void print(platform& os, const char* format, const char* first = nullptr,
           const char* second = nullptr);

// The same, to standard error (platform::write_error_console).
void print_error(platform& os, const char* format, const char* first = nullptr,
                 const char* second = nullptr);

}  // namespace morvatel

#endif  // MORVATEL_CORE_PRINT_H
