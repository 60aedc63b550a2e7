#include "writer.h"

namespace morvatel {

bool write_signature(out_stream& out)
{
    return out.put(SIGNATURE, SIGNATURE_SIZE);
}

bool write_line(out_stream& out, const char* text, size_t size)
{
    return (size == 0 || out.put(text, size)) && out.put_byte('\n');
}

bool write_entry(out_stream& out, const entry& item)
{
    // As a rule the record fits in the buffer: then no put can fail, and the
    // bytes go in without a check for each.
    if (char* at = out.reserve(item.name_size + item.value_size + 4)) {
        *at++ = '\0';
        copy_blocks(at, item.name, item.name_size);
        at += item.name_size;
        *at++ = '\n';
        copy_blocks(at, item.value, item.value_size);
        at += item.value_size;
        *at++ = '\n';
        *at++ = '\n';
        out.commit(at);
        return true;
    }
    return out.put_byte('\0') && write_line(out, item.name, item.name_size) &&
           write_line(out, item.value, item.value_size) && write_line(out, nullptr, 0);
}

}  // namespace morvatel
