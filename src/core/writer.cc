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
    return out.put_byte('\0') && write_line(out, item.name, item.name_size) &&
           write_line(out, item.value, item.value_size) && write_line(out, nullptr, 0);
}

}  // namespace morvatel
