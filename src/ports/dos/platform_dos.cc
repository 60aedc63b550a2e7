// The platform on real-mode DOS. Every call goes to DOS (INT 21h) or, for
// the key's echo, to the BIOS; error numbers are DOS error codes. The
// program lives in one 64 KiB segment, so an offset is all DOS needs of an
// address, and no buffer or size exceeds 0FFFFh.

#include "platform_dos.h"

#include <stdint.h>

#include "core/writer.h"

namespace morvatel {

namespace {

// DOS error codes that the program tells apart.
constexpr int DOS_INVALID_FUNCTION = 0x01;
constexpr int DOS_FILE_NOT_FOUND = 0x02;
constexpr int DOS_PATH_NOT_FOUND = 0x03;
constexpr int DOS_TOO_MANY_OPEN_FILES = 0x04;
constexpr int DOS_ACCESS_DENIED = 0x05;
constexpr int DOS_INVALID_HANDLE = 0x06;
constexpr int DOS_INVALID_DRIVE = 0x0F;
constexpr int DOS_SHARING_VIOLATION = 0x20;
constexpr int DOS_LOCK_VIOLATION = 0x21;
constexpr int DOS_DISK_FULL = 0x27;  // also this program's for a short write
constexpr int DOS_FILE_EXISTS = 0x50;
// A call that a critical error (INT 24h) failed: the device or disk did not
// answer, and the user chose "Abort" or "Fail".
constexpr int DOS_CRITICAL_FAIL = 0x53;
// This program's own: two open files that DOS shows alike (look_at).
constexpr int DOS_FILES_ALIKE = 0x100;

constexpr uint16_t ATTRIBUTE_READ_ONLY = 0x01;
constexpr uint16_t ATTRIBUTE_DIRECTORY = 0x10;
// What the new file takes over from the one it replaces: hidden, system.
constexpr uint16_t ATTRIBUTES_KEPT = 0x06;

// IOCTL device information: a character device, the console's input, and
// raw (binary) mode, in which DOS passes every byte as it is.
constexpr uint16_t DEVICE_IS_CHARACTER = 0x80;
constexpr uint16_t DEVICE_IS_CONSOLE_INPUT = 0x01;
constexpr uint16_t DEVICE_IS_NUL = 0x04;
constexpr uint16_t DEVICE_IS_RAW = 0x20;
// What may differ between two handles of one file or device: raw mode, and
// the end-of-input or not-yet-written bit.
constexpr uint16_t HANDLE_STATE = 0x60;

constexpr uint16_t STANDARD_INPUT = 0;
constexpr uint16_t STANDARD_OUTPUT = 1;
constexpr uint16_t STANDARD_ERROR = 2;

// The registers of one INT 21h call, in and out. DS and ES stay the
// program's one segment.
struct dos_call {
    uint16_t ax;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
};

// Calls INT 21h, with SI and DI as given. Returns true when DOS reports
// success (carry clear); on failure ax holds the DOS error code. Always
// inlined: the registers are then set where the call is made, with no
// struct in memory between, which takes fewer bytes at every call.
[[gnu::always_inline]] inline bool call_dos(dos_call& r, uint16_t si, uint16_t di)
{
    bool failed;
    asm volatile("int $0x21"
                 : "=@ccc"(failed), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(si),
                   "+D"(di)
                 :
                 : "memory");
    return !failed;
}

// Calls INT 21h for a function that takes nothing in SI and DI.
[[gnu::always_inline]] inline bool call_dos(dos_call& r)
{
    bool failed;
    asm volatile("int $0x21"
                 : "=@ccc"(failed), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
                 :
                 : "si", "di", "memory");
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
    dos_call r{.ax = 0x6000};
    return call_dos(r, offset_of(path), offset_of(name)) ? 0 : r.ax;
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

// Reads one key at the keyboard itself, through the BIOS (INT 16h), whatever
// standard input is: its character code, 0 for a key with none.
uint8_t read_keyboard()
{
    uint16_t ax = 0x0000;
    asm volatile("int $0x16" : "+a"(ax) : : "memory");
    return static_cast<uint8_t>(ax);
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

// --- Ctrl-C and Ctrl-Break ---------------------------------------------------
//
// DOS calls INT 23h when it sees Ctrl-C or Ctrl-Break (at a console call, or
// at any call with BREAK ON). The program's handler, in place from the
// platform's opening on, closes and deletes a new address book that is not
// yet in place, puts standard output's mode back, and hands on to the
// handler it replaced, which ends the program as it would have ended
// without this one. While replace changes the names, the key is let go: the
// conversion is all but done, and stopping between the delete and the
// rename would leave the new file without a message. DOS puts the previous
// handler back itself when the program ends. The question's key is read
// with 07h, which takes Ctrl-C as a key (code 3) and calls no handler.

struct break_state {
    uint16_t handle;        // the new file while it is open, else 0
    const char* temporary;  // its name until replace or remove, else null
    bool holding;           // the key is let go
    uint8_t output_mode;    // standard output's device mode to put back, else 0
};

// Zero-filled at start-up.
break_state on_break;

// Puts back standard output's device mode, if open_standard_output changed it.
void restore_standard_output()
{
    if (on_break.output_mode != 0) {
        dos_call r{.ax = 0x4401, .bx = STANDARD_OUTPUT, .dx = on_break.output_mode};
        call_dos(r);
        on_break.output_mode = 0;
    }
}

}  // namespace

// Called by the handler below with DS = ES = the program's segment. Returns
// true when the program is to go on.
extern "C" bool break_key_pressed()
{
    if (on_break.holding) {
        return true;
    }
    on_break.holding = true;  // a second key while this one is handled
    if (on_break.handle != 0) {
        dos_call shut{.ax = 0x3E00, .bx = on_break.handle};
        call_dos(shut);
    }
    if (on_break.temporary != nullptr) {
        dos_call gone{.ax = 0x4100, .dx = offset_of(on_break.temporary)};
        call_dos(gone);
    }
    restore_standard_output();
    return false;
}

// The handler that was in place: offset, segment.
extern "C" uint16_t previous_break_handler[2];
uint16_t previous_break_handler[2];

// The INT 23h handler. It keeps every register (the 32-bit ones too: the
// program goes on where DOS called it from, if it goes on), and returns
// with IRET to go on, else jumps to the previous handler.
extern "C" char break_key[];
asm(R"(
    .pushsection .text.break_key, "ax", @progbits
    .globl break_key
break_key:
    pushal
    pushw %ds
    pushw %es
    pushw %cs
    popw %ds
    pushw %cs
    popw %es
    movzwl %sp, %esp
    cld
    calll break_key_pressed
    testb %al, %al
    popw %es
    popw %ds
    popal
    jz 1f
    iretw
1:  ljmpw *%cs:previous_break_handler
    .popsection
)");

// --- Critical errors -----------------------------------------------------------
//
// DOS calls INT 24h when a disk or device does not answer (a drive not
// ready, a disk taken out, a write-protected one); its handler, COMMAND.COM's,
// asks "Abort, Retry, Fail?". An Abort there would end the program inside
// DOS, with no way to remove a new file half written, and an Ignore would
// let the call pass as if it had worked (a write whose bytes never reached
// the disk, a read of bytes that are not the file's). So the program's
// handler asks the same question through the handler it replaced, and
// turns every answer but Retry into Fail: the call then fails with error
// 53h, and the program ends as for any other failure, with its message and
// its clean-up.

// The handler that was in place: offset, segment.
extern "C" uint16_t previous_critical_handler[2];
uint16_t previous_critical_handler[2];

extern "C" char critical_error[];
asm(R"(
    .pushsection .text.critical_error, "ax", @progbits
    .globl critical_error
critical_error:
    pushfw
    lcallw *%cs:previous_critical_handler
    cmpb $1, %al
    je 1f
    movb $3, %al
1:  iretw
    .popsection
)");

namespace {

// Puts `handler` in place for the interrupt `vector` (25h), and keeps the
// one it replaces (35h, into ES:BX) in `previous`: offset, segment.
void catch_interrupt(uint8_t vector, uint16_t (&previous)[2], const char* handler)
{
    asm volatile(R"(
        pushw %%es
        movb %%cl, %%al
        movb $0x35, %%ah
        int $0x21
        movw %%bx, (%%di)
        movw %%es, 2(%%di)
        popw %%es
        movb $0x25, %%ah
        movb %%cl, %%al
        int $0x21
    )"
                 :
                 : "c"(vector), "D"(previous), "d"(offset_of(handler))
                 : "ax", "bx", "memory");
}

// Puts the break key's and the critical errors' handlers in place.
void catch_break_key()
{
    catch_interrupt(0x23, previous_break_handler, break_key);
    catch_interrupt(0x24, previous_critical_handler, critical_error);
}

// --- The new file's name ------------------------------------------------------

// The new file is made under the first of PELKORA.$00 to PELKORA.$99 that
// nothing stands under, and renamed PELKORA.$OK once it is whole and on the
// disk, just before the old file is deleted: that name means "complete",
// and is never given to anything else. A "$" in the extension keeps the
// names apart from a user's own (PELKORA.001 may well be someone's copy),
// so that a file under one of them that is empty or starts with the
// signature is surely this program's. DOS's own temporary files (5Ah) are
// no use here: some systems that run DOS programs make them with a plain
// create, which cuts a file already standing under the name they pick, and
// pick the same names again at each start (DOSBox does both).
char temporary_name[] = "PELKORA.$00";
constexpr size_t FIRST_DIGIT = 9;
constexpr char COMPLETE_NAME[] = "PELKORA.$OK";
constexpr char OWN_NAMES[] = "PELKORA.$??";

// Makes `name` the name that the core holds for the new file, where the
// file is now.
[[gnu::noinline]] void set_temporary_name(const char* name)
{
    __builtin_memcpy(temporary_name, name, sizeof temporary_name);
}

// Counts the name on by one; false after the last.
bool next_temporary_name()
{
    for (size_t at = sizeof temporary_name - 2; at >= FIRST_DIGIT; --at) {
        if (++temporary_name[at] <= '9') {
            return true;
        }
        temporary_name[at] = '0';
    }
    return false;
}

// Writes out every buffer DOS and a disk cache hold (0Dh).
[[gnu::noinline]] void flush_disk_buffers()
{
    dos_call r{.ax = 0x0D00};
    call_dos(r);
}

// Renames `from` to `to` (56h), which fails where anything stands under
// `to`. Returns 0 or the DOS error code.
[[gnu::noinline]] int rename_file(const char* from, const char* to)
{
    dos_call r{.ax = 0x5600, .dx = offset_of(from)};
    return call_dos(r, 0, offset_of(to)) ? 0 : r.ax;
}

// Deletes `name` (41h). Returns 0 or the DOS error code.
[[gnu::noinline]] int delete_file(const char* name)
{
    dos_call r{.ax = 0x4100, .dx = offset_of(name)};
    return call_dos(r) ? 0 : r.ax;
}

// Whether the file `name` is surely this program's: empty, or starting with
// the signature. Returns the bytes read of it then (0, or the signature's
// length), else -1, also for a file that cannot be read.
[[gnu::noinline]] int own_file(const char* name)
{
    static char head[sizeof SIGNATURE - 1];
    dos_call file{.ax = 0x3D00, .dx = offset_of(name)};
    if (!call_dos(file)) {
        return -1;
    }
    dos_call got{.ax = 0x3F00, .bx = file.ax, .cx = sizeof head, .dx = offset_of(head)};
    const bool read = call_dos(got);
    dos_call shut{.ax = 0x3E00, .bx = file.ax};
    call_dos(shut);
    const bool own = read && (got.ax == 0 || (got.ax == sizeof head &&
                                              __builtin_memcmp(head, SIGNATURE, sizeof head) == 0));
    return own ? got.ax : -1;
}

// Printed when a run finds that a run before it was cut short (a power cut,
// a reset) between the old file's delete and the new file's rename, or just
// before the delete, and puts the new file in its place.
constexpr char MSG_FINISHED[] = "\nPELKORA.PL9 is the new address book of a run cut short\n";

// Clears what a run cut short left in the current folder: its temporary
// files that are empty or start with the signature are deleted, and a
// PELKORA.$OK that starts with it takes PELKORA.PL9's place, as that run
// would have done (it was asked, and the file is whole). Returns true when
// it did so. Anything else under those names is left as it is.
bool finish_cut_short_run()
{
    // The search's state lives in the DTA, which is moved out of the PSP's
    // command tail (taken before, all the same).
    static char found[43];
    dos_call dta{.ax = 0x1A00, .dx = offset_of(found)};
    call_dos(dta);
    const char* const name = found + 0x1E;
    bool finished = false;
    dos_call search{.ax = 0x4E00, .cx = ATTRIBUTES_KEPT, .dx = offset_of(OWN_NAMES)};
    for (bool more = call_dos(search); more; more = call_dos(search)) {
        search = {.ax = 0x4F00};
        const int start = own_file(name);
        if (start > 0 && same_text(name, COMPLETE_NAME)) {
            delete_file(OUTPUT_NAME);
            flush_disk_buffers();
            finished = rename_file(COMPLETE_NAME, OUTPUT_NAME) == 0;
        } else if (start >= 0) {
            delete_file(name);
        }
    }
    flush_disk_buffers();
    return finished;
}

// The DOS version, major in the high byte: 0x031E for 3.30.
uint16_t dos_version()
{
    dos_call r{.ax = 0x3000};
    call_dos(r);
    return static_cast<uint16_t>(r.ax << 8 | r.ax >> 8);
}

// This program's own result for two open files that may be one device.
constexpr int DOS_DEVICES_ALIKE = 0x101;

// Whether the open files `one` and `other` may be one, as far as DOS shows
// them: it tells nothing of a handle but whether it is a device (4400h),
// and for a file its drive, the time of its last write (5700h) and its size
// (the end's offset, 4202h between 4201h and 4200h, which put the position
// back). Returns DOS_FILES_ALIKE for files on one drive with the same size
// and time, DOS_DEVICES_ALIKE for one device (but NUL, which never gives a
// byte), 0 for files or devices that differ, or the DOS error code of a
// look that failed. What may differ between two handles of one file or
// device (HANDLE_STATE) is left out.
[[gnu::noinline]] int compare(uint16_t one, uint16_t other)
{
    // Each look: the device information, then the time and the date, then
    // the size's low and high word, or zeros for a device.
    static uint16_t looks[2][5];
    int result;
    asm volatile(
        R"(
        movw $%c[looks], %%di
        calll 2f
        jc 9f
        movw %%si, %%bx
        calll 2f
        jc 9f
        movw $%c[looks], %%si
        movw $%c[looks] + 10, %%di
        movw $5, %%cx
        repe cmpsw
        movw $0, %%ax
        jne 9f
        movw $%c[files], %%ax
        testb $0x80, %c[looks]
        jz 9f
        testb $%c[nul], %c[looks]
        movw $0, %%ax
        jnz 9f
        movw $%c[devices], %%ax
        jmp 9f

        // Looks at the file BX into the five words at DI, and moves DI past
        // them; on failure, carry set and the error code in AX.
    2:  movw $0x4400, %%ax
        int $0x21
        jc 8f
        andw $%c[state], %%dx
        xchgw %%ax, %%dx
        stosw
        xorw %%cx, %%cx
        xorw %%dx, %%dx
        testb $0x80, %%al
        jnz 3f
        movw $0x5700, %%ax
        int $0x21
        jc 8f
    3:  xchgw %%ax, %%cx
        stosw
        xchgw %%ax, %%dx
        stosw
        xorw %%ax, %%ax
        xorw %%dx, %%dx
        testb $0x80, -6(%%di)
        jnz 4f
        movw $0x4201, %%ax
        xorw %%cx, %%cx
        int $0x21
        jc 8f
        pushw %%dx
        pushw %%ax
        movw $0x4202, %%ax
        xorw %%cx, %%cx
        xorw %%dx, %%dx
        int $0x21
        movw %%ax, (%%di)
        movw %%dx, 2(%%di)
        popw %%dx
        popw %%cx
        jc 8f
        movw $0x4200, %%ax
        int $0x21
        jc 8f
        movw (%%di), %%ax
        movw 2(%%di), %%dx
    4:  stosw
        xchgw %%ax, %%dx
        stosw
        clc
    8:  retl
    9:
    )"
        : "=a"(result), "+S"(other), "+b"(one)
        : [looks] "i"(looks), [files] "i"(DOS_FILES_ALIKE), [devices] "i"(DOS_DEVICES_ALIKE),
          [nul] "i"(DEVICE_IS_NUL), [state] "i"(~HANDLE_STATE & 0xFFFF)
        : "cx", "dx", "di", "memory", "cc");
    return result;
}

// Writes a console message to `handle`, each line feed as CR LF.
void write_lines(uint16_t handle, const char* text, size_t size)
{
    char line[96];
    size_t used = 0;
    for (size_t i = 0; i < size; ++i) {
        if (used + 2 > sizeof line) {
            write_handle(handle, line, used);
            used = 0;
        }
        if (text[i] == '\n') {
            line[used++] = '\r';
        }
        line[used++] = text[i];
    }
    if (used > 0) {
        write_handle(handle, line, used);
    }
}

// The calls that both programs make: files read, written and closed, the
// console, and the error texts.
class dos_files : public platform {
  public:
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
        if (file == STANDARD_OUTPUT) {
            restore_standard_output();
        }
        dos_call r{.ax = 0x3E00, .bx = static_cast<uint16_t>(file)};
        const bool closed = call_dos(r);
        // Cleared only now: a break key at the close itself still finds
        // the file open, and closes it before it deletes it.
        if (file == on_break.handle) {
            on_break.handle = 0;
        }
        return closed ? 0 : r.ax;
    }

