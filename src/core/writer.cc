#include "writer.h"

namespace morvatel {

namespace {

// The size of the piece that starts at `data`, with `size` bytes of input
// after it: up to and with the first line feed, at most PIECE_MAX_LEN bytes,
// or what there is when `last`. 0 when the piece is not yet complete.
size_t piece_size(char* data, size_t size, bool last)
{
    const size_t most = size < PIECE_MAX_LEN ? size : PIECE_MAX_LEN;
    if (const char* feed = scan_for(data, '\n', most)) {
        return static_cast<size_t>(feed + 1 - data);
    }
    return most == PIECE_MAX_LEN || last ? most : 0;
}

// Puts the record of one piece, if it has one; false when a put failed.
bool write_piece(out_stream& out, byte_span piece, bool* all_converted)
{
    entry item;
    if (!parse_entry(piece, &item)) {
        *all_converted = false;
        return true;
    }
    return write_entry(out, item);
}

#if defined(MORVATEL_BLOCK_SCANS)

// What the record of a short line may take in the output buffer: 00 and two
// blocks of the line, copied whole.
constexpr size_t SHORT_RECORD_ROOM = 1 + 128;

using vector = char __attribute__((vector_size(16)));

inline vector load(const char* data)
{
    vector bytes;
    __builtin_memcpy(&bytes, data, sizeof bytes);
    return bytes;
}

inline void store(char* to, vector bytes)
{
    __builtin_memcpy(to, &bytes, sizeof bytes);
}

// 64 bytes of all ones, then 64 of zeros: the 16 bytes from 64 - n + i on
// mark which of bytes i to i + 15 lie before byte n.
constexpr char NAME_MASKS[128] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// `bytes`, byte `from` to `from` + 15 of a line, with "_" turned into a space
// where they lie before byte `name_size` (at most 63).
inline vector name_spaces(vector bytes, size_t from, size_t name_size)
{
    const vector in_name = load(NAME_MASKS + 64 - name_size + from);
    return bytes - ((bytes == '_') & in_name & static_cast<char>('_' - ' '));
}

// Makes at `to` the record of the line at `line`, whose "=" is byte
// `name_size` (at most 63) and whose value ends before byte `value_end` (a
// carriage return, or just past the line feed; at most 128): 00, the line as
// it is but for the spaces of the name, the "=" made a line feed, and two
// line feeds at the value's end. Returns the end of the record.
inline char* write_short_record(char* to, const char* line, size_t name_size, size_t value_end)
{
    vector a = load(line);
    vector b = load(line + 16);
    vector c = load(line + 32);
    vector d = load(line + 48);
    a = name_spaces(a, 0, name_size);
    if (name_size > 16) {
        b = name_spaces(b, 16, name_size);
        if (name_size > 32) {
            c = name_spaces(c, 32, name_size);
            d = name_spaces(d, 48, name_size);
        }
    }
    to[0] = '\0';
    store(to + 1, a);
    store(to + 17, b);
    store(to + 33, c);
    store(to + 49, d);
    if (value_end > 64) {
        store(to + 65, load(line + 64));
        store(to + 81, load(line + 80));
        store(to + 97, load(line + 96));
        store(to + 113, load(line + 112));
    }
    to[1 + name_size] = '\n';
    to[1 + value_end] = '\n';
    to[2 + value_end] = '\n';
    return to + value_end + 3;
}

#endif

}  // namespace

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

records_result write_records(out_stream& out, byte_span bytes, bool last)
{
    char* at = bytes.data;
    char* const end = bytes.data + bytes.size;
    bool all_converted = true;
#if defined(MORVATEL_BLOCK_SCANS)
    // Nearly every line of an address book is short: it lies within the 64
    // bytes from its start and holds no zero byte. The bitmaps of those 64
    // bytes give its end, its "=" and its carriage return, and its record is
    // one copy of the line, patched. Everything else goes the general way
    // below, piece by piece.
    while (at != end) {
        const block_bits bits = scan_block(at);
        // The first line end (a line feed, or a carriage return right before
        // one; any other carriage return goes the general way), within 128
        // bytes: the first block, else the next.
        size_t first = static_cast<size_t>(__builtin_ctzll(bits.ends | bitmap{1} << 63));
        bool plain = bits.ends != 0 && !bits.zero;
        bitmap equals = bits.equals & ((bitmap{2} << first) - 1);
        if (bits.ends == 0 && !bits.zero) {
            const block_bits more = scan_block(at + 64);
            first = 64 + static_cast<size_t>(__builtin_ctzll(more.ends | bitmap{1} << 63));
            // Its "=" must lie in the first block: a name of at most 63 bytes.
            plain = more.ends != 0 && !more.zero && bits.equals != 0;
            equals = bits.equals;
        }
        if (plain) {
            const bool feed = at[first] == '\n';
            const size_t size = first + (feed ? 1 : 2);
            char* const to = out.reserve(SHORT_RECORD_ROOM);
            if ((feed || at[first + 1] == '\n') && size <= static_cast<size_t>(end - at) &&
                (equals == 0 || to != nullptr)) {
                if (equals == 0) {
                    all_converted = false;
                } else {
                    const size_t name_size = static_cast<size_t>(__builtin_ctzll(equals));
                    out.commit(write_short_record(to, at, name_size, feed ? size : first));
                }
                at += size;
                continue;
            }
        }
        const size_t size = piece_size(at, static_cast<size_t>(end - at), last);
        if (size == 0) {
            break;
        }
        if (!write_piece(out, byte_span{at, size}, &all_converted)) {
            return records_result{at, all_converted, true};
        }
        at += size;
    }
#else
    while (at != end) {
        const size_t size = piece_size(at, static_cast<size_t>(end - at), last);
        if (size == 0) {
            break;
        }
        if (!write_piece(out, byte_span{at, size}, &all_converted)) {
            return records_result{at, all_converted, true};
        }
        at += size;
    }
#endif
    return records_result{at, all_converted, false};
}

}  // namespace morvatel
