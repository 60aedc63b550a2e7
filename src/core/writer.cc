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
// where they lie before byte `name_size` (at most 64).
inline vector name_spaces(vector bytes, size_t from, size_t name_size)
{
    const vector in_name = load16(NAME_MASKS.bytes + 64 - name_size + from);
    return bytes - ((bytes == '_') & in_name);
}

// The first "=" among the first 64 bytes of `a`, `b`, `c` and `d`, or 64.
inline size_t first_equals(vector a, vector b, vector c, vector d)
{
    bitmap found = mask_bits(static_cast<vector>(a == '='));
    if (found == 0) [[unlikely]] {
        found = mask_bits(static_cast<vector>(b == '=')) << 16 |
                mask_bits(static_cast<vector>(c == '=')) << 32 |
                mask_bits(static_cast<vector>(d == '=')) << 48;
        if (found == 0) {
            return 64;
        }
    }
    return static_cast<unsigned>(__builtin_ctzll(found));
}

// Copies the line at `line` to `to`, with "_" turned into a space in its
// name, the bytes before its first "=": its first 64 bytes, and 64 more when
// `more`. Returns the size of the name, or 64 when no "=" is among the
// first 64 bytes (the line may also end before its "=": the caller tells).
inline size_t copy_short_line(char* to, const char* line, bool more)
{
    vector a = load16(line);
    vector b = load16(line + 16);
    vector c = load16(line + 32);
    vector d = load16(line + 48);
    const size_t name_size = first_equals(a, b, c, d);
    a = name_spaces(a, 0, name_size);
    if (name_size > 16) {
        b = name_spaces(b, 16, name_size);
        if (name_size > 32) {
            c = name_spaces(c, 32, name_size);
            d = name_spaces(d, 48, name_size);
        }
    }
    store(to, a);
    store(to + 16, b);
    store(to + 32, c);
    store(to + 48, d);
    if (more) {
        store(to + 64, load16(line + 64));
        store(to + 80, load16(line + 80));
        store(to + 96, load16(line + 96));
        store(to + 112, load16(line + 112));
    }
    return name_size;
}

// How the lines of a run of blocks end: every one with CR LF, or every one
// with a line feed alone.
enum class line_ends { crlf, lf };

// Whether the block `found`, which follows a block whose carriage returns
// were `returns_before`, holds no zero byte and ends its lines as `Ends`
// says: with CR LF, every line feed right after a carriage return and every
// carriage return right before a line feed; with LF, no carriage return.
template <line_ends Ends>
inline bool block_fits(const block_bits& found, bitmap returns_before)
{
    if constexpr (Ends == line_ends::crlf) {
        return !found.zero && (found.returns << 1 | returns_before >> 63) == found.feeds;
    } else {
        (void)returns_before;
        return !found.zero && found.returns == 0;
    }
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
    block_bits scan(const char* data) const { return scan_block(data); }
    // The line feeds of the block at `data`, which follows a block of the
    // input, and whether it fits (block_fits) after that block.
    // As with the wide steps, the line feeds are held against the carriage
    // returns of the bytes one before them on the vectors.
    template <line_ends Ends>
    bool scan_next(const char* data, bitmap* feeds) const
    {
        using bytes = unsigned char __attribute__((vector_size(16)));
        bytes smallest = __builtin_bit_cast(bytes, load16(data));
        vector wrong{};
        bitmap found = 0;
        // Called once for each quarter, so that each is written out.
        const auto quarter = [&](int i) {
            const vector x = load16(data + 16 * i);
            const vector x_feeds = static_cast<vector>(x == '\n');
            found |= mask_bits(x_feeds) << (16 * i);
            if constexpr (Ends == line_ends::crlf) {
                wrong |= x_feeds ^ static_cast<vector>(load16(data + 16 * i - 1) == '\r');
            } else {
                wrong |= static_cast<vector>(x == '\r');
            }
            const bytes u = __builtin_bit_cast(bytes, x);
            smallest = u < smallest ? u : smallest;
        };
        quarter(0);
        quarter(1);
        quarter(2);
        quarter(3);
        wrong |= static_cast<vector>(__builtin_bit_cast(vector, smallest) == 0);
        *feeds = found;
        return mask_bits(wrong) == 0;
    }
    // The number of the lowest set bit of `bits`, which are not all 0.
    static size_t first_bit(bitmap bits) { return static_cast<unsigned>(__builtin_ctzll(bits)); }
    static constexpr bool first_bit_of_0_is_64 = false;
    size_t copy(char* to, const char* line, bool more) const
    {
        return copy_short_line(to, line, more);
    }
    // As copy without `more`: here the same.
    size_t copy_first(char* to, const char* line) const { return copy_short_line(to, line, false); }
};

#if defined(__x86_64__) || defined(__i386__)
#define MORVATEL_WIDE_SCANS 1

