// UTF-16, the system's text, and UTF-8, the converter's, converted into
// each other without loss.
//
// A Windows name is any sequence of 16-bit units, paired surrogates or not.
// A unit that is not part of a pair becomes the three bytes that its value
// would have in UTF-8, and those bytes become that unit again, so every name
// comes back as it was given. Bytes that are not UTF-8 decode as U+FFFD.
//
// Nothing here depends on Windows: `Unit` is wchar_t there, char16_t in the
// tests that run on the build machine.

#ifndef MORVATEL_PORTS_WINDOWS_UTF_H
#define MORVATEL_PORTS_WINDOWS_UTF_H

#include <stddef.h>

namespace morvatel {

// The most UTF-8 bytes that one UTF-16 unit becomes (a pair of units becomes
// four bytes, two a unit).
constexpr size_t UTF8_PER_UNIT = 3;

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

constexpr bool is_high_surrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

constexpr bool is_low_surrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Writes the UTF-8 form of `code` (at most 0x10FFFF) at `to`; returns the
// byte count, 1 to 4.
inline size_t put_utf8(char32_t code, char* to)
{
    if (code < 0x80) {
        to[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        to[0] = static_cast<char>(0xC0 | (code >> 6));
        to[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        to[0] = static_cast<char>(0xE0 | (code >> 12));
        to[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        to[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    to[0] = static_cast<char>(0xF0 | (code >> 18));
    to[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    to[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    to[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

// Converts `count` units at `from` into UTF-8 at `to`, which has room for
// UTF8_PER_UNIT bytes a unit; returns the byte count. Adds no zero byte.
template <typename Unit>
size_t utf16_to_utf8(const Unit* from, size_t count, char* to)
{
    size_t size = 0;
    for (size_t i = 0; i < count; ++i) {
        char32_t code = static_cast<char32_t>(from[i]);
        if (is_high_surrogate(code) && i + 1 < count &&
            is_low_surrogate(static_cast<char32_t>(from[i + 1]))) {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char32_t>(from[++i]) - 0xDC00);
        }
        size += put_utf8(code, to + size);
    }
    return size;
}

struct utf8_decoded {
    size_t read;     // bytes used
    size_t written;  // units written
};

// Converts UTF-8 at `from` into at most `room` units at `to`, one character
// (one or two units) at a time, for as long as room is left. A sequence cut
// off by the end of the bytes stays unread unless `at_end` says that no more
// bytes follow, when each of its bytes decodes as U+FFFD, as any other byte
// that is not UTF-8 does. Adds no zero unit.
template <typename Unit>
utf8_decoded utf8_to_utf16(const char* from, size_t size, Unit* to, size_t room, bool at_end)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(from);
    utf8_decoded done = {0, 0};
    while (done.read < size) {
        const unsigned char lead = bytes[done.read];
        // The sequence's length and the range of its second byte, which
        // rules out overlong forms and values beyond 0x10FFFF.
        size_t length = 1;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        char32_t code = lead;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
            code = lead & 0x07;
        } else if (lead >= 0x80) {
            code = REPLACEMENT_CHARACTER;
        }
        size_t used = 1;
        for (; used < length && done.read + used < size; ++used) {
            const unsigned char next = bytes[done.read + used];
            if (next < (used == 1 ? low : 0x80) || next > (used == 1 ? high : 0xBF)) {
                break;
            }
            code = (code << 6) | (next & 0x3F);
        }
        if (used < length) {
            if (done.read + used == size && !at_end) {
                return done;  // the rest of the sequence is still to come
            }
            code = REPLACEMENT_CHARACTER;
            used = 1;
        }
        const size_t units = code >= 0x10000 ? 2 : 1;
        if (room - done.written < units) {
            return done;
        }
        if (units == 2) {
            to[done.written++] = static_cast<Unit>(0xD800 + ((code - 0x10000) >> 10));
            to[done.written++] = static_cast<Unit>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            to[done.written++] = static_cast<Unit>(code);
        }
        done.read += used;
    }
    return done;
}

}  // namespace morvatel

#endif  // MORVATEL_PORTS_WINDOWS_UTF_H
