// The program's arguments on DOS, from the command tail in the PSP.

#ifndef MORVATEL_PLATFORM_DOS_COMMAND_LINE_H
#define MORVATEL_PLATFORM_DOS_COMMAND_LINE_H

namespace morvatel {

struct arguments {
    int count;
    const char* const* values;  // values[0] is the program's name
};

// Copies the command tail out of the PSP (before anything could use the
// default transfer area, which shares its bytes) and splits it into words
// at blanks and tabs, as COMMAND.COM left it after taking out redirections.
// The words stay valid for the whole run. Call it once.
arguments split_command_line();

}  // namespace morvatel

#endif  // MORVATEL_PLATFORM_DOS_COMMAND_LINE_H