    void write_console(const char* text, size_t size) override
    {
        write_lines(STANDARD_OUTPUT, text, size);
    }

    void write_error_console(const char* text, size_t size) override
    {
        write_lines(STANDARD_ERROR, text, size);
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
            case DOS_FILE_EXISTS:
                return "File exists";
            case DOS_CRITICAL_FAIL:
                return "Input/output error";
            default:
                return "Unknown error";
        }
    }

  protected:
    constexpr dos_files() = default;

    // Opens the file at `path` for reading: 3D00h.
    static open_result open_file(const char* path)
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
        return {r.ax, 0};
    }
};

// MORVATEL.COM's platform: a text address book converted into PELKORA.PL9,
// which it replaces after asking. Its product is no standard output: that
// call fails.
class dos_converter final : public dos_files {
  public:
    constexpr dos_converter() = default;

    open_result open_read(const char* path) override
    {
        const open_result input = open_file(path);
        if (input.error == 0) {
            remember(input.file, path);
        }
        return input;
    }

    int close(file_id file) override
    {
        if (opened_file* known = find(file)) {
            known->handle = 0;
        }
        return dos_files::close(file);
    }

    replacement create_beside(const char* name) override
    {
        // DOS refuses to write a read-only file or a directory; some systems
        // that run DOS programs would let it, so this program refuses first.
        uint16_t attributes = 0;
        int error;
        const bool found = read_attributes(name, &attributes, &error);
        if (found && (attributes & (ATTRIBUTE_READ_ONLY | ATTRIBUTE_DIRECTORY)) != 0) {
            return {-1, nullptr, DOS_ACCESS_DENIED};
        }
        // What stands under the name is opened for writing, and not
        // written: so it is refused as the write would be (a file that is
        // shared, too few handles, ...), and a device shows as one. A
        // device is written into directly.
        dos_call probe{.ax = 0x3D01, .dx = offset_of(name)};
        if (call_dos(probe)) {
            dos_call info{.ax = 0x4400, .bx = probe.ax};
            if (call_dos(info) && (info.dx & DEVICE_IS_CHARACTER) != 0) {
                return {probe.ax, nullptr, 0};
            }
            dos_call shut{.ax = 0x3E00, .bx = probe.ax};
            call_dos(shut);
        } else if (probe.ax != DOS_FILE_NOT_FOUND) {
            return {-1, nullptr, probe.ax};
        }

        // 5Bh creates only where nothing stands, with the old file's hidden
        // and system attributes: DOSBox cannot set them afterwards (4301h).
        do {
            dos_call made{.ax = 0x5B00,
                          .cx = static_cast<uint16_t>(attributes & ATTRIBUTES_KEPT),
                          .dx = offset_of(temporary_name)};
            if (call_dos(made)) {
                on_break.handle = made.ax;
                on_break.temporary = temporary_name;
                return {made.ax, temporary_name, 0};
            }
            if (made.ax != DOS_FILE_EXISTS) {
                return {-1, nullptr, made.ax};
            }
        } while (next_temporary_name());
        return {-1, nullptr, DOS_FILE_EXISTS};
    }

