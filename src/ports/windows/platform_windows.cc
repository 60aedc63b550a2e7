// The platform for Windows, on the Win32 API alone: files are handles in a
// small table of the port's own, names go to the system as UTF-16, messages
// go to a console as UTF-16 and elsewhere as UTF-8, both with CR LF line
// ends, and the key comes from the console's input events. Error numbers
// are Win32 error codes. A new PELKORA.PL9 is written under a temporary
// name beside the old one and renamed over it in one step.

#include "platform_windows.h"

#include <windows.h>

#include "core/writer.h"
#include "utf.h"

namespace morvatel {

namespace {

// The longest name the wide file calls take, with its terminating zero.
constexpr size_t NAME_UNITS = 32768;

// The core has two files open at most.
constexpr int FILE_SLOTS = 8;

// The most bytes one ReadFile or WriteFile call is asked to move.
constexpr size_t MOST_PER_CALL = 1 << 30;

// Units of console text gathered before they are written.
constexpr size_t CONSOLE_CHUNK = 256;

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The system's error of the call that just failed; never 0, even from a
// call that failed without saying why.
int last_error()
{
    const DWORD error = GetLastError();
    return error != 0 ? static_cast<int>(error) : ERROR_GEN_FAILURE;
}

// True for the errors of a name under which nothing stands, which therefore
// is no file at all.
bool leads_nowhere(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

size_t unit_count(const wchar_t* text)
{
    size_t count = 0;
    while (text[count] != L'\0') {
        ++count;
    }
    return count;
}

// A UTF-8 name as the wide file calls take it, in one buffer for the one
// name that a call needs at a time; null when it is too long for them.
wchar_t name_units[NAME_UNITS];

const wchar_t* wide_name(const char* name)
{
    size_t size = 0;
    while (name[size] != '\0') {
        ++size;
    }
    const utf8_decoded done = utf8_to_utf16(name, size, name_units, NAME_UNITS - 1, true);
    if (done.read != size) {
        return nullptr;
    }
    name_units[done.written] = L'\0';
    return name_units;
}

HANDLE open_files[FILE_SLOTS];  // null: a free slot

bool is_open_file(file_id file)
{
    return file >= 0 && file < FILE_SLOTS && open_files[file] != nullptr;
}

HANDLE handle_of(file_id file)
{
    return is_open_file(file) ? open_files[file] : INVALID_HANDLE_VALUE;
}

// A free slot of the table, or -1.
int free_slot()
{
    for (int slot = 0; slot < FILE_SLOTS; ++slot) {
        if (open_files[slot] == nullptr) {
            return slot;
        }
    }
    return -1;
}

// Opens `name` (null: too long) with the access, the disposition and the
// attributes and flags given, into a free slot; every kind of sharing is
// allowed, as on the other systems, so that a second open of the same file
// reaches the checks that tell it is one, and so that the console's signal
// can remove a temporary file while it is open.
open_result open_file(const wchar_t* name, DWORD access, DWORD disposition, DWORD flags)
{
    const int slot = free_slot();
    if (slot < 0) {
        return {-1, ERROR_TOO_MANY_OPEN_FILES};
    }
    if (name == nullptr) {
        return {-1, ERROR_FILENAME_EXCED_RANGE};
    }
    const HANDLE handle =
        CreateFileW(name, access, SHARE_ALL, nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return {-1, last_error()};
    }
    open_files[slot] = handle;
    return {slot, 0};
}

// FileIdInfo, which the headers for Windows 7 leave out: on Windows 8 and
// later (and wine) GetFileInformationByHandleEx gives a file's identifier
// with it; on Windows 7 it fails.
constexpr auto FILE_ID_INFO_CLASS = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
struct file_id_info {
    ULONGLONG volume_serial_number;
    BYTE file_id[16];
};

// Whether two open files are one by their identifiers alone, for handles
// whose volume the system cannot name: under wine, a standard handle that
// a Unix shell redirected into a file. Different identifiers are different
// files; the same identifier is taken to be the same file (on another
// volume it could be another, and the input is then refused all the same,
// which loses nothing). Returns the error of the call that failed first.
same_result same_file_id(HANDLE one, HANDLE other, int error)
{
    file_id_info first;
    file_id_info second;
    if (!GetFileInformationByHandleEx(one, FILE_ID_INFO_CLASS, &first, sizeof first) ||
        !GetFileInformationByHandleEx(other, FILE_ID_INFO_CLASS, &second, sizeof second)) {
        return {false, error};
    }
    for (size_t i = 0; i < sizeof first.file_id; ++i) {
        if (first.file_id[i] != second.file_id[i]) {
            return {false, 0};
        }
    }
    return {true, 0};
}

// Whether two open handles are one file: the same volume and the same file
// index on it. Things of different kinds (a file on a disk, a device, a
// pipe) are never one; two of a kind that the system cannot identify cannot
// be told apart.
same_result same_object(HANDLE one, HANDLE other)
{
    SetLastError(0);
    const DWORD one_type = GetFileType(one);
    if (one_type == FILE_TYPE_UNKNOWN && GetLastError() != 0) {
        return {false, last_error()};
    }
    const DWORD other_type = GetFileType(other);
    if (other_type == FILE_TYPE_UNKNOWN && GetLastError() != 0) {
        return {false, last_error()};
    }
    if (one_type != other_type) {
        return {false, 0};
    }
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;
    if (!GetFileInformationByHandle(one, &first) || !GetFileInformationByHandle(other, &second)) {
        return one_type == FILE_TYPE_DISK ? same_file_id(one, other, last_error())
                                          : same_result{false, last_error()};
    }
    return {first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
                first.nFileIndexHigh == second.nFileIndexHigh &&
                first.nFileIndexLow == second.nFileIndexLow,
            0};
}

// --- The new file beside the old one ---------------------------------------

// The old file's attributes that the new one gets. The archive bit it gets
// anyway, as a changed file should; read-only it cannot have had.
constexpr DWORD KEPT_ATTRIBUTES =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A full path: where a name leads to, and the temporary file's, which is
// the same folder and a name of 16 units.
wchar_t place_units[NAME_UNITS];
constexpr size_t TEMPORARY_NAME_UNITS = 16;

// Puts in place_units the full path of the file that `name` leads to,
// through links; for a name under which nothing stands, the full path of
// the name itself. Returns 0 or the error number.
int locate(const wchar_t* name)
{
    const HANDLE named = CreateFileW(name, FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    DWORD length = 0;
    if (named != INVALID_HANDLE_VALUE) {
        length = GetFinalPathNameByHandleW(named, place_units, NAME_UNITS,
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        const int error = length == 0 ? last_error() : 0;
        CloseHandle(named);
        if (error != 0) {
            return error;
        }
    } else if (leads_nowhere(GetLastError())) {
        length = GetFullPathNameW(name, NAME_UNITS, place_units, nullptr);
        if (length == 0) {
            return last_error();
        }
    } else {
        return last_error();
    }
    return length < NAME_UNITS - TEMPORARY_NAME_UNITS ? 0 : ERROR_FILENAME_EXCED_RANGE;
}

// The file that create_beside made, from then until replace or remove: its
// full path as the wide calls take it, and in UTF-8 as a message shows it,
// without the "\\?\" that lifts the length limit.
wchar_t temporary_units[NAME_UNITS];
char temporary_bytes[NAME_UNITS * UTF8_PER_UNIT];

void show_temporary()
{
    const wchar_t* from = temporary_units;
    size_t size = 0;
    if (from[0] == L'\\' && from[1] == L'\\' && from[2] == L'?' && from[3] == L'\\') {
        from += 4;
        // \\?\UNC\server\share is \\server\share.
        if (from[0] == L'U' && from[1] == L'N' && from[2] == L'C' && from[3] == L'\\') {
            from += 3;
            temporary_bytes[size++] = '\\';
        }
    }
    size += utf16_to_utf8(from, unit_count(from), temporary_bytes + size);
    temporary_bytes[size] = '\0';
}

// The length of the folder part of the path in place_units, its last
// backslash included.
size_t folder_units()
{
    size_t folder = unit_count(place_units);
    while (folder > 0 && place_units[folder - 1] != L'\\') {
        --folder;
    }
    return folder;
}

// Puts in temporary_units the folder of the path in place_units, then
// `name`.
void in_folder(const wchar_t* name)
{
    const size_t folder = folder_units();
    for (size_t i = 0; i < folder; ++i) {
        temporary_units[i] = place_units[i];
    }
    wchar_t* at = temporary_units + folder;
    while (*name != L'\0') {
        *at++ = *name++;
    }
    *at = L'\0';
}

// The temporary name with the number `number`: ~PL9XXXXXXXX.TMP, XXXXXXXX
// the number in hex, so many that no one can take them all.
constexpr wchar_t TEMPORARY_PREFIX[] = L"~PL9";
constexpr wchar_t TEMPORARY_SUFFIX[] = L".TMP";
constexpr int TEMPORARY_DIGITS = 8;

void name_temporary(unsigned number)
{
    wchar_t name[TEMPORARY_NAME_UNITS + 1];
    wchar_t* at = name;
    for (const wchar_t* from = TEMPORARY_PREFIX; *from != L'\0'; ++from) {
        *at++ = *from;
    }
    for (int shift = 4 * (TEMPORARY_DIGITS - 1); shift >= 0; shift -= 4) {
        *at++ = L"0123456789ABCDEF"[(number >> shift) & 0xF];
    }
    for (const wchar_t* from = TEMPORARY_SUFFIX; *from != L'\0'; ++from) {
        *at++ = *from;
    }
    *at = L'\0';
    in_folder(name);
}

// Whether two paths are spelled the same, unit for unit.
bool same_units(const wchar_t* one, const wchar_t* other)
{
    while (*one != L'\0' && *one == *other) {
        ++one;
        ++other;
    }
    return *one == *other;
}

// Whether `name` is a temporary name of this program: ~PL9, then 8 hex
// digits (or 4, as earlier versions named them), then .TMP.
bool is_temporary_name(const wchar_t* name)
{
    const size_t count = unit_count(name);
    if (count != TEMPORARY_NAME_UNITS && count != TEMPORARY_NAME_UNITS - 4) {
        return false;
    }
    for (size_t i = 0; i < 4; ++i) {
        if (name[i] != TEMPORARY_PREFIX[i] || name[count - 4 + i] != TEMPORARY_SUFFIX[i]) {
            return false;
        }
    }
    for (size_t i = 4; i < count - 4; ++i) {
        const wchar_t unit = name[i];
        if (!((unit >= L'0' && unit <= L'9') || (unit >= L'A' && unit <= L'F'))) {
            return false;
        }
    }
    return true;
}

// Marks the open file for deletion, which happens once its last handle is
// closed; it goes by the handle, whatever its name has become.
bool delete_on_close(HANDLE file)
{
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// Deletes what a power cut or a killed process left in the folder of the
// path in place_units: a file under a temporary name of this program that
// no one has open (a run that is writing one holds it open), a plain file
// with one name, empty or beginning with the address book file's
// signature. Any other file under such a name is not this program's, and
// stays.
void clear_left_temporaries()
{
    static wchar_t opened[NAME_UNITS];
    in_folder(L"~PL9*.TMP");
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(temporary_units, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
                0 ||
            !is_temporary_name(found.cFileName)) {
            continue;
        }
        in_folder(found.cFileName);
        // Shared with no one: a file that another handle holds is not
        // opened; a link is opened as itself.
        const HANDLE file = CreateFileW(temporary_units, GENERIC_READ | DELETE, 0, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            continue;
        }
        // What was opened is the name itself: where the system follows a
        // link all the same (wine), the path it opened is another.
        BY_HANDLE_FILE_INFORMATION info;
        char start[SIGNATURE_SIZE];
        DWORD got = 0;
        const DWORD length = GetFinalPathNameByHandleW(file, opened, NAME_UNITS,
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length > 0 && length < NAME_UNITS && same_units(opened, temporary_units) &&
            GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
                0 &&
            info.nNumberOfLinks == 1 && ReadFile(file, start, sizeof start, &got, nullptr)) {
            bool own = got == 0 || got == sizeof start;
            for (DWORD i = 0; own && i < got; ++i) {
                own = start[i] == SIGNATURE[i];
            }
            if (own) {
                delete_on_close(file);
            }
        }
        CloseHandle(file);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// From create_beside until replace or remove, a second handle on the new
// file (the guard) keeps it open, so that no other run takes it for one
// left behind, and so that a console signal can delete it by the handle.
// The lock keeps the signal's handler, which runs in a thread of its own,
// out of the steps that make, rename and remove the file.
CRITICAL_SECTION temporary_lock;
HANDLE temporary_guard = INVALID_HANDLE_VALUE;
// True once a console signal has deleted the new file.
bool temporary_ended = false;
// True when the new file has the access list of a file it is to replace.
bool temporary_secured = false;

// While the new file is written, Ctrl+C, Ctrl+Break and the console's close
// (or a log-off, a shut-down) delete it; the program then ends as it would
// have without this handler. The file is open, shared for deletion, and
// goes when the process's handles are closed.
BOOL WINAPI remove_temporary_on_signal(DWORD)
{
    EnterCriticalSection(&temporary_lock);
    if (temporary_guard != INVALID_HANDLE_VALUE && !temporary_ended) {
        temporary_ended = delete_on_close(temporary_guard);
    }
    LeaveCriticalSection(&temporary_lock);
    return FALSE;
}

// --- Who may use the file ---------------------------------------------------

// The owner, group and access list of the file that is replaced, as the
// system holds them, in one self-relative descriptor (an access list is
// 64 KiB at most).
alignas(8) BYTE security_bytes[72 * 1024];
constexpr SECURITY_INFORMATION COPIED_SECURITY =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

// Reads the security of the open file `file` into security_bytes. Returns
// 0, the error number, or -1 when the file's volume keeps no access lists
// (FAT): there is nothing to copy then.
int read_security(HANDLE file)
{
    DWORD flags = 0;
    if (GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        (flags & FILE_PERSISTENT_ACLS) == 0) {
        return -1;
    }
    DWORD needed = 0;
    return GetKernelObjectSecurity(file, COPIED_SECURITY, security_bytes, sizeof security_bytes,
                                   &needed)
               ? 0
               : last_error();
}

// Gives the new file `file` the access list read by read_security, as it
// is, with its inherited entries and whether it is protected from its
// folder's (the new file is in the same folder), and the owner and group
// where the system permits it (else the new file keeps its own, the user
// who ran the program). Returns 0 or the error number of the access list.
int take_security(HANDLE file)
{
    if (!SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, security_bytes)) {
        return last_error();
    }
    // The new file was made with a protected list; one that inherits from
    // its folder, as the old one's did, should do so again. Where that
    // cannot be said, the entries are the old file's all the same.
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(security_bytes, &control, &revision) &&
        (control & SE_DACL_PROTECTED) == 0) {
        SetKernelObjectSecurity(file,
                                DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                                security_bytes);
    }
    SetKernelObjectSecurity(file, OWNER_SECURITY_INFORMATION, security_bytes);
    SetKernelObjectSecurity(file, GROUP_SECURITY_INFORMATION, security_bytes);
    return 0;
}

// The new file's own handle, from make_temporary until the platform's table
// takes it.
HANDLE made_file = INVALID_HANDLE_VALUE;

// Creates the new file exclusively under a temporary name that nothing
// stands under, in the folder of the path in place_units, with the
// attributes and the security given, open for writing in made_file and
// held by temporary_guard. Names that stand already, files or folders,
// made by anyone, are passed over; a name is tried from a number of this
// process's own. Returns 0 or the error number.
int make_temporary(DWORD attributes, SECURITY_ATTRIBUTES* security)
{
    const unsigned first =
        static_cast<unsigned>(GetCurrentProcessId() * 2654435761u + GetTickCount());
    // Names that Windows refuses without saying whether they stand (a file
    // being deleted): only so many in a row.
    unsigned unclear = 0;
    for (unsigned tried = 0; tried != 0xFFFFFFFFu; ++tried) {
        name_temporary(first + tried);
        EnterCriticalSection(&temporary_lock);
        made_file = CreateFileW(temporary_units, GENERIC_WRITE | DELETE | WRITE_DAC | WRITE_OWNER,
                                SHARE_ALL, security, CREATE_NEW, attributes, nullptr);
        int error = made_file == INVALID_HANDLE_VALUE ? last_error() : 0;
        if (error == 0) {
            const HANDLE process = GetCurrentProcess();
            if (DuplicateHandle(process, made_file, process, &temporary_guard, 0, FALSE,
                                DUPLICATE_SAME_ACCESS)) {
                temporary_ended = false;
            } else {
                error = last_error();
                delete_on_close(made_file);
                CloseHandle(made_file);
                made_file = INVALID_HANDLE_VALUE;
                temporary_guard = INVALID_HANDLE_VALUE;
            }
        }
        LeaveCriticalSection(&temporary_lock);
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS &&
            error != ERROR_ACCESS_DENIED) {
            return error;
        }
        // A folder under that name is refused as access denied; so is a
        // folder that takes no new file, where the name leads nowhere.
        if (error == ERROR_ACCESS_DENIED &&
            GetFileAttributesW(temporary_units) == INVALID_FILE_ATTRIBUTES &&
            (leads_nowhere(GetLastError()) || ++unclear > 64)) {
            return ERROR_ACCESS_DENIED;
        }
    }
    return ERROR_FILE_EXISTS;
}

// Deletes the new file by its guard and lets it go: it is gone once the
// guard is closed, the file's own handle being closed already. Returns 0
// or the error number; the file then stays.
int drop_temporary()
{
    EnterCriticalSection(&temporary_lock);
    int error = 0;
    if (temporary_guard == INVALID_HANDLE_VALUE) {
        error = ERROR_INVALID_HANDLE;
    } else {
        if (!temporary_ended && !delete_on_close(temporary_guard)) {
            error = last_error();
        }
        CloseHandle(temporary_guard);
        temporary_guard = INVALID_HANDLE_VALUE;
    }
    LeaveCriticalSection(&temporary_lock);
    SetConsoleCtrlHandler(remove_temporary_on_signal, FALSE);
    return error;
}

// The security and the hidden and system attributes of what stands now at
// place_units, onto the new file, for a replace of a file that came there
// during the run. Returns 0 or the error number.
int take_access_of_place()
{
    const HANDLE there = CreateFileW(place_units, READ_CONTROL | FILE_READ_ATTRIBUTES, SHARE_ALL,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    if (there == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    BY_HANDLE_FILE_INFORMATION info;
    int error = GetFileInformationByHandle(there, &info) ? 0 : last_error();
    if (error == 0) {
        error = read_security(there);
    }
    CloseHandle(there);
    if (error == 0) {
        error = take_security(temporary_guard);
    }
    if (error != 0 && error != -1) {
        return error;
    }
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = (info.dwFileAttributes & KEPT_ATTRIBUTES) | FILE_ATTRIBUTE_ARCHIVE;
    if ((info.dwFileAttributes & KEPT_ATTRIBUTES) != 0 &&
        !SetFileInformationByHandle(temporary_guard, FileBasicInfo, &basic, sizeof basic)) {
        return last_error();
    }
    return 0;
}

// The texts of the C runtime, as the program's other systems print them,
// for the errors that a run meets; any other error has the system's own
// text.
struct error_name {
    DWORD error;
    const char* text;
};

constexpr error_name ERROR_TEXTS[] = {
    {ERROR_FILE_NOT_FOUND, "No such file or directory"},
    {ERROR_PATH_NOT_FOUND, "No such file or directory"},
    {ERROR_INVALID_DRIVE, "No such file or directory"},
    {ERROR_BAD_NETPATH, "No such file or directory"},
    {ERROR_BAD_NET_NAME, "No such file or directory"},
    {ERROR_BAD_PATHNAME, "No such file or directory"},
    {ERROR_FILENAME_EXCED_RANGE, "File name too long"},
    {ERROR_CANT_RESOLVE_FILENAME, "Too many levels of symbolic links"},
    {ERROR_ACCESS_DENIED, "Permission denied"},
    {ERROR_SHARING_VIOLATION, "Permission denied"},
    {ERROR_LOCK_VIOLATION, "Permission denied"},
    {ERROR_WRITE_PROTECT, "Permission denied"},
    {ERROR_NETWORK_ACCESS_DENIED, "Permission denied"},
    {ERROR_DISK_FULL, "No space left on device"},
    {ERROR_HANDLE_DISK_FULL, "No space left on device"},
    {ERROR_TOO_MANY_OPEN_FILES, "Too many open files"},
    {ERROR_NOT_ENOUGH_MEMORY, "Cannot allocate memory"},
    {ERROR_OUTOFMEMORY, "Cannot allocate memory"},
    {ERROR_INVALID_NAME, "Invalid argument"},
    {ERROR_INVALID_PARAMETER, "Invalid argument"},
    {ERROR_INVALID_HANDLE, "Bad file descriptor"},
    {ERROR_DIRECTORY, "Not a directory"},
    {ERROR_BROKEN_PIPE, "Broken pipe"},
    {ERROR_NO_DATA, "Broken pipe"},
    {ERROR_NOT_READY, "Input/output error"},
    {ERROR_CRC, "Input/output error"},
    {ERROR_SECTOR_NOT_FOUND, "Input/output error"},
    {ERROR_WRITE_FAULT, "Input/output error"},
    {ERROR_READ_FAULT, "Input/output error"},
    {ERROR_GEN_FAILURE, "Input/output error"},
};

// Room for the system's text of an error, in UTF-8.
char error_text_bytes[512 * UTF8_PER_UNIT + 1];

// "Unknown error N", as the C library says it.
const char* unknown_error(DWORD error)
{
    static const char prefix[] = "Unknown error ";
    char* at = error_text_bytes;
    for (const char* from = prefix; *from != '\0'; ++from) {
        *at++ = *from;
    }
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + error % 10);
        error /= 10;
    } while (error != 0);
    while (count > 0) {
        *at++ = digits[--count];
    }
    *at = '\0';
    return error_text_bytes;
}

const char* system_error_text(DWORD error)
{
    wchar_t units[512];
    DWORD count = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
        nullptr, error, 0, units, sizeof units / sizeof *units, nullptr);
    // One line, without the closing full stop, as the texts above.
    while (count > 0 && (units[count - 1] == L' ' || units[count - 1] == L'\r' ||
                         units[count - 1] == L'\n' || units[count - 1] == L'.')) {
        --count;
    }
    if (count == 0) {
        return unknown_error(error);
    }
    const size_t size = utf16_to_utf8(units, count, error_text_bytes);
    error_text_bytes[size] = '\0';
    return error_text_bytes;
}

// Writes all `count` units to a console; false when it fails.
bool write_console_units(HANDLE console, const wchar_t* units, size_t count)
{
    while (count > 0) {
        DWORD put = 0;
        if (!WriteConsoleW(console, units, static_cast<DWORD>(count), &put, nullptr) || put == 0) {
            return false;
        }
        units += put;
        count -= put;
    }
    return true;
}

// Writes all `size` bytes to a file, a pipe or a device. One that takes no
// bytes at all is a full disk.
io_result write_all_bytes(HANDLE handle, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const size_t left = size - done;
        DWORD put = 0;
        if (!WriteFile(handle, data + done,
                       static_cast<DWORD>(left < MOST_PER_CALL ? left : MOST_PER_CALL), &put,
                       nullptr)) {
            return {done, last_error()};
        }
        if (put == 0) {
            return {done, ERROR_DISK_FULL};
        }
        done += put;
    }
    return {done, 0};
}

// Hands `count` units of text to `write` in chunks, each line feed as CR LF;
// stops at the first chunk that `write` refuses, and then returns false.
template <typename Unit, typename Write>
bool write_with_line_ends(const Unit* text, size_t count, Write write)
{
    Unit chunk[CONSOLE_CHUNK + 1];
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        if (used >= CONSOLE_CHUNK) {
            if (!write(chunk, used)) {
                return false;
            }
            used = 0;
        }
        if (text[i] == '\n') {
            chunk[used++] = '\r';
        }
        chunk[used++] = text[i];
    }
    return write(chunk, used);
}

// Text for standard output or standard error: at a console as UTF-16,
// elsewhere (a file, a pipe) as its UTF-8 bytes. A text may come in several
// parts, and a UTF-8 sequence that one part cuts off waits for the rest in
// `pending_`.
class console_writer {
  public:
    // Looks at the standard handle `which` (STD_OUTPUT_HANDLE, ...) once.
    void attach(DWORD which)
    {
        handle_ = GetStdHandle(which);
        DWORD mode = 0;
        // A console by its mode: the C runtime's isatty also says yes for
        // NUL and other character devices.
        is_console_ =
            handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode);
    }

