// Byte-string helpers for the core.
//
// The core includes no C library header: the portable scans map to the
// compiler's builtins, which the C library (Linux) or the program's own
// runtime (DOS) backs with the real routines. Where the compiler targets
// SSE2, the scans work on 16 bytes at a time instead, and the records of
// short lines are made from bitmaps of whole 64-byte blocks (writer.cc):
// a call into the C library costs more than scanning a short line.
//
// Defining MORVATEL_PORTABLE_SCANS forces the portable scans on any target,
// so that the path the DOS build runs is built and tested on the host too.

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

inline void copy_bytes(char* to, const char* from, size_t size)
{
    __builtin_memcpy(to, from, size);
}

// As copy_bytes, for a destination that may overlap the source but starts
// at or before it: in steps short enough that none overlaps itself. (A call
// to memmove would cost more at start-up than all the moving does.)
inline void move_bytes_down(char* to, const char* from, size_t size)
{
    const size_t step = static_cast<size_t>(from - to);
    for (size_t done = 0; done < size && step != 0; done += step) {
        copy_bytes(to + done, from + done, size - done < step ? size - done : step);
    }
}

inline size_t string_length(const char* text)
{
    return __builtin_strlen(text);
}

// The scans below may read, but never use, up to SCAN_PADDING bytes past the
// end of the bytes they search: every buffer that holds bytes to be scanned
// keeps that many readable bytes after its last byte of data.
#if defined(__SSE2__) && !defined(MORVATEL_PORTABLE_SCANS)

#define MORVATEL_BLOCK_SCANS 1

// Two 64-byte blocks from the start of any line of the input.
constexpr size_t SCAN_PADDING = 128;

namespace detail {

using block = char __attribute__((vector_size(16)));

inline block load_block(const char* data)
{
    block bytes;
    __builtin_memcpy(&bytes, data, sizeof bytes);
    return bytes;
}

// Bit i is set where byte i of `bytes` is `byte`.
inline unsigned matches(block bytes, char byte)
{
    return static_cast<unsigned>(__builtin_ia32_pmovmskb128(static_cast<block>(bytes == byte)));
}

// The first set bit of `mask`, counted from `at`, if it lies before `size`.
inline char* first_match(char* data, size_t at, unsigned mask, size_t size)
{
    const size_t found = at + static_cast<size_t>(__builtin_ctz(mask));
    return found < size ? data + found : nullptr;
}

}  // namespace detail

using bitmap = unsigned long long;

// The input's bytes 16 at a time, and the bits of a comparison of them: bit
// i set where byte i of `mask` is.
using vector16 = detail::block;

inline vector16 load16(const char* data)
{
    return detail::load_block(data);
}

inline bitmap mask_bits(vector16 mask)
{
    return static_cast<bitmap>(static_cast<unsigned>(__builtin_ia32_pmovmskb128(mask)));
}

#if defined(__x86_64__) || defined(__i386__)
// The same 32 at a time, for code compiled for processors with AVX2 and run
// only where the program has said that the processor has it.
using vector32 = char __attribute__((vector_size(32)));

__attribute__((target("avx2"))) inline vector32 load32(const char* data)
{
    vector32 bytes;
    __builtin_memcpy(&bytes, data, sizeof bytes);
    return bytes;
}

__attribute__((target("avx2"))) inline bitmap mask_bits(vector32 mask)
{
    return static_cast<bitmap>(static_cast<unsigned>(__builtin_ia32_pmovmskb256(mask)));
}

// The number of the lowest set bit of `bits`, 64 when none is set, for the
// 32-byte steps, which run only where the processor has BMI1 (tzcnt) too.
inline size_t lowest_bit_number(bitmap bits)
{
#if defined(__x86_64__)
    // Written out, so that the compiler puts no clearing of the result's
    // register before it (which only some older processors want).
    size_t found;
    __asm__("tzcntq %1, %0" : "=r"(found) : "r"(bits) : "cc");
    return found;
#else
    return bits != 0 ? static_cast<size_t>(__builtin_ctzll(bits)) : 64;
#endif
}
#endif

