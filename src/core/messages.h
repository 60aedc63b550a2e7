// Every text the converter prints, exactly as printed. "%s" stands for the
// input path as given on the command line, or for an error text.

#ifndef MORVATEL_CORE_MESSAGES_H
#define MORVATEL_CORE_MESSAGES_H

namespace morvatel {

inline constexpr char MSG_USAGE[] = "\nUsage: morvatel addrbook\n";
inline constexpr char MSG_OPEN_FAILED[] = "\nUnable to open %s\n%s\n";
inline constexpr char MSG_SAME_FILE[] = "\nUnable to convert %s\nIt is PELKORA.PL9 itself\n";
inline constexpr char MSG_SAME_UNKNOWN[] =
    "\nUnable to convert %s\nCannot tell if it is PELKORA.PL9\n%s\n";
inline constexpr char MSG_OVERWRITE[] = "\nPELKORA.PL9 already exists, overwrite?\n Y to continue ";
inline constexpr char MSG_CREATE_FAILED[] = "\nCouldn't save to PELKORA.PL9\n%s";
inline constexpr char MSG_WRITE_FAILED[] = "Unable to write to PELKORA.PL9\n%s";
inline constexpr char MSG_READ_FAILED[] = "\nUnable to read %s\n%s\n";
// The old file is gone and the new one could not take its name: it stays
// whole under its temporary name, which the message gives.
inline constexpr char MSG_KEPT_TEMPORARY[] =
    "\nCouldn't save to PELKORA.PL9\n%s\nThe new address book is in %s\n";
// Printed after a failure message when the new file cannot be cleaned up.
inline constexpr char MSG_REMOVE_FAILED[] = "\nUnable to remove %s\n%s\n";
inline constexpr char MSG_PARTIAL[] = "\nSome lines not converted correctly!\n";
inline constexpr char MSG_SUCCESS[] =
    "\n%s file converted to PELKORA.PL9 (address book file) successfully!\n";

}  // namespace morvatel

#endif  // MORVATEL_CORE_MESSAGES_H
