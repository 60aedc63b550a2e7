#include "writer.h"

#include "line_report.h"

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
#if defined(MORVATEL_LINE_REPORTS)
    if (detail::line_listener != nullptr) {
        detail::piece_coming(piece);
        entry item;
        const bool parsed = parse_entry(piece, &item);
        detail::piece_converted(piece, parsed ? &item : nullptr);
        if (!parsed) {
            *all_converted = false;
            return true;
        }
        return write_entry(out, item);
    }
#endif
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

using vector = vector16;

inline void store(char* to, vector bytes)
{
    __builtin_memcpy(to, &bytes, sizeof bytes);
}

// What turns "_" into a space, 64 times, then 64 zeros: the 16 bytes from
// 64 - n + i on hold it for those of bytes i to i + 15 that lie before byte n.
constexpr char TO_SPACE = '_' - ' ';
constexpr struct name_masks {
    constexpr name_masks()
    {
        for (int i = 0; i < 64; ++i) {
            bytes[i] = TO_SPACE;
        }
    }
    char bytes[128] = {};
} NAME_MASKS;

// `bytes`, byte `from` to `from` + 15 of a line, with "_" turned into a space
// where they lie before byte `name_size` (at most 63).
inline vector name_spaces(vector bytes, size_t from, size_t name_size)
{
    const vector in_name = load16(NAME_MASKS.bytes + 64 - name_size + from);
    return bytes - ((bytes == '_') & in_name);
}

// Makes at `to` the record of the line at `line`, whose "=" is byte
// `name_size` (at most 63) and whose value ends before byte `value_end` (a
// carriage return, or just past the line feed; at most 64 unless `more`,
// at most 128): 00, the line as it is but for the spaces of the name, the
// "=" made a line feed, and two line feeds at the value's end. Returns the
// end of the record.
inline char* write_short_record(char* to, const char* line, size_t name_size, size_t value_end,
                                bool more)
{
    vector a = load16(line);
    vector b = load16(line + 16);
    vector c = load16(line + 32);
    vector d = load16(line + 48);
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
    if (more) {
        store(to + 65, load16(line + 64));
        store(to + 81, load16(line + 80));
        store(to + 97, load16(line + 96));
        store(to + 113, load16(line + 112));
    }
    to[1 + name_size] = '\n';
    to[1 + value_end] = '\n';
    to[2 + value_end] = '\n';
    return to + value_end + 3;
}

// The short-line steps on 16-byte vectors (SSE2).
template <typename Steps>
char* write_short_lines(out_stream& out, char* at, char* end, bool* all_converted);

struct narrow_steps {
    static constexpr bool takes_short_lines() { return true; }
    static char* short_lines(out_stream& out, char* at, char* end, bool* all_converted)
    {
        return write_short_lines<narrow_steps>(out, at, end, all_converted);
    }
    static block_bits scan(const char* data) { return scan_block(data); }
    static char* record(char* to, const char* line, size_t name_size, size_t value_end, bool more)
    {
        return write_short_record(to, line, name_size, value_end, more);
    }
};

#if defined(__x86_64__) || defined(__i386__)
#define MORVATEL_WIDE_SCANS 1

// The same steps on 32-byte vectors, for processors with AVX2: compiled for
// it here, and run only where the program has said that the processor has it
// (use_wide_scans). The wide vectors stay inside these functions.
struct wide_steps {
    static constexpr bool takes_short_lines() { return true; }
    __attribute__((target("avx2"))) static char* short_lines(out_stream& out, char* at, char* end,
                                                             bool* all_converted)
    {
        return write_short_lines<wide_steps>(out, at, end, all_converted);
    }

    using bytes32 = unsigned char __attribute__((vector_size(32)));

    __attribute__((target("avx2"))) static bitmap matches(vector32 bytes, char byte)
    {
        return mask_bits(static_cast<vector32>(bytes == byte));
    }

    __attribute__((target("avx2"))) static block_bits scan(const char* data)
    {
        const vector32 a = load32(data);
        const vector32 b = load32(data + 32);
        const bytes32 ua = __builtin_bit_cast(bytes32, a);
        const bytes32 ub = __builtin_bit_cast(bytes32, b);
        const vector32 smallest = __builtin_bit_cast(vector32, ua < ub ? ua : ub);
        return block_bits{matches(a, '\n') | matches(b, '\n') << 32,
                          matches(a, '\r') | matches(b, '\r') << 32,
                          matches(a, '=') | matches(b, '=') << 32, matches(smallest, '\0') != 0};
    }