// The same steps on 32-byte vectors, for processors with AVX2: compiled for
// it here, and run only where the program has said that the processor has it
// (use_wide_scans). The wide vectors stay inside these functions.
struct wide_steps {
    static constexpr bool takes_short_lines() { return true; }
    __attribute__((target("avx2,bmi"))) static char* short_lines(out_stream& out, char* at,
                                                                 char* end, bool* all_converted)
    {
        return write_short_lines<wide_steps>(out, at, end, all_converted);
    }

    using bytes32 = unsigned char __attribute__((vector_size(32)));
    using words32 = long long __attribute__((vector_size(32)));

    // Whether every bit of `bits` is 0: one test of the whole vector.
    __attribute__((target("avx2,bmi"))) static bool all_zero(vector32 bits)
    {
        const words32 words = __builtin_bit_cast(words32, bits);
        return __builtin_ia32_ptestz256(words, words) != 0;
    }

    // The bytes looked for, made once and held in registers through the
    // loop: the empty statements hide their values, so that the compiler
    // cannot make them afresh at every use.
    vector32 feed, carriage_return, equals, underscore, zero;
    const char* name_masks_end;

    __attribute__((target("avx2,bmi"))) wide_steps()
        : feed(splat('\n')),
          carriage_return(splat('\r')),
          equals(splat('=')),
          underscore(splat('_')),
          zero(splat('\0')),
          name_masks_end(NAME_MASKS.bytes + 64)
    {
        __asm__(""
                : "+x"(feed), "+x"(carriage_return), "+x"(equals), "+x"(underscore), "+x"(zero),
                  "+r"(name_masks_end));
    }

    // The number of the lowest set bit of `bits`, 64 when they are all 0.
    static size_t first_bit(bitmap bits) { return lowest_bit_number(bits); }
    static constexpr bool first_bit_of_0_is_64 = true;

    __attribute__((target("avx2,bmi"))) static vector32 splat(char byte)
    {
        return vector32{} + byte;
    }

    __attribute__((target("avx2,bmi"))) static bitmap matches(vector32 a, vector32 b, vector32 byte)
    {
        return mask_bits(static_cast<vector32>(a == byte)) |
               mask_bits(static_cast<vector32>(b == byte)) << 32;
    }

    __attribute__((target("avx2,bmi"))) block_bits scan(const char* data) const
    {
        const vector32 a = load32(data);
        const vector32 b = load32(data + 32);
        const bytes32 ua = __builtin_bit_cast(bytes32, a);
        const bytes32 ub = __builtin_bit_cast(bytes32, b);
        const vector32 smallest = __builtin_bit_cast(vector32, ua < ub ? ua : ub);
        const vector32 zeros = static_cast<vector32>(smallest == zero);
        // The "=" of a line is found when it is copied (copy).
        return block_bits{matches(a, b, feed), matches(a, b, carriage_return), !all_zero(zeros)};
    }

    // As scan, for a block that follows a block of the input: only the line
    // feeds are mapped, and whether it fits (block_fits) is found on the
    // vectors, where the line feeds are held against the carriage returns of
    // the bytes one before them.
    template <line_ends Ends>
    __attribute__((target("avx2,bmi"))) bool scan_next(const char* data, bitmap* feeds) const
    {
        const vector32 a = load32(data);
        const vector32 b = load32(data + 32);
        const bytes32 ua = __builtin_bit_cast(bytes32, a);
        const bytes32 ub = __builtin_bit_cast(bytes32, b);
        const vector32 smallest = __builtin_bit_cast(vector32, ua < ub ? ua : ub);
        vector32 wrong = static_cast<vector32>(smallest == zero);
        if constexpr (Ends == line_ends::crlf) {
            const vector32 a_feeds = static_cast<vector32>(a == feed);
            const vector32 b_feeds = static_cast<vector32>(b == feed);
            wrong |= (a_feeds ^ static_cast<vector32>(load32(data - 1) == carriage_return)) |
                     (b_feeds ^ static_cast<vector32>(load32(data + 31) == carriage_return));
            *feeds = mask_bits(a_feeds) | mask_bits(b_feeds) << 32;
        } else {
            wrong |= static_cast<vector32>(a == carriage_return) |
                     static_cast<vector32>(b == carriage_return);
            *feeds = matches(a, b, feed);
        }
        return all_zero(wrong);
    }

    __attribute__((target("avx2,bmi"))) vector32 name_spaces(vector32 bytes, size_t from,
                                                             size_t name_size) const
    {
        const vector32 in_name = load32(name_masks_end - name_size + from);
        return bytes - ((bytes == underscore) & in_name);
    }

