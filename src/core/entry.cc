#include "entry.h"

namespace morvatel {

bool parse_entry(byte_span line, entry* result)
{
    char* const text = line.data;
    // A zero byte ends the text of the line, so one before the "=" leaves the
    // line without one.
    char* const equals = scan_for_either(text, '=', '\0', line.size);
    if (equals == nullptr || *equals == '\0') {
        return false;
    }

    size_t name_size = static_cast<size_t>(equals - text);
    if (name_size > NAME_MAX_LEN) {
        name_size = NAME_MAX_LEN;
    }
    replace_all(text, '_', ' ', name_size);

    char* const value = equals + 1;
    const size_t rest = static_cast<size_t>(text + line.size - value);
    char* const end = scan_for_either(value, '\r', '\0', rest);
    const size_t value_size = end != nullptr ? static_cast<size_t>(end - value) : rest;

    *result = entry{text, name_size, value, value_size};
    return true;
}

}  // namespace morvatel
