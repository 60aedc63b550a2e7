#include "entry.h"

namespace morvatel {

bool parse_entry(byte_span line, entry* result)
{
    char* const text = line.data;
    size_t size = line.size;
    if (char* zero = find_byte(text, '\0', size)) {
        size = static_cast<size_t>(zero - text);
    }

    char* const equals = find_byte(text, '=', size);
    if (equals == nullptr) {
        return false;
    }

    size_t name_size = static_cast<size_t>(equals - text);
    if (name_size > NAME_MAX_LEN) {
        name_size = NAME_MAX_LEN;
    }
    char* rest = text;
    size_t rest_size = name_size;
    while (char* underscore = find_byte(rest, '_', rest_size)) {
        *underscore = ' ';
        rest_size -= static_cast<size_t>(underscore + 1 - rest);
        rest = underscore + 1;
    }

    char* const value = equals + 1;
    size_t value_size = static_cast<size_t>(text + size - value);
    if (char* carriage_return = find_byte(value, '\r', value_size)) {
        value_size = static_cast<size_t>(carriage_return - value);
    }

    *result = entry{text, name_size, value, value_size};
    return true;
}

}  // namespace morvatel