    HANDLE handle() const { return handle_; }
    bool is_console() const { return is_console_; }

    // A message, each "\n" as CR LF. Failures are not reported.
    void write_message(const char* text, size_t size)
    {
        if (is_console_) {
            write_text(text, size, true);
        } else {
            write_with_line_ends(text, size, [this](const char* chunk, size_t chunk_size) {
                return write_all_bytes(handle_, chunk, chunk_size).error == 0;
            });
        }
    }

    // Text at the console, each "\n" as CR LF when `line_ends` says so,
    // else as it is (which a console shows as a line end too); false when
    // the console refuses it.
    bool write_text(const char* text, size_t size, bool line_ends)
    {
        const auto put = [this](const wchar_t* units, size_t count) {
            return write_console_units(handle_, units, count);
        };
        bool written = true;
        while (size > 0 && written) {
            // What a part before left, then the next part.
            char joined[sizeof pending_ + CONSOLE_CHUNK];
            size_t used = 0;
            for (; used < pending_size_; ++used) {
                joined[used] = pending_[used];
            }
            const size_t part = size < CONSOLE_CHUNK ? size : CONSOLE_CHUNK;
            for (size_t i = 0; i < part; ++i) {
                joined[used++] = text[i];
            }
            text += part;
            size -= part;
            // A byte gives at most one unit, so all but a cut-off sequence
            // at the end (three bytes at most) is decoded.
            wchar_t units[sizeof joined];
            const utf8_decoded done =
                utf8_to_utf16(joined, used, units, sizeof units / sizeof *units, false);
            written = line_ends ? write_with_line_ends(units, done.written, put)
                                : put(units, done.written);
            pending_size_ = used - done.read;
            for (size_t i = 0; i < pending_size_; ++i) {
                pending_[i] = joined[done.read + i];
            }
        }
        return written;
    }