// Where the 64 bytes from `data` on hold the bytes that end a line: bit i
// of a bitmap stands for byte i. (A line's "=" is found on the vectors of
// its copy, writer.cc.)
struct block_bits {
    bitmap feeds;    // line feeds
    bitmap returns;  // carriage returns
    bool zero;       // whether a zero byte is among the 64
};

inline block_bits scan_block(const char* data)
{
    using bytes = unsigned char __attribute__((vector_size(16)));
    block_bits found = {0, 0, false};
    bytes smallest = __builtin_bit_cast(bytes, detail::load_block(data));
    for (int i = 0; i < 4; ++i) {
        const detail::block x = detail::load_block(data + 16 * i);
        const int shift = 16 * i;
        found.feeds |= mask_bits(static_cast<detail::block>(x == '\n')) << shift;
        found.returns |= mask_bits(static_cast<detail::block>(x == '\r')) << shift;
        const bytes u = __builtin_bit_cast(bytes, x);
        smallest = u < smallest ? u : smallest;
    }
    found.zero = detail::matches(__builtin_bit_cast(detail::block, smallest), '\0') != 0;
    return found;
}

// The 64 bits from bit `from` (below 64) on of the 128 bits `low` (bits 0
// to 63) and `high` (64 to 127).
inline bitmap bits_from(bitmap low, bitmap high, size_t from)
{
#if defined(__x86_64__)
    // One instruction, which the compiler does not always find itself.
    __asm__("shrdq %%cl, %1, %0" : "+r"(low) : "r"(high), "c"(from) : "cc");
    return low;
#else
    return low >> from | (high << 1) << (63 - from);
#endif
}

// The first `byte` in [data, data + size), or null.
inline char* scan_for(char* data, char byte, size_t size)
{
    for (size_t at = 0; at < size; at += 16) {
        if (const unsigned mask = detail::matches(detail::load_block(data + at), byte)) {
            return detail::first_match(data, at, mask, size);
        }
    }
    return nullptr;
}

// The first byte in [data, data + size) that is `one` or `other`, or null.
inline char* scan_for_either(char* data, char one, char other, size_t size)
{
    for (size_t at = 0; at < size; at += 16) {
        const detail::block bytes = detail::load_block(data + at);
        if (const unsigned mask = detail::matches(bytes, one) | detail::matches(bytes, other)) {
            return detail::first_match(data, at, mask, size);
        }
    }
    return nullptr;
}

// Copies `size` bytes in whole blocks of 16: up to SCAN_PADDING bytes past
// the end of both are read and written.
inline void copy_blocks(char* to, const char* from, size_t size)
{
    for (size_t at = 0; at < size; at += 16) {
        __builtin_memcpy(to + at, from + at, 16);
    }
}

// Replaces every `from` in [data, data + size) by `to`.
inline void replace_all(char* data, char from, char to, size_t size)
{
    for (size_t at = 0; at < size; at += 16) {
        unsigned mask = detail::matches(detail::load_block(data + at), from);
        if (size - at < 16) {
            mask &= (1u << (size - at)) - 1;
        }
        for (; mask != 0; mask &= mask - 1) {
            data[at + static_cast<size_t>(__builtin_ctz(mask))] = to;
        }
    }
}

#else

constexpr size_t SCAN_PADDING = 0;

inline char* scan_for(char* data, char byte, size_t size)
{
    return static_cast<char*>(__builtin_memchr(data, byte, size));
}

inline char* scan_for_either(char* data, char one, char other, size_t size)
{
    char* const found = scan_for(data, one, size);
    const size_t before = found != nullptr ? static_cast<size_t>(found - data) : size;
    char* const earlier = scan_for(data, other, before);
    return earlier != nullptr ? earlier : found;
}

inline void copy_blocks(char* to, const char* from, size_t size)
{
    copy_bytes(to, from, size);
}

inline void replace_all(char* data, char from, char to, size_t size)
{
    char* const end = data + size;
    while (char* found = scan_for(data, from, static_cast<size_t>(end - data))) {
        *found = to;
        data = found + 1;
    }
}

#endif

}  // namespace morvatel

#endif  // MORVATEL_CORE_BYTES_H
