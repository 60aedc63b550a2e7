// Byte-string helpers for the core. The core includes no C library header;
// these map to the compiler's builtins, which the C library (Linux) or the
// program's own runtime (DOS) backs with the real routines.

#ifndef MORVATEL_CORE_BYTES_H
#define MORVATEL_CORE_BYTES_H

#include <stddef.h>

namespace morvatel {

// A run of bytes that the core may change in place. It carries no
// terminating zero byte: a zero byte inside it is data.
struct byte_span {
    char* data;
    size_t size;
};

inline char* find_byte(char* data, char byte, size_t size)
{
    return static_cast<char*>(__builtin_memchr(data, byte, size));
}

inline void copy_bytes(char* to, const char* from, size_t size)
{
    __builtin_memcpy(to, from, size);
}

inline size_t string_length(const char* text)
{
    return __builtin_strlen(text);
}

}  // namespace morvatel

#endif  // MORVATEL_CORE_BYTES_H