    // As copy_short_line.
    __attribute__((target("avx2,bmi"))) size_t copy(char* to, const char* line, bool more) const
    {
        vector32 a = load32(line);
        vector32 b = load32(line + 32);
        const unsigned found = static_cast<unsigned>(mask_bits(static_cast<vector32>(a == equals)));
        size_t name_size;
        if (found != 0) [[likely]] {
            name_size = __builtin_ia32_tzcnt_u32(found);
            a = name_spaces(a, 0, name_size);
        } else {
            const unsigned later =
                static_cast<unsigned>(mask_bits(static_cast<vector32>(b == equals)));
            name_size = 32 + __builtin_ia32_tzcnt_u32(later);
            a = name_spaces(a, 0, name_size);
            b = name_spaces(b, 32, name_size);
        }
        __builtin_memcpy(to, &a, sizeof a);
        __builtin_memcpy(to + 32, &b, sizeof b);
        if (more) {
            const vector32 c = load32(line + 64);
            const vector32 d = load32(line + 96);
            __builtin_memcpy(to + 64, &c, sizeof c);
            __builtin_memcpy(to + 96, &d, sizeof d);
        }
        return name_size;
    }

    // As copy without `more`, except that the "=" is looked for among the
    // first 32 bytes only: 64 when it is not there.
    __attribute__((target("avx2,bmi"))) size_t copy_first(char* to, const char* line) const
    {
        vector32 a = load32(line);
        const vector32 b = load32(line + 32);
        const size_t name_size = lowest_bit_number(mask_bits(static_cast<vector32>(a == equals)));
        a = name_spaces(a, 0, name_size);
        __builtin_memcpy(to, &a, sizeof a);
        __builtin_memcpy(to + 32, &b, sizeof b);
        return name_size;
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

// The end of a record whose line feed `first` bytes into its line ends the
// line as `Ends` says, from `to`, where its 00 is and the copy of its line
// begins one byte on: its value's end made two line feeds (from CR LF, the
// carriage return made one; from LF, two put after it), and the 00 of the
// next record put after them. Returns where that next record begins.
template <line_ends Ends>
inline char* end_record(char* to, size_t first)
{
    // Two line feeds and a zero, in one store of four bytes (the fourth
    // is overwritten by the next record, or lies past the end).
    constexpr unsigned char tail[4] = {'\n', '\n', 0, 0};
    if constexpr (Ends == line_ends::crlf) {
        __builtin_memcpy(to + first, tail, sizeof tail);
        return to + first + 2;
    } else {
        __builtin_memcpy(to + first + 2, tail, sizeof tail);
        return to + first + 4;
    }
}

// How far write_uniform_lines may read from `base`, a line's start, for
// records from `to` on. When the result lies after `base`, the steps may move
// on from any block that begins before it, even one that begins before
// `base`: then the next block lies within the input, and the records of
// every line read since `base` fit in the room from `to` on, each at most two
// and a half times as long as its line, and the spill of the last copy after
// them. The result is `base` itself when no block may move on, and null when
// too little input or room is left for the block at `base`.
inline char* uniform_lines_stop(char* base, char* end, char* to, char* room_end)
{
    constexpr size_t BLOCK = 64;
    constexpr size_t SPILL = 1 + 2 * BLOCK + 4 + SCAN_PADDING;
    const size_t room = static_cast<size_t>(room_end - to);
    if (static_cast<size_t>(end - base) < BLOCK || room < 3 * BLOCK + SPILL) {
        return nullptr;
    }
    const size_t by_input = static_cast<size_t>(end - base) - BLOCK;
    const size_t by_room = (room - SPILL) / 3 - BLOCK;
    const size_t most = by_input < by_room ? by_input : by_room;
    return base + (most > BLOCK - 1 ? most - (BLOCK - 1) : 0);
}

// Puts the record of the line at `line` from `to` on, whose line feed is
// `first` (below 64) bytes in, when the line has an "=" before it, and
// returns where the next record begins.
template <line_ends Ends, typename Steps>
inline char* put_short_line(const Steps& steps, char* to, const char* line, size_t first,
                            bool* all_converted)
{
    size_t name_size = steps.copy_first(to + 1, line);
    if (name_size >= first) [[unlikely]] {
        if (name_size == 64 && first > 32) {
            // The copy may have looked among the first 32 bytes only.
            name_size = steps.copy(to + 1, line, false);
        }
        if (name_size >= first) {
            *all_converted = false;
            return to;
        }
    }
    to[1 + name_size] = '\n';
    return end_record<Ends>(to, first);
}

// Puts the records of the short lines from `at` on, whose line ends are all
// as `Ends` says, straight into the output buffer from `*to_at` on, and
// returns where the first line that is not such a short line begins (or
// where too little input or room is left); `*to_at` is then where the next
// record goes. `feeds` are the line feeds of the block at `at`, which fits
// (block_fits), and it may move on from a block before `stop` (uniform_lines_stop).
//
// Nearly every line of an address book is short: it ends within 128 bytes
// of its start, with its "=" within the first 64, and holds no zero byte.
// The bitmaps of the blocks give its end, the vectors of its copy its "=",
// and its record is that copy, patched. Each 64-byte block is scanned once,
// and checked for a zero byte and for line ends of the other kind, before
// the lines that end in it are read, one for each of its line feeds; a line
// that began in the block before is read when its line feed is found.
template <typename Steps, line_ends Ends>
char* write_uniform_lines(const Steps& steps, bitmap feeds, char* at, char* end, char* stop,
                          char** to_at, char* room_end, bool* all_converted)
{
    char* to = *to_at;
    // The block being read, and where the line being read begins, counted
    // from the block's start: before it when the line began in a block
    // before.
    char* base = at;
    ptrdiff_t from = 0;
    to[0] = '\0';
    for (;;) {
        // A block without a line feed goes with the lines longer than 64 bytes
        // when its count of the first bit says 64.
        if (Steps::first_bit_of_0_is_64 || feeds != 0) [[likely]] {
            // The first line that ends in the block may have begun in a block
            // before, and be longer than 64 bytes.
            size_t first = Steps::first_bit(feeds) - static_cast<size_t>(from);
            // The next line begins `first` + 1 bytes on: counted so, as the
            // empty statement hides where `first` came from, the loop needs
            // no copy of the line feed's place.
            __asm__("" : "+r"(first));
            if (first < 64) [[likely]] {
                to = put_short_line<Ends>(steps, to, base + from, first, all_converted);
            } else if (Steps::first_bit_of_0_is_64 && feeds == 0) {
                if (from <= -64) {
                    // As below.
                    *to_at = to;
                    return base + from;
                }
                goto next_block;
            } else {
                const size_t name_size = first < 128 ? steps.copy(to + 1, base + from, true) : 64;
                if (name_size == 64) {
                    // Longer than the copy, an "=" past the first 64 bytes,
                    // or none: the general way.
                    *to_at = to;
                    return base + from;
                }
                to[1 + name_size] = '\n';
                to = end_record<Ends>(to, first);
            }
            from += static_cast<ptrdiff_t>(first) + 1;
            // The others begin after a line feed of the block.
            for (feeds &= feeds - 1; feeds != 0; feeds &= feeds - 1) {
                first = Steps::first_bit(feeds) - static_cast<size_t>(from);
                __asm__("" : "+r"(first));
                to = put_short_line<Ends>(steps, to, base + from, first, all_converted);
                from += static_cast<ptrdiff_t>(first) + 1;
            }
        } else if (from <= -64) {
            // A line that began before the block before this one and goes
            // through this one is longer than 128 bytes.
            *to_at = to;
            return base + from;
        }
    next_block:
        // On to the next block. Where the room, not the input, was what set
        // the stop, there may be room for more from here.
        if (base >= stop) [[unlikely]] {
            // Counted from the line, which may begin after `base`: a stop at
            // the line itself lets no block move on.
            stop = uniform_lines_stop(base + from, end, to, room_end);
            if (stop == nullptr || stop <= base + from || base >= stop) {
                *to_at = to;
                return base + from;
            }
        }
        base += 64;
        from -= 64;
        if (!steps.template scan_next<Ends>(base, &feeds)) {
            *to_at = to;
            return base + from;
        }
    }
}

// Puts the records of the short lines from `at` on with the steps of
// `Steps`, straight into the output buffer, and returns where the first line
// that is not short begins (or where too little input or room is left).
// Runs of lines that all end with CR LF, or all with LF, go in one go.
template <typename Steps>
char* write_short_lines(out_stream& out, char* at, char* end, bool* all_converted)
{
    char* to = out.reserve(0);
    if (to == nullptr) {
        return at;
    }
    char* const stop = uniform_lines_stop(at, end, to, out.room_end());
    if (stop == nullptr) {
        return at;
    }
    const Steps steps;
    const block_bits found = steps.scan(at);
    // The first line's end says which kind to try.
    const size_t first = found.feeds != 0 ? static_cast<size_t>(__builtin_ctzll(found.feeds)) : 0;
    char* next = at;
    if (first != 0 && at[first - 1] == '\r') {
        if (block_fits<line_ends::crlf>(found, 0)) {
            next = write_uniform_lines<Steps, line_ends::crlf>(steps, found.feeds, at, end, stop,
                                                               &to, out.room_end(), all_converted);
        }
    } else if (block_fits<line_ends::lf>(found, 0)) {
        next = write_uniform_lines<Steps, line_ends::lf>(steps, found.feeds, at, end, stop, &to,
                                                         out.room_end(), all_converted);
    }
    out.commit(to);
    return next;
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
__attribute__((target("avx2,bmi"), flatten)) records_result write_records_wide(out_stream& out,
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
