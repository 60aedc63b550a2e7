// The platform on real-mode DOS. Every call goes to DOS (INT 21h) or, for
// the key's echo, to the BIOS; error numbers are DOS error codes. The
// program lives in one 64 KiB segment, so an offset is all DOS needs of an
// address, and no buffer or size exceeds 0FFFFh.

#include "platform_dos.h"

#include <stdint.h>

namespace morvatel {

namespace {

// DOS error codes that the program tells apart.
constexpr int DOS_FILE_NOT_FOUND = 0x02;
constexpr int DOS_PATH_NOT_FOUND = 0x03;
constexpr int DOS_TOO_MANY_OPEN_FILES = 0x04;
constexpr int DOS_ACCESS_DENIED = 0x05;
constexpr int DOS_INVALID_HANDLE = 0x06;
constexpr int DOS_INVALID_DRIVE = 0x0F;
constexpr int DOS_SHARING_VIOLATION = 0x20;
constexpr int DOS_LOCK_VIOLATION = 0x21;
constexpr int DOS_DISK_FULL = 0x27;  // also this program's for a short write

constexpr uint16_t ATTRIBUTE_READ_ONLY = 0x01;
constexpr uint16_t ATTRIBUTE_DIRECTORY = 0x10;
// What a file made anew in place of an existing one keeps: hidden, system.
constexpr uint16_t ATTRIBUTES_KEPT = 0x06;

// IOCTL device information: a character device, and the console's input.
constexpr uint16_t DEVICE_IS_CHARACTER = 0x80;
constexpr uint16_t DEVICE_IS_CONSOLE_INPUT = 0x01;

constexpr uint16_t STANDARD_INPUT = 0;
constexpr uint16_t STANDARD_OUTPUT = 1;

// The registers of one INT 21h call, in and out. DS and ES stay the
// program's one segment.
struct dos_call {
    uint16_t ax;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    uint16_t si = 0;
    uint16_t di = 0;
};

// Calls INT 21h. Returns true when DOS reports success (carry clear); on
// failure ax holds the DOS error code.
bool call_dos(dos_call& r)
{
    bool failed;
    asm volatile("int $0x21"
                 : "=@ccc"(failed), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si),
                   "+D"(r.di)
                 :
                 : "memory");
    return !failed;
}

// The offset of an object in the program's segment.
uint16_t offset_of(const void* pointer)
{
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

// Reads the attributes of `name`; false with the DOS error code in *error
// when there is nothing under that name or it cannot be looked at.
bool read_attributes(const char* name, uint16_t* attributes, int* error)
{
    dos_call r{.ax = 0x4300, .dx = offset_of(name)};
    if (!call_dos(r)) {
        *error = r.ax;
        return false;
    }
    *attributes = r.cx;
    return true;
}

// Reads up to `size` bytes from a handle: 3Fh.
io_result read_handle(uint16_t handle, char* buffer, size_t size)
{
    dos_call r{
        .ax = 0x3F00, .bx = handle, .cx = static_cast<uint16_t>(size), .dx = offset_of(buffer)};
    if (!call_dos(r)) {
        return {0, r.ax};
    }
    return {r.ax, 0};
}

// Writes `size` bytes (at least one: a write of none would cut the file
// there) to a handle: 40h. A disk that takes fewer bytes than offered says
// so only by the count, with no error: that is a full disk.
io_result write_handle(uint16_t handle, const char* data, size_t size)
{
    dos_call r{
        .ax = 0x4000, .bx = handle, .cx = static_cast<uint16_t>(size), .dx = offset_of(data)};
    if (!call_dos(r)) {
        return {0, r.ax};
    }
    return {r.ax, r.ax == size ? 0 : DOS_DISK_FULL};
}

// The longest full name that DOS gives (60h), with its zero byte.
constexpr size_t NAME_SIZE = 128;

// Puts the fully qualified name of `path` (60h) into `name`: drive, folders
// and name in upper case, "." and ".." resolved. Returns 0, or the DOS error
// code when DOS cannot make one.
int canonical_name(const char* path, char (&name)[NAME_SIZE])
{
    dos_call r{.ax = 0x6000, .si = offset_of(path), .di = offset_of(name)};
    return call_dos(r) ? 0 : r.ax;
}

bool same_text(const char* a, const char* b)
{
    for (; *a == *b; ++a, ++b) {
        if (*a == '\0') {
            return true;
        }
    }
    return false;
}

// Reads one character from the console without echo (07h). It does not
// check for Ctrl-C or Ctrl-Break.
uint8_t read_console_character()
{
    dos_call r{.ax = 0x0700};
    call_dos(r);
    return static_cast<uint8_t>(r.ax);
}

// Writes a character at the screen cursor and moves the cursor on, through
// the BIOS (INT 10h teletype), so that it shows on the screen whatever
// standard output is.
void echo_at_cursor(uint8_t character)
{
    uint16_t ax = 0x0F00;  // the active display page, into BH
    uint16_t bx;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp" : "+a"(ax), "=b"(bx) : : "memory");
    ax = static_cast<uint16_t>(0x0E00 | character);
    bx &= 0xFF00;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp" : "+a"(ax), "+b"(bx) : : "memory");
}

bool echoes(int key)
{
    return key >= 0x20 && key != 0x7F;
}

// The full name of each file the program holds open, taken when it was
// opened: DOS cannot tell it from the handle later.
struct opened_file {
    file_id handle;
    int error;  // of the name's look-up; the name means nothing then
    char name[NAME_SIZE];
};

// Zero-filled at start-up, outside the program file: handle 0 is standard
// input, which the program never opens, so a zero handle is a free slot.
opened_file opened[2];

void remember(file_id handle, const char* path)
{
    for (opened_file& slot : opened) {
        if (slot.handle == 0) {
            slot.handle = handle;
            slot.error = canonical_name(path, slot.name);
            return;
        }
    }
}

opened_file* find(file_id handle)
{
    for (opened_file& slot : opened) {
        if (slot.handle == handle) {
            return &slot;
        }
    }
    return nullptr;
}

// The full name of the open file `handle`, taken at its open; null with the
// DOS error code in *error when it has none.
const char* full_name_of(file_id handle, int* error)
{
    const opened_file* known = find(handle);
    if (known == nullptr) {
        *error = DOS_INVALID_HANDLE;
        return nullptr;
    }
    *error = known->error;
    return known->error == 0 ? known->name : nullptr;
}

class dos_platform final : public platform {
  public:
    constexpr dos_platform() = default;

    open_result open_read(const char* path) override
    {
        // DOS refuses to open a directory, and so does this program also
        // where the system would let it.
        uint16_t attributes;
        int error;
        if (read_attributes(path, &attributes, &error) && (attributes & ATTRIBUTE_DIRECTORY) != 0) {
            return {-1, DOS_ACCESS_DENIED};
        }
        dos_call r{.ax = 0x3D00, .dx = offset_of(path)};
        if (!call_dos(r)) {
            return {-1, r.ax};
        }
        remember(r.ax, path);
        return {r.ax, 0};
    }

    open_result open_write(const char* path) override
    {
        // DOS refuses to write a read-only file or a directory; some systems
        // that run DOS programs would let it, so this program refuses first.
        uint16_t attributes;
        int error;
        const bool found = read_attributes(path, &attributes, &error);
        if (found && (attributes & (ATTRIBUTE_READ_ONLY | ATTRIBUTE_DIRECTORY)) != 0) {
            return {-1, DOS_ACCESS_DENIED};
        }
        // An existing file is opened as it is (3Dh, write only); only a
        // missing one is created (3Ch), so nothing is cut before truncate.
        dos_call r{.ax = 0x3D01, .dx = offset_of(path)};
        if (!call_dos(r)) {
            if (r.ax != DOS_FILE_NOT_FOUND) {
                return {-1, r.ax};
            }
            r = dos_call{.ax = 0x3C00, .cx = 0, .dx = offset_of(path)};
            if (!call_dos(r)) {
                return {-1, r.ax};
            }
        }
        remember(r.ax, path);
        return {r.ax, 0};
    }

    int truncate(file_id file) override
    {
        // A write of no bytes cuts the file where its position stands: at
        // its start, right after the open.
        const auto handle = static_cast<uint16_t>(file);
        dos_call cut{.ax = 0x4000, .bx = handle};
        if (!call_dos(cut)) {
            return cut.ax;
        }
        dos_call end{.ax = 0x4202, .bx = handle};
        if (!call_dos(end)) {
            return end.ax;
        }
        if ((end.ax | end.dx) == 0) {
            return 0;
        }
        // Not every system that runs DOS programs cuts so (DOSBox's disk
        // images do not): there the file is closed and made anew (3Ch) under
        // the full name it was checked by, with its hidden and system
        // attributes, and put on the same handle.
        int error;
        const char* const name = full_name_of(file, &error);
        if (name == nullptr) {
            return error;
        }
        uint16_t attributes = 0;
        read_attributes(name, &attributes, &error);
        dos_call shut{.ax = 0x3E00, .bx = handle};
        call_dos(shut);
        dos_call made{.ax = 0x3C00,
                      .cx = static_cast<uint16_t>(attributes & ATTRIBUTES_KEPT),
                      .dx = offset_of(name)};
        if (!call_dos(made)) {
            return made.ax;
        }
        if (made.ax != handle) {
            // 46h: the handle refers to the new file; the spare one goes.
            dos_call onto{.ax = 0x4600, .bx = made.ax, .cx = handle};
            const bool moved = call_dos(onto);
            dos_call spare{.ax = 0x3E00, .bx = made.ax};
            call_dos(spare);
            if (!moved) {
                return onto.ax;
            }
        }
        return 0;
    }

    io_result read(file_id file, char* buffer, size_t size) override
    {
        return read_handle(static_cast<uint16_t>(file), buffer, size);
    }

    io_result write(file_id file, const char* data, size_t size) override
    {
        if (size == 0) {
            return {0, 0};
        }
        return write_handle(static_cast<uint16_t>(file), data, size);
    }

    int close(file_id file) override
    {
        if (opened_file* known = find(file)) {
            known->handle = 0;
        }
        dos_call r{.ax = 0x3E00, .bx = static_cast<uint16_t>(file)};
        return call_dos(r) ? 0 : r.ax;
    }

    bool exists(const char* name) override
    {
        // By the attributes, which find hidden and read-only files and
        // directories too, and hold no file handle. Only a plain "not
        // there" counts as absent.
        uint16_t attributes;
        int error;
        return read_attributes(name, &attributes, &error) ||
               (error != DOS_FILE_NOT_FOUND && error != DOS_PATH_NOT_FOUND);
    }

    same_result is_same_file(const char*, file_id file, const char* name) override
    {
        // DOS knows a file by its full name (TRUENAME): drive, folders and
        // name, upper case, with every SUBST and JOIN undone. The open file's
        // was taken at its open.
        int error;
        const char* const of_file = full_name_of(file, &error);
        if (of_file == nullptr) {
            return {false, error};
        }
        char of_name[NAME_SIZE];
        if (const int failed = canonical_name(name, of_name); failed != 0) {
            return {false, failed};
        }
        return {same_text(of_file, of_name), 0};
    }

    same_result is_same_open_file(file_id one, file_id other) override
    {
        int error;
        const char* const first = full_name_of(one, &error);
        if (first == nullptr) {
            return {false, error};
        }
        const char* const second = full_name_of(other, &error);
        if (second == nullptr) {
            return {false, error};
        }
        return {same_text(first, second), 0};
    }

    void write_console(const char* text, size_t size) override
    {
        // Each line feed goes out as CR LF.
        char line[96];
        size_t used = 0;
        for (size_t i = 0; i < size; ++i) {
            if (used + 2 > sizeof line) {
                write_handle(STANDARD_OUTPUT, line, used);
                used = 0;
            }
            if (text[i] == '\n') {
                line[used++] = '\r';
            }
            line[used++] = text[i];
        }
        if (used > 0) {
            write_handle(STANDARD_OUTPUT, line, used);
        }
    }

    int read_key() override
    {
        int key = KEY_END_OF_INPUT;
        dos_call info{.ax = 0x4400, .bx = STANDARD_INPUT};
        const uint16_t wanted = DEVICE_IS_CHARACTER | DEVICE_IS_CONSOLE_INPUT;
        if (call_dos(info) && (info.dx & wanted) == wanted) {
            key = read_console_character();
            if (key == 0) {
                // An extended key (cursor, function keys) comes as a zero,
                // then its scan code: one key, with no character code.
                read_console_character();
            }
        } else {
            // A redirected standard input is read as the file it is, so
            // that its end is seen; 07h cannot report that.
            char byte;
            const io_result got = read_handle(STANDARD_INPUT, &byte, 1);
            if (got.error == 0 && got.count == 1) {
                key = static_cast<uint8_t>(byte);
            }
        }
        if (echoes(key)) {
            echo_at_cursor(static_cast<uint8_t>(key));
        }
        return key;
    }

    const char* error_text(int error) override
    {
        switch (error) {
            case DOS_FILE_NOT_FOUND:
            case DOS_PATH_NOT_FOUND:
                return "No such file or directory";
            case DOS_ACCESS_DENIED:
            case DOS_INVALID_DRIVE:
            case DOS_SHARING_VIOLATION:
            case DOS_LOCK_VIOLATION:
                return "Permission denied";
            case DOS_TOO_MANY_OPEN_FILES:
                return "Too many open files";
            case DOS_DISK_FULL:
                return "No space left on device";
            default:
                return "Unknown error";
        }
    }
};

constinit dos_platform the_platform;

}  // namespace

platform& open_dos_platform()
{
    return the_platform;
}

}  // namespace morvatel