    int commit(file_id file) override
    {
        // 68h came with DOS 3.30. Before it, the close that follows does
        // the same: DOS writes a file's buffers and its directory entry
        // when a file that was written is closed.
        if (dos_version() >= 0x031E) {
            dos_call r{.ax = 0x6800, .bx = static_cast<uint16_t>(file)};
            if (!call_dos(r)) {
                return r.ax;
            }
        }
        // 68h leaves a disk cache's buffers alone; a disk reset writes
        // those too.
        flush_disk_buffers();
        return 0;
    }

    replace_result replace(const char* temporary, const char* name, bool may_replace) override
    {
        on_break.holding = true;
        replace_result result{0, false};
        if (!may_replace) {
            // Nothing stood there: a rename, which DOS refuses where
            // anything stands now.
            result.error = rename_file(temporary, name);
            result.occupied = result.error != 0 && exists(name);
        } else if ((result.error = rename_file(temporary, COMPLETE_NAME)) == 0) {
            // DOS cannot rename over a file: the old one is deleted first,
            // once the new one's name says that it is whole, so that a run
            // cut short between the two leaves that name for the next run
            // to finish with (finish_cut_short_run).
            flush_disk_buffers();
            if (const int gone = delete_file(name); gone != 0 && gone != DOS_FILE_NOT_FOUND) {
                // The old file stays, and the new one goes back to its
                // temporary name, for the core to remove.
                result.error = gone;
                if (rename_file(COMPLETE_NAME, temporary) != 0) {
                    set_temporary_name(COMPLETE_NAME);
                }
            } else {
                flush_disk_buffers();
                if (const int moved = rename_file(COMPLETE_NAME, name); moved != 0) {
                    // The new file stays under its complete name, in sight:
                    // without the hidden attribute it may have taken over.
                    result = {moved, true};
                    set_temporary_name(COMPLETE_NAME);
                    dos_call plain{.ax = 0x4301, .cx = 0, .dx = offset_of(COMPLETE_NAME)};
                    call_dos(plain);
                }
            }
        }
        flush_disk_buffers();
        if (result.error == 0 || result.kept_temporary) {
            on_break.temporary = nullptr;
        }
        on_break.holding = false;
        return result;
    }