    // A sequence that the last part cut off, at the end of the text: its
    // bytes as U+FFFD.
    void finish()
    {
        wchar_t units[sizeof pending_];
        const utf8_decoded done =
            utf8_to_utf16(pending_, pending_size_, units, sizeof units / sizeof *units, true);
        write_console_units(handle_, units, done.written);
        pending_size_ = 0;
    }

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    bool is_console_ = false;
    char pending_[4] = {};
    size_t pending_size_ = 0;
};

// The messages on standard output and on standard error, and standard
// output as a file (open_standard_output), whose text at a console goes
// through a writer of its own.
console_writer console;
console_writer error_console;
console_writer standard_text;
file_id standard_output_file = -1;

// The key at the question.

struct key_press {
    int code;           // as read_key returns it
    wchar_t units[2];   // the character to echo, if any
    size_t unit_count;  // 0: nothing to echo
};

constexpr key_press NO_KEY = {KEY_END_OF_INPUT, {}, 0};

// Keys that are held with others rather than pressed alone.
bool is_modifier_key(WORD key)
{
    switch (key) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_LSHIFT:
        case VK_RSHIFT:
        case VK_LCONTROL:
        case VK_RCONTROL:
        case VK_LMENU:
        case VK_RMENU:
        case VK_LWIN:
        case VK_RWIN:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
            return true;
        default:
            return false;
    }
}

