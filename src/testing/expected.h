// The bytes and texts the tests expect, written out by hand rather than
// taken from the code they test: the file's signature, a record as the
// converter writes it, and pl9text's closing messages.
#ifndef MORVATEL_TESTING_EXPECTED_H
#define MORVATEL_TESTING_EXPECTED_H

#include <string>

namespace morvatel::expected {

// The first 35 bytes of every PELKORA.PL9.
inline const std::string signature = "Tiravel Oskum (c) 1995 Version 1.84";

// One record: 00, the name, LF, the value, LF, LF.
inline std::string record(const std::string& name, const std::string& value)
{
    return std::string(1, '\0') + name + "\n" + value + "\n\n";
}

// What pl9text says at the end when every entry of PATH was written.
inline std::string text_success(const std::string& path, int entries)
{
    return "\n" + path +
           " converted to text successfully!\nEntries written: " + std::to_string(entries) + "\n";
}

// What pl9text says at the end when some were not.
inline std::string text_partial(const std::string& path, int entries)
{
    return "\n" + path + " not converted completely!\nEntries written: " + std::to_string(entries) +
           "\n";
}

}  // namespace morvatel::expected

#endif
