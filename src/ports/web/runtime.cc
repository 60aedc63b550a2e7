// The few C library routines that the compiler's builtins call in the
// module.
//
// With bulk memory, copies and fills are single instructions (memory.copy,
// memory.fill), which is also what the compiler makes of the builtins here,
// so these never call themselves. The scans work on 16 bytes at a time with
// SIMD. Their loads are aligned to 16 bytes, so a load that reaches before or
// past the bytes asked for stays inside the 64 KiB page of memory that holds
// them, and the bytes outside are masked off.

#include <stddef.h>

namespace {

using block = signed char __attribute__((vector_size(16)));

constexpr size_t BLOCK = 16;

block load_aligned(const unsigned char* at)
{
    block bytes;
    __builtin_memcpy(&bytes, __builtin_assume_aligned(at, BLOCK), sizeof bytes);
    return bytes;
}

// Bit i is set where byte i of `bytes` is `byte`.
unsigned matches(block bytes, unsigned char byte)
{
    return static_cast<unsigned>(
        __builtin_wasm_bitmask_i8x16(bytes == static_cast<signed char>(byte)));
}

}  // namespace

extern "C" {

void* memcpy(void* to, const void* from, size_t size)
{
    __builtin_memcpy(to, from, size);
    return to;
}

void* memmove(void* to, const void* from, size_t size)
{
    __builtin_memmove(to, from, size);
    return to;
}

void* memset(void* to, int byte, size_t size)
{
    __builtin_memset(to, byte, size);
    return to;
}

void* memchr(const void* data, int byte, size_t size)
{
    if (size == 0) {
        return nullptr;
    }
    const size_t start = reinterpret_cast<size_t>(data);
    const size_t end = start + size;
    size_t at = start & ~(BLOCK - 1);
    // The first block: none of the bytes before `data` count.
    unsigned mask = matches(load_aligned(reinterpret_cast<const unsigned char*>(at)),
                            static_cast<unsigned char>(byte)) &
                    (~0u << (start - at));
    for (;;) {
        if (mask != 0) {
            const size_t found = at + static_cast<size_t>(__builtin_ctz(mask));
            return found < end ? reinterpret_cast<void*>(found) : nullptr;
        }
        at += BLOCK;
        if (at >= end) {
            return nullptr;
        }
        mask = matches(load_aligned(reinterpret_cast<const unsigned char*>(at)),
                       static_cast<unsigned char>(byte));
    }
}

size_t strlen(const char* text)
{
    const char* at = text;
    while (*at != '\0') {
        ++at;
    }
    return static_cast<size_t>(at - text);
}

// Never called: a pure virtual function is only in the vtable of a class
// that is never constructed on its own.
void __cxa_pure_virtual()
{
    __builtin_trap();
}

}  // extern "C"
