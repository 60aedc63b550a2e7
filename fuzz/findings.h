// What the fuzz targets share: the error numbers a failing call is given,
// and the checks that report a finding (a description on standard error,
// then abort, which libFuzzer counts and saves the input for).

#ifndef MORVATEL_FUZZ_FINDINGS_H
#define MORVATEL_FUZZ_FINDINGS_H

#include <stddef.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzing {

inline const int ERRORS[] = {ENOSPC, EIO, EFBIG, EDQUOT, EROFS, EPIPE, ENXIO, EACCES};

[[noreturn]] inline void finding(const char* what)
{
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what)
{
    if (!ok) {
        finding(what);
    }
}

// The bytes as C would spell them, for a finding's description.
inline std::string printable(const std::string& bytes)
{
    std::string text;
    for (unsigned char byte : bytes) {
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            text += escape;
        }
    }
    return text;
}

// A finding unless `got` is `expected`, described by the first difference.
inline void check_equal(const std::string& got, const std::string& expected, const char* what)
{
    if (got == expected) {
        return;
    }
    size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) {
        ++at;
    }
    std::fprintf(stderr, "%s: %zu bytes, expected %zu; first difference at offset %zu\n", what,
                 got.size(), expected.size(), at);
    if (got.size() + expected.size() < 4000) {
        std::fprintf(stderr, "got:      \"%s\"\nexpected: \"%s\"\n", printable(got).c_str(),
                     printable(expected).c_str());
    }
    finding(what);
}

inline bool starts_with(const std::string& text, const std::string& start)
{
    return text.size() >= start.size() && text.compare(0, start.size(), start) == 0;
}

inline bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace fuzzing

#endif  // MORVATEL_FUZZ_FINDINGS_H
