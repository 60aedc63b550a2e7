// The few C library routines that the compiler's builtins call on DOS.
//
// Every address and every size fits the program's one 64 KiB segment, and
// ES equals DS throughout, so the string instructions work on DI, SI and CX
// as they stand. The direction flag is clear from start-up on.

#include <stddef.h>

extern "C" {

void* memcpy(void* to, const void* from, size_t size)
{
    void* at = to;
    asm volatile("rep movsb" : "+D"(at), "+S"(from), "+c"(size) : : "memory");
    return to;
}

void* memmove(void* to, const void* from, size_t size)
{
    if (to <= from || static_cast<const char*>(from) + size <= to) {
        return memcpy(to, from, size);
    }
    // Overlapping with the target above the source: copy from the end down.
    void* last_to = static_cast<char*>(to) + size - 1;
    const void* last_from = static_cast<const char*>(from) + size - 1;
    asm volatile("std\n\trep movsb\n\tcld"
                 : "+D"(last_to), "+S"(last_from), "+c"(size)
                 :
                 : "memory");
    return to;
}

void* memset(void* to, int byte, size_t size)
{
    void* at = to;
    asm volatile("rep stosb" : "+D"(at), "+c"(size) : "a"(byte) : "memory");
    return to;
}

void* memchr(const void* data, int byte, size_t size)
{
    if (size == 0) {
        return nullptr;
    }
    const char* at = static_cast<const char*>(data);
    bool found;
    asm volatile("repne scasb" : "=@ccz"(found), "+D"(at), "+c"(size) : "a"(byte) : "memory");
    // The scan stops one past the byte it found.
    return found ? const_cast<char*>(at - 1) : nullptr;
}

int memcmp(const void* left, const void* right, size_t size)
{
    const unsigned char* a = static_cast<const unsigned char*>(left);
    const unsigned char* b = static_cast<const unsigned char*>(right);
    for (; size > 0; --size, ++a, ++b) {
        if (*a != *b) {
            return *a - *b;
        }
    }
    return 0;
}

size_t strlen(const char* text)
{
    size_t count = static_cast<size_t>(-1);
    const char* at = text;
    asm volatile("repne scasb" : "+D"(at), "+c"(count) : "a"(0) : "memory");
    return static_cast<size_t>(at - text) - 1;
}

// Never called: a pure virtual function is only in the vtable of a class
// that is never constructed on its own.
void __cxa_pure_virtual()
{
    for (;;) {
    }
}

}  // extern "C"