// A character's code as read_key returns it: an ASCII character's own, else
// the first byte of its UTF-8 form, as a terminal sends it on the other
// systems; 0 for a key with no character.
int key_code(const wchar_t* units, size_t count)
{
    if (count == 0) {
        return 0;
    }
    char bytes[2 * UTF8_PER_UNIT];
    utf16_to_utf8(units, count, bytes);
    return static_cast<unsigned char>(bytes[0]);
}

bool is_printable(wchar_t unit)
{
    return unit >= 0x20 && unit != 0x7F && !(unit >= 0x80 && unit < 0xA0);
}

// The console input while a key is awaited, for the handler of the
// console's signals during the wait.
HANDLE waiting_input = INVALID_HANDLE_VALUE;
DWORD saved_input_mode = 0;

// Ctrl+C while the key is awaited is that key: where it still comes as a
// signal (a terminal under wine, which sends it as SIGINT), it goes into
// the input as the key it is, and the wait reads it there. On any other
// signal (Ctrl+Break, the window closed, a log-off) the console's mode is
// put back and the process ends as it would have.
BOOL WINAPI handle_console_signal(DWORD signal)
{
    if (signal == CTRL_C_EVENT) {
        INPUT_RECORD key = {};
        key.EventType = KEY_EVENT;
        key.Event.KeyEvent.bKeyDown = TRUE;
        key.Event.KeyEvent.wRepeatCount = 1;
        key.Event.KeyEvent.wVirtualKeyCode = 'C';
        key.Event.KeyEvent.uChar.UnicodeChar = 3;
        key.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
        DWORD written = 0;
        if (WriteConsoleInputW(waiting_input, &key, 1, &written) && written == 1) {
            return TRUE;
        }
    }
    SetConsoleMode(waiting_input, saved_input_mode);
    return FALSE;
}

