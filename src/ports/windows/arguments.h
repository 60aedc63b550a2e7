// The command line of a Windows program entry, built with -municode: the
// arguments arrive at wmain as UTF-16 and reach the core as UTF-8.

#ifndef MORVATEL_PORTS_WINDOWS_ARGUMENTS_H
#define MORVATEL_PORTS_WINDOWS_ARGUMENTS_H

namespace morvatel {

struct utf8_arguments {
    int count;
    const char* const* values;  // `count` arguments, then a null
};

// The arguments of wmain in UTF-8, in the port's memory, as the core takes
// them. Called once.
utf8_arguments arguments_as_utf8(int argc, wchar_t** argv);

}  // namespace morvatel

#endif  // MORVATEL_PORTS_WINDOWS_ARGUMENTS_H