    int remove(const char* temporary) override
    {
        dos_call r{.ax = 0x4100, .dx = offset_of(temporary)};
        const bool removed = call_dos(r);
        on_break.temporary = nullptr;
        return removed ? 0 : r.ax;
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

    int read_key(file_id input) override
    {
        int key = KEY_END_OF_INPUT;
        dos_call info{.ax = 0x4400, .bx = STANDARD_INPUT};
        const uint16_t wanted = DEVICE_IS_CHARACTER | DEVICE_IS_CONSOLE_INPUT;
        const bool known = call_dos(info);
        if (known && (info.dx & wanted) == wanted) {
            key = read_console_character();
            if (key == 0) {
                // An extended key (cursor, function keys) comes as a zero,
                // then its scan code: one key, with no character code.
                read_console_character();
            }
        } else if (known && compare(STANDARD_INPUT, static_cast<uint16_t>(input)) != 0) {
            // Standard input is, or may be, the address book itself
            // (MORVATEL BOOK.TXT <BOOK.TXT): the answer is not taken from
            // it, but from the keyboard.
            key = read_keyboard();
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

    open_result open_standard_output() override { return {-1, DOS_INVALID_FUNCTION}; }
};

// PL9TEXT.COM's platform: PELKORA.PL9 read and written to standard output
// as text. It creates, replaces and asks nothing: those calls fail.
class dos_text_export final : public dos_files {
  public:
    constexpr dos_text_export() = default;

    open_result open_read(const char* path) override { return open_file(path); }

    const char* error_text(int error) override
    {
        // Only this program compares its files and tells of it.
        if (error == DOS_FILES_ALIKE) {
            return "Both are files of the same size and time";
        }
        return dos_files::error_text(error);
    }

    same_result is_same_open_file(file_id one, file_id other) override
    {
        // A device is no file of its own. Two files are told apart where
        // their drives, sizes or times differ: one file shows the same
        // through both handles until it is written, and nothing has been
        // written yet. Alike, they may be one file (standard output
        // appending to the file being read): that cannot be told.
        const int seen = compare(static_cast<uint16_t>(one), static_cast<uint16_t>(other));
        return {false, seen == DOS_DEVICES_ALIKE ? 0 : seen};
    }

    open_result open_standard_output() override
    {
        // A file takes the bytes as they are; a character device (the
        // console) is put into raw mode, in which DOS neither expands tabs
        // nor stops at Ctrl-Z. Its mode goes back at the close, or when a
        // break key ends the program.
        dos_call info{.ax = 0x4400, .bx = STANDARD_OUTPUT};
        if (!call_dos(info)) {
            return {-1, info.ax};
        }
        if ((info.dx & (DEVICE_IS_CHARACTER | DEVICE_IS_RAW)) == DEVICE_IS_CHARACTER) {
            const auto mode = static_cast<uint8_t>(info.dx);
            dos_call raw{.ax = 0x4401, .bx = STANDARD_OUTPUT, .dx = uint16_t(mode | DEVICE_IS_RAW)};
            if (!call_dos(raw)) {
                return {-1, raw.ax};
            }
            on_break.output_mode = mode;
        }
        return {STANDARD_OUTPUT, 0};
    }

    replacement create_beside(const char*) override { return {-1, nullptr, DOS_INVALID_FUNCTION}; }
    int commit(file_id) override { return DOS_INVALID_FUNCTION; }
    replace_result replace(const char*, const char*, bool) override
    {
        return {DOS_INVALID_FUNCTION, false};
    }
    int remove(const char*) override { return DOS_INVALID_FUNCTION; }
    bool exists(const char*) override { return true; }
    same_result is_same_file(const char*, file_id, const char*) override
    {
        return {false, DOS_INVALID_FUNCTION};
    }
    int read_key(file_id) override { return KEY_END_OF_INPUT; }
};

constinit dos_converter the_converter;
constinit dos_text_export the_text_export;

}  // namespace

platform& open_dos_platform()
{
    catch_break_key();
    if (finish_cut_short_run()) {
        write_lines(STANDARD_OUTPUT, MSG_FINISHED, sizeof MSG_FINISHED - 1);
    }
    return the_converter;
}

platform& open_dos_text_platform()
{
    catch_break_key();
    return the_text_export;
}

}  // namespace morvatel