// Reads the next key pressed at the console: key-down events only, lone
// modifier keys skipped. Ctrl+C is a key (code 3), not a signal: the mode
// leaves out processed input, line input and echo, and terminal sequences
// for the cursor keys, and is put back before this returns.
key_press read_console_key(HANDLE input, DWORD mode)
{
    waiting_input = input;
    saved_input_mode = mode;
    SetConsoleCtrlHandler(handle_console_signal, TRUE);
    SetConsoleMode(input,
                   mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                              ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT));
    key_press key = NO_KEY;
    INPUT_RECORD event;
    DWORD count = 0;
    while (ReadConsoleInputW(input, &event, 1, &count) && count == 1) {
        if (event.EventType != KEY_EVENT || !event.Event.KeyEvent.bKeyDown ||
            is_modifier_key(event.Event.KeyEvent.wVirtualKeyCode)) {
            continue;
        }
        const wchar_t unit = event.Event.KeyEvent.uChar.UnicodeChar;
        key = {0, {unit, 0}, unit == 0 ? 0u : 1u};
        // A character beyond the first 65536 comes as a pair of surrogates,
        // one event each.
        if (is_high_surrogate(unit) && ReadConsoleInputW(input, &event, 1, &count) && count == 1 &&
            event.EventType == KEY_EVENT &&
            is_low_surrogate(event.Event.KeyEvent.uChar.UnicodeChar)) {
            key.units[1] = event.Event.KeyEvent.uChar.UnicodeChar;
            key.unit_count = 2;
        }
        key.code = key_code(key.units, key.unit_count);
        if (!is_printable(unit) || (key.unit_count == 1 && is_high_surrogate(unit))) {
            key.unit_count = 0;
        }
        break;
    }
    SetConsoleMode(input, mode);
    SetConsoleCtrlHandler(handle_console_signal, FALSE);
    waiting_input = INVALID_HANDLE_VALUE;
    return key;
}

