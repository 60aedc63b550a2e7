#include "command_line.h"

// The command tail in the PSP (com.ld): its length, then the text up to a CR.
extern "C" const unsigned char dos_command_tail[];

namespace morvatel {

namespace {

// The tail holds at most 127 bytes, so at most 64 words.
constexpr unsigned MAX_WORDS = 64;

char text[128];
const char* words[1 + MAX_WORDS + 1];

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

arguments split_command_line()
{
    unsigned size = dos_command_tail[0];
    if (size > sizeof text - 1) {
        size = sizeof text - 1;
    }
    for (unsigned i = 0; i < size && dos_command_tail[1 + i] != '\r'; ++i) {
        text[i] = static_cast<char>(dos_command_tail[1 + i]);
    }

    int count = 0;
    words[count++] = "MORVATEL";
    for (char* at = text; *at != '\0';) {
        if (is_blank(*at)) {
            *at++ = '\0';
            continue;
        }
        words[count++] = at;
        while (*at != '\0' && !is_blank(*at)) {
            ++at;
        }
    }
    words[count] = nullptr;
    return {count, words};
}

}  // namespace morvatel