    __attribute__((target("avx2"))) static vector32 name_spaces(vector32 bytes, size_t from,
                                                                size_t name_size)
    {
        const vector32 in_name = load32(NAME_MASKS.bytes + 64 - name_size + from);
        return bytes - ((bytes == '_') & in_name);
    }

    __attribute__((target("avx2"))) static char* record(char* to, const char* line,
                                                        size_t name_size, size_t value_end,
                                                        bool more)
    {
        vector32 a = name_spaces(load32(line), 0, name_size);
        vector32 b = load32(line + 32);
        if (name_size > 32) {
            b = name_spaces(b, 32, name_size);
        }
        to[0] = '\0';
        __builtin_memcpy(to + 1, &a, sizeof a);
        __builtin_memcpy(to + 33, &b, sizeof b);
        if (more) {
            const vector32 c = load32(line + 64);
            const vector32 d = load32(line + 96);
            __builtin_memcpy(to + 65, &c, sizeof c);
            __builtin_memcpy(to + 97, &d, sizeof d);
        }
        to[1 + name_size] = '\n';
        to[1 + value_end] = '\n';
        to[2 + value_end] = '\n';
        return to + value_end + 3;
    }
};

bool wide_scans = false;
#endif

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

namespace {

#if defined(MORVATEL_BLOCK_SCANS)

// Puts the records of the short lines from `at` on with the steps of
// `Steps`, straight into the output buffer, and returns where the first line
// that is not short begins (or where too little input or room is left).
//
// Nearly every line of an address book is short: it ends within 128 bytes
// of its start, with its "=" within the first 64, and holds no zero byte.
// The bitmaps of those bytes give its end, its "=" and its carriage return,
// and its record is one copy of the line, patched, checked once for room.
// Each 64-byte block is scanned once for all the lines in it: the lines are
// read through a window of two blocks, which moves on a block at a time.
template <typename Steps>
char* write_short_lines(out_stream& out, char* at, char* end, bool* all_converted)
{
    constexpr size_t FAST_RUN_END = 2 * 64 + 2;  // how far a short line can reach
    constexpr size_t WINDOW = 128;
    char* to = out.reserve(0);
    if (to == nullptr || static_cast<size_t>(end - at) < FAST_RUN_END) {
        return at;
    }
    char* const room_end = out.room_end();
    // Every line read starts at or before `last`, so that the window, the
    // line and its copy lie within the input.
    char* const last = end - FAST_RUN_END;
    // The window: the bitmaps of the block at `base` (low) and of the next
    // (high). A line read through it starts in its low block. A window
    // with a zero byte in it sends its lines the general way.
    char* base = at;
    block_bits low = Steps::scan(base);
    block_bits high = Steps::scan(base + 64);
    if (low.zero || high.zero) {
        return at;
    }
    while (at <= last && static_cast<size_t>(room_end - to) >= SHORT_RECORD_ROOM + SCAN_PADDING) {
        size_t from = static_cast<size_t>(at - base);
        bool zero = false;
        while (from >= 64 && !zero) {
            base += 64;
            from -= 64;
            low = high;
            high = Steps::scan(base + 64);
            zero = high.zero;
        }
        if (zero) {
            break;
        }
        // The line's bits, counted from its start: the first 64 of them.
        const bitmap feeds = bits_from(low.feeds, high.feeds, from);
        const bitmap returns = bits_from(low.returns, high.returns, from);
        const bitmap equals = bits_from(low.equals, high.equals, from);
        // The line ends at its first line feed, byte `first`. It is short when
        // its carriage returns are none, or the one right before that line
        // feed; any other carriage return goes the general way.
        if (feeds != 0) [[likely]] {
            const bitmap feed = feeds & (~feeds + 1);
            const bitmap in_line = returns & (feed - 1);
            const bool crlf = in_line != 0;
            if (crlf && in_line != feed >> 1) {
                break;
            }
            const size_t first = static_cast<size_t>(__builtin_ctzll(feeds));
            if (const bitmap name_end = equals & (feed - 1); name_end != 0) [[likely]] {
                const size_t name_size = static_cast<size_t>(__builtin_ctzll(name_end));
                to = Steps::record(to, at, name_size, crlf ? first - 1 : first + 1, false);
            } else {
                *all_converted = false;
            }
            at += first + 1;
            continue;
        }
        // Past the first 64: among the window's bits below 128 - from. When
        // they do not hold the line feed, the window starts again at the line.
        const bitmap far = high.feeds >> from;
        const size_t far_first = far != 0 ? static_cast<size_t>(__builtin_ctzll(far)) : WINDOW;
        if (64 + far_first >= WINDOW - from) {
            if (from == 0) {
                break;
            }
            base = at;
            low = Steps::scan(base);
            high = Steps::scan(base + 64);
            if (low.zero || high.zero) {
                break;
            }
            continue;
        }
        const size_t first = 64 + far_first;
        const bitmap far_returns = (high.returns >> from) & ((bitmap{1} << far_first) - 1);
        const bool crlf = (returns | far_returns) != 0;
        if (crlf &&
            (far_first == 0 ? returns != bitmap{1} << 63 || far_returns != 0
                            : returns != 0 || far_returns != bitmap{1} << (far_first - 1))) {
            break;
        }
        if (equals == 0) {
            break;  // an "=" past the first 64 bytes, or none: the general way
        }
        const size_t name_size = static_cast<size_t>(__builtin_ctzll(equals));
        to = Steps::record(to, at, name_size, crlf ? first - 1 : first + 1, true);
        at += first + 1;
    }
    out.commit(to);
    return at;
}

#endif

// No short-line steps: every line goes the general way (the portable scans).
struct general_steps {
    static constexpr bool takes_short_lines() { return false; }
    static char* short_lines(out_stream&, char* at, char*, bool*) { return at; }
};

// write_records with the short-line steps of `Steps`: the short lines in
// one go, every other line, and the last bytes of the run, piece by piece.
template <typename Steps>
records_result write_records_with(out_stream& out, byte_span bytes, bool last)
{
    char* at = bytes.data;
    char* const end = bytes.data + bytes.size;
    bool all_converted = true;
    while (at != end) {
        at = Steps::short_lines(out, at, end, &all_converted);
        // Then the general way, piece by piece, to the end of the line: in a
        // long line, read in pieces, the short-line steps find none to take.
        while (at != end) {
            const size_t size = piece_size(at, static_cast<size_t>(end - at), last);
            if (size == 0) {
                return records_result{at, all_converted, false};
            }
            const bool line_end = Steps::takes_short_lines() && at[size - 1] == '\n';
            if (!write_piece(out, byte_span{at, size}, &all_converted)) {
                return records_result{at, all_converted, true};
            }
            at += size;
            if (line_end) {
                break;
            }
        }
    }
    return records_result{at, all_converted, false};
}

#if defined(MORVATEL_WIDE_SCANS)
__attribute__((target("avx2"), flatten)) records_result write_records_wide(out_stream& out,
                                                                           byte_span bytes,
                                                                           bool last)
{
    return write_records_with<wide_steps>(out, bytes, last);
}
#endif

}  // namespace

void use_wide_scans(bool wide)
{
#if defined(MORVATEL_WIDE_SCANS)
    wide_scans = wide;
#else
    (void)wide;
#endif
}

#if defined(MORVATEL_BLOCK_SCANS)
bool wide_scans_allowed()
{
#if defined(MORVATEL_WIDE_SCANS)
    return wide_scans;
#else
    return false;
#endif
}
#endif

records_result write_records(out_stream& out, byte_span bytes, bool last)
{
#if defined(MORVATEL_LINE_REPORTS) && defined(MORVATEL_BLOCK_SCANS)
    // The report hears of every piece, so the short lines go piece by piece
    // too while it listens.
    if (detail::line_listener != nullptr) {
        return write_records_with<general_steps>(out, bytes, last);
    }
#endif
#if defined(MORVATEL_BLOCK_SCANS)
#if defined(MORVATEL_WIDE_SCANS)
    if (wide_scans) {
        return write_records_wide(out, bytes, last);
    }
#endif
    return write_records_with<narrow_steps>(out, bytes, last);
#else
    return write_records_with<general_steps>(out, bytes, last);
#endif
}

}  // namespace morvatel
