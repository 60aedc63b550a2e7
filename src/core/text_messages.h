// Every text that pl9text prints, exactly as printed, all of them to
// standard error. "%s" stands for the path of the address book file as
// given (or PELKORA.PL9), an error text, a number or an offset in decimal,
// or a byte in hexadecimal (0x41).

#ifndef MORVATEL_CORE_TEXT_MESSAGES_H
#define MORVATEL_CORE_TEXT_MESSAGES_H

namespace morvatel {

inline constexpr char MSG_TEXT_OPEN_FAILED[] = "\nUnable to open %s\n%s\n";
inline constexpr char MSG_TEXT_READ_FAILED[] = "\nUnable to read %s\n%s\n";
inline constexpr char MSG_TEXT_WRITE_FAILED[] = "\nUnable to write to standard output\n%s\n";
inline constexpr char MSG_TEXT_NOT_ADDRESS_BOOK[] =
    "\nUnable to convert %s\nIt does not begin with the PELKORA.PL9 signature\n";
inline constexpr char MSG_TEXT_SAME_FILE[] =
    "\nUnable to convert %s\nIt is standard output itself\n";
inline constexpr char MSG_TEXT_SAME_UNKNOWN[] =
    "\nUnable to convert %s\nCannot tell if it is standard output\n%s\n";

// An entry that a text address book cannot hold, by its number (from 1) and
// the offset of its first byte (from 0), and why.
inline constexpr char MSG_ENTRY_NAME_EQUALS[] =
    "\nEntry %s at offset %s not converted\nIts name holds an equals sign\n";
inline constexpr char MSG_ENTRY_NAME_UNDERSCORE[] =
    "\nEntry %s at offset %s not converted\nIts name holds an underscore\n";
inline constexpr char MSG_ENTRY_NAME_ZERO[] =
    "\nEntry %s at offset %s not converted\nIts name holds a zero byte\n";
inline constexpr char MSG_ENTRY_NAME_LONG[] =
    "\nEntry %s at offset %s not converted\nIts name is longer than 80 bytes\n";
inline constexpr char MSG_ENTRY_VALUE_ZERO[] =
    "\nEntry %s at offset %s not converted\nIts value holds a zero byte\n";
inline constexpr char MSG_ENTRY_VALUE_RETURN[] =
    "\nEntry %s at offset %s not converted\nIts value holds a carriage return\n";
inline constexpr char MSG_ENTRY_TOO_LONG[] =
    "\nEntry %s at offset %s not converted\nIts name and value are longer than 253 bytes "
    "together\n";

// Where the file breaks the format, and what stands there; nothing after it
// is read.
inline constexpr char MSG_DAMAGED_START[] =
    "\nThe file is damaged at offset %s\nAn entry should start there with 0x00, not %s\n";
inline constexpr char MSG_DAMAGED_SEPARATOR[] =
    "\nThe file is damaged at offset %s\nAn entry should end there with 0x0A, not %s\n";
inline constexpr char MSG_DAMAGED_CUT[] =
    "\nThe file is damaged at offset %s\nIt ends inside an entry\n";

// The end: the path, and how many entries were written.
inline constexpr char MSG_TEXT_SUCCESS[] =
    "\n%s converted to text successfully!\nEntries written: %s\n";
inline constexpr char MSG_TEXT_PARTIAL[] = "\n%s not converted completely!\nEntries written: %s\n";

}  // namespace morvatel

#endif  // MORVATEL_CORE_TEXT_MESSAGES_H