// Reads one byte of a redirected standard input; only printable ASCII is
// echoed.
key_press read_input_byte(HANDLE input)
{
    unsigned char byte;
    DWORD got = 0;
    if (!ReadFile(input, &byte, 1, &got, nullptr) || got != 1) {
        return NO_KEY;
    }
    const bool echoed = byte >= 0x20 && byte < 0x7F;
    return {byte, {static_cast<wchar_t>(byte), 0}, echoed ? 1u : 0u};
}

// Echoes at the console the process has, which is the user's screen also
// when standard output goes to a file. Without a console nothing is echoed.
void echo_key(const key_press& key)
{
    if (key.unit_count == 0) {
        return;
    }
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE) {
        return;
    }
    write_console_units(screen, key.units, key.unit_count);
    CloseHandle(screen);
}

class windows_platform final : public platform {
  public:
    open_result open_read(const char* path) override
    {
        const open_result opened = open_file(wide_name(path), GENERIC_READ, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
        if (opened.error != 0) {
            return opened;
        }
        // A folder opens only when asked for as one, so this is a file or
        // a device; a folder all the same is refused as the system refuses
        // it.
        BY_HANDLE_FILE_INFORMATION info;
        if (GetFileType(handle_of(opened.file)) == FILE_TYPE_DISK &&
            GetFileInformationByHandle(handle_of(opened.file), &info) &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            close(opened.file);
            return {-1, ERROR_ACCESS_DENIED};
        }
        return opened;
    }

    // The new file goes beside the file it replaces and takes its place by
    // MoveFileExW, one rename, rather than by ReplaceFileW: ReplaceFileW
    // takes several steps, and one that fails halfway can leave the old
    // file gone and the new one under its temporary name; it does not write
    // through, and it needs an old file to replace. What ReplaceFileW would
    // carry over that counts here, the hidden and system attributes and the
    // access list, the new file gets when it is created.
    replacement create_beside(const char* name) override
    {
        const int slot = free_slot();
        if (slot < 0) {
            return {-1, nullptr, ERROR_TOO_MANY_OPEN_FILES};
        }
        const wchar_t* wide = wide_name(name);
        if (wide == nullptr) {
            return {-1, nullptr, ERROR_FILENAME_EXCED_RANGE};
        }
        // Whether the old file may be written, the system tells by an open
        // for writing that writes nothing: a read-only file, a folder, a
        // file that another program holds are refused with its own error,
        // before anything is created. A device is written into directly.
        DWORD attributes = FILE_ATTRIBUTE_NORMAL;
        bool secured = false;
        const HANDLE old = CreateFileW(wide, GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (old == INVALID_HANDLE_VALUE) {
            if (!leads_nowhere(GetLastError())) {
                return {-1, nullptr, last_error()};
            }
        } else {
            if (GetFileType(old) != FILE_TYPE_DISK) {
                open_files[slot] = old;
                return {slot, nullptr, 0};
            }
            BY_HANDLE_FILE_INFORMATION info;
            int error = GetFileInformationByHandle(old, &info) ? 0 : last_error();
            // Who may use the old file, which the new one is to keep (the
            // open for writing may read it).
            if (error == 0) {
                error = read_security(old);
                secured = error == 0;
                error = error == -1 ? 0 : error;
            }
            CloseHandle(old);
            if (error != 0) {
                return {-1, nullptr, error};
            }
            if ((info.dwFileAttributes & KEPT_ATTRIBUTES) != 0) {
                attributes = info.dwFileAttributes & KEPT_ATTRIBUTES;
            }
        }
        if (const int error = locate(wide); error != 0) {
            return {-1, nullptr, error};
        }
        clear_left_temporaries();
        // Until it has the old file's access list, the new file has one
        // that lets no one else open it, so that no one holds it open with
        // more than the old file grants.
        SECURITY_DESCRIPTOR closed;
        ACL no_one;
        SECURITY_ATTRIBUTES closed_file = {sizeof closed_file, &closed, FALSE};
        if (secured &&
            (!InitializeSecurityDescriptor(&closed, SECURITY_DESCRIPTOR_REVISION) ||
             !InitializeAcl(&no_one, sizeof no_one, ACL_REVISION) ||
             !SetSecurityDescriptorDacl(&closed, TRUE, &no_one, FALSE) ||
             !SetSecurityDescriptorControl(&closed, SE_DACL_PROTECTED, SE_DACL_PROTECTED))) {
            return {-1, nullptr, last_error()};
        }
        // The handler is there before the file, and takes the lock that
        // the file's making holds: no moment is left in which a signal
        // would leave the file.
        SetConsoleCtrlHandler(remove_temporary_on_signal, TRUE);
        const int made = make_temporary(attributes, secured ? &closed_file : nullptr);
        if (made != 0) {
            SetConsoleCtrlHandler(remove_temporary_on_signal, FALSE);
            return {-1, nullptr, made};
        }
        temporary_secured = secured;
        if (secured) {
            if (const int error = take_security(temporary_guard); error != 0) {
                CloseHandle(made_file);
                made_file = INVALID_HANDLE_VALUE;
                drop_temporary();
                return {-1, nullptr, error};
            }
        }
        open_files[slot] = made_file;
        made_file = INVALID_HANDLE_VALUE;
        show_temporary();
        return {slot, temporary_bytes, 0};
    }

    int commit(file_id file) override
    {
        const HANDLE handle = handle_of(file);
        // A device, a pipe or a console keeps nothing to flush.
        if (GetFileType(handle) != FILE_TYPE_DISK) {
            return 0;
        }
        return FlushFileBuffers(handle) ? 0 : last_error();
    }

    replace_result replace(const char* temporary, const char* name, bool may_replace) override
    {
        if (temporary != temporary_bytes) {
            return {ERROR_INVALID_PARAMETER, false};
        }
        // Where the name leads now, which is what the core has just
        // compared with the input.
        const wchar_t* wide = wide_name(name);
        int error = wide == nullptr ? ERROR_FILENAME_EXCED_RANGE : locate(wide);
        // A file that came there during the run, asked about then, is
        // replaced by one that grants no more than it did.
        if (error == 0 && may_replace && !temporary_secured) {
            error = take_access_of_place();
            temporary_secured = error == 0;
        }
        if (error != 0) {
            return {error, false};
        }
        // Without leave to replace, only a name that nothing stands under
        // is taken, in the same step.
        const DWORD how = MOVEFILE_WRITE_THROUGH | (may_replace ? MOVEFILE_REPLACE_EXISTING : 0);
        EnterCriticalSection(&temporary_lock);
        if (temporary_ended) {
            error = ERROR_OPERATION_ABORTED;
        } else if (!MoveFileExW(temporary_units, place_units, how)) {
            error = last_error();
        } else {
            // The guard now holds PELKORA.PL9, which no signal may delete.
            CloseHandle(temporary_guard);
            temporary_guard = INVALID_HANDLE_VALUE;
        }
        LeaveCriticalSection(&temporary_lock);
        if (error != 0) {
            const bool occupied =
                !may_replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS);
            return {error, false, occupied};
        }
        SetConsoleCtrlHandler(remove_temporary_on_signal, FALSE);
        return {0, false};
    }

    int remove(const char* temporary) override
    {
        if (temporary != temporary_bytes) {
            return ERROR_INVALID_PARAMETER;
        }
        return drop_temporary();
    }

    io_result read(file_id file, char* buffer, size_t size) override
    {
        DWORD got = 0;
        const DWORD asked = static_cast<DWORD>(size < MOST_PER_CALL ? size : MOST_PER_CALL);
        if (!ReadFile(handle_of(file), buffer, asked, &got, nullptr)) {
            const DWORD error = GetLastError();
            // A pipe whose writer has gone has ended.
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
                return {0, 0};
            }
            return {0, last_error()};
        }
        return {got, 0};
    }

    io_result write(file_id file, const char* data, size_t size) override
    {
        if (file == standard_output_file && standard_text.is_console()) {
            return standard_text.write_text(data, size, false) ? io_result{size, 0}
                                                               : io_result{0, last_error()};
        }
        return write_all_bytes(handle_of(file), data, size);
    }

    int close(file_id file) override
    {
        if (!is_open_file(file)) {
            return ERROR_INVALID_HANDLE;
        }
        const HANDLE handle = open_files[file];
        open_files[file] = nullptr;
        if (file == standard_output_file) {
            standard_output_file = -1;
            if (standard_text.is_console()) {
                standard_text.finish();
            }
        }
        return CloseHandle(handle) ? 0 : last_error();
    }

    bool exists(const char* name) override
    {
        const wchar_t* wide = wide_name(name);
        // Only a plain "not there" counts as absent; a name that cannot even
        // be looked at is asked about rather than replaced unasked.
        return wide == nullptr || GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES ||
               !leads_nowhere(GetLastError());
    }

    same_result is_same_file(const char*, file_id file, const char* name) override
    {
        const wchar_t* wide = wide_name(name);
        if (wide == nullptr) {
            return {false, ERROR_FILENAME_EXCED_RANGE};
        }
        // Attributes only, which no other open's sharing stands against;
        // a folder opens too, and a link leads to its target.
        const HANDLE named = CreateFileW(wide, FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (named == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            return leads_nowhere(error) ? same_result{false, 0} : same_result{false, last_error()};
        }
        const same_result same = same_object(handle_of(file), named);
        CloseHandle(named);
        return same;
    }

    // Standard output redirected into the very file being read, under any
    // name (cmd's >> opens it for appending). Only a file on a disk has an
    // identity of its own: a console, a pipe or a device (NUL) is never the
    // input.
    same_result is_same_open_file(file_id one, file_id other) override
    {
        const file_id files[] = {one, other};
        for (const file_id file : files) {
            SetLastError(0);
            const DWORD type = GetFileType(handle_of(file));
            if (type == FILE_TYPE_UNKNOWN && GetLastError() != 0) {
                return {false, last_error()};
            }
            if (type != FILE_TYPE_DISK) {
                return {false, 0};
            }
        }
        return same_object(handle_of(one), handle_of(other));
    }

    void write_console(const char* text, size_t size) override
    {
        console.write_message(text, size);
    }

    // Bytes as they are into a file or a pipe. At a console there are no
    // bytes, only characters: the text shows as UTF-8 is read, as the
    // messages do, with its line ends as they are.
    open_result open_standard_output() override
    {
        const int slot = free_slot();
        if (slot < 0) {
            return {-1, ERROR_TOO_MANY_OPEN_FILES};
        }
        standard_text.attach(STD_OUTPUT_HANDLE);
        if (standard_text.handle() == nullptr || standard_text.handle() == INVALID_HANDLE_VALUE) {
            return {-1, ERROR_INVALID_HANDLE};
        }
        open_files[slot] = standard_text.handle();
        standard_output_file = slot;
        return {slot, 0};
    }

    void write_error_console(const char* text, size_t size) override
    {
        error_console.write_message(text, size);
    }

    // The key comes from standard input, unless that is the address book
    // itself (the same file, or the console that the book is read from,
    // or one that cannot be told apart from it): then from the console,
    // where the process has one, else there is none.
    int read_key(file_id input) override
    {
        const HANDLE standard = GetStdHandle(STD_INPUT_HANDLE);
        if (standard == nullptr || standard == INVALID_HANDLE_VALUE) {
            return KEY_END_OF_INPUT;
        }
        const same_result same =
            is_open_file(input) ? same_object(handle_of(input), standard) : same_result{false, 0};
        // A console by its mode: the C runtime's isatty also says yes for
        // NUL and other character devices.
        DWORD mode = 0;
        key_press key = NO_KEY;
        if (!same.same && same.error == 0) {
            key = GetConsoleMode(standard, &mode) ? read_console_key(standard, mode)
                                                  : read_input_byte(standard);
        } else {
            const HANDLE console_input =
                CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            if (console_input == INVALID_HANDLE_VALUE) {
                return KEY_END_OF_INPUT;
            }
            if (GetConsoleMode(console_input, &mode)) {
                key = read_console_key(console_input, mode);
            }
            CloseHandle(console_input);
        }
        echo_key(key);
        return key.code;
    }

    const char* error_text(int error) override
    {
        const DWORD code = static_cast<DWORD>(error);
        for (const error_name& known : ERROR_TEXTS) {
            if (known.error == code) {
                return known.text;
            }
        }
        return system_error_text(code);
    }
};

windows_platform the_platform;

}  // namespace

platform& open_windows_platform()
{
    InitializeCriticalSection(&temporary_lock);
    console.attach(STD_OUTPUT_HANDLE);
    error_console.attach(STD_ERROR_HANDLE);
    return the_platform;
}

}  // namespace morvatel
