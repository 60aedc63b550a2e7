#include "reader.h"

#include "entry.h"
#include "writer.h"

namespace morvatel {

namespace {

// The most bytes that the name and the value of one record hold together:
// those of one piece of a line, less its "=".
constexpr size_t ENTRY_MAX_LEN = PIECE_MAX_LEN - 1;

bool same_bytes(const char* one, const char* other, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        if (one[i] != other[i]) {
            return false;
        }
    }
    return true;
}

// The first of the bytes `one`, `other` and `third` in [data, data + size),
// or null.
char* scan_for_any(char* data, char one, char other, char third, size_t size)
{
    char* const found = scan_for_either(data, one, other, size);
    const size_t before = found != nullptr ? static_cast<size_t>(found - data) : size;
    char* const earlier = scan_for(data, third, before);
    return earlier != nullptr ? earlier : found;
}

#if defined(MORVATEL_BLOCK_SCANS)

// Nearly every record of an address book is short: it ends, with the byte
// after it, within 128 bytes of its start. Bitmaps of the input's 64-byte
// blocks give its line feeds and whether its name or value holds what a
// line cannot, and its line is one copy of the record, patched. Each block
// is scanned once for all the records in it: the records are read through
// a window of two blocks, which moves on a block at a time.

// Where the 64 bytes from a block's start hold what takes a record apart:
// bit i of a bitmap stands for byte i.
struct record_bits {
    bitmap feeds;        // line feeds
    bitmap name_flaws;   // "=", "_" and zero bytes: what a name cannot hold
    bitmap value_flaws;  // carriage returns and zero bytes: what a value cannot hold
};

// The lowest set bit of `bits` alone, 0 when there is none.
inline bitmap lowest_bit(bitmap bits)
{
    return bits & (~bits + 1);
}

inline size_t bit_number(bitmap bit)
{
    return static_cast<size_t>(__builtin_ctzll(bit));
}

// The window that a short record and the byte after it lie in.
constexpr size_t SHORT_WINDOW = 128;

// The block steps on 16-byte vectors (SSE2).
struct narrow_steps {
    using vector = vector16;

    static record_bits scan(const char* data)
    {
        record_bits found = {0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            const vector bytes = load16(data + 16 * i);
            const vector zeros = static_cast<vector>(bytes == 0);
            const int shift = 16 * i;
            found.feeds |= mask_bits(static_cast<vector>(bytes == '\n')) << shift;
            found.name_flaws |=
                mask_bits(static_cast<vector>(zeros | (bytes == '=') | (bytes == '_'))) << shift;
            found.value_flaws |= mask_bits(static_cast<vector>(zeros | (bytes == '\r'))) << shift;
        }
        return found;
    }

    // Copies the 64 bytes from `from` on, and the 64 after them when `more`.
    static void copy(char* to, const char* from, bool more)
    {
        for (size_t at = 0; at < (more ? 128u : 64u); at += 16) {
            __builtin_memcpy(to + at, from + at, 16);
        }
    }
};

template <typename Steps>
char* read_short_records_with(out_stream& out, char* at, char* end, file_count* offset,
                              file_count* records, file_count* written);

#if defined(__x86_64__)
#define MORVATEL_WIDE_READER 1

// On processors with AVX2 the plain records take steps of their own. A
// record is plain when it ends with its empty line alone, is short enough,
// and its name and value hold nothing that a line cannot:
//
//   00 name 0A value 0A 0A    ->    name = value CR LF
//
// Its line is then its own bytes less the 00, with the name's line feed
// made "=" and the value's made CR. Each 64-byte block is scanned once, for
// its zero bytes and line feeds, and all of its records are checked at once
// on these two bitmaps:
//
// - every name runs from after its 00 to the first line feed: the bits
//   after the zero bytes taken from the line feeds' bitmap clear each name's
//   line feed and set the bits before it, with a borrow into the block's
//   first bit where a name whose line feed is still to come runs into it;
// - the other line feeds are the two bytes before each zero byte, and
//   nothing else: the bits of these line feeds, two bytes on, are those of
//   the zero bytes and of the bytes after them. Looking back only, this
//   holds every record that ends before the block's last byte, whatever
//   follows it; so a record is made when the byte after its end has been
//   checked too, from the bits of the bytes after the zero bytes.
//
// That leaves what a name or a value may hold: "=" and "_" (not in a name)
// and carriage returns (not in a value), which are looked for only in a
// block that may hold any of them. Whatever else (a flaw, damage, a value
// with its own line feed, a record too long, the end of the input or of
// the room) stops the steps at the start of its record, where the general
// way takes it on.
//
// The lines are made a block at a time: the block's 64 bytes are put where
// the record that runs into it puts them, from the vectors of its scan, and
// at each record's end its name's line feed and its value's are patched and
// the 64 bytes from the next record's start put once more, one byte further
// back, over what went there before. Every byte of the input is thus put
// once for its block and once for each record that begins in the 64 bytes
// before it, whatever the length of the records.

using lanes32 = long long __attribute__((vector_size(32)));

struct plain_block {
    bitmap zeros;
    bitmap feeds;
    vector32 odd;  // not all zero where the block may hold "=", "_" or a carriage return
};

// A byte's half, rounded up, tells "=" (0x3D), "_" (0x5F) and the carriage
// return (0x0D) apart by its low four bits (0x1F, 0x30, 0x07): one look-up
// in these halves finds them, with ">", "`" and 0x0E, which share their
// halves, and which the check then finds sound.
__attribute__((target("avx2"))) inline vector32 halves_wanted()
{
    return vector32{'\x30', '\x80', '\x80', '\x80', '\x80', '\x80', '\x80', '\x07',
                    '\x80', '\x80', '\x80', '\x80', '\x80', '\x80', '\x80', '\x1F',
                    '\x30', '\x80', '\x80', '\x80', '\x80', '\x80', '\x80', '\x07',
                    '\x80', '\x80', '\x80', '\x80', '\x80', '\x80', '\x80', '\x1F'};
}

__attribute__((target("avx2"))) inline plain_block scan_plain(const char* data)
{
    const vector32 halves = halves_wanted();
    const vector32 low = load32(data);
    const vector32 high = load32(data + 32);
    const vector32 none = {};
    const vector32 low_halves = __builtin_ia32_pavgb256(low, none);
    const vector32 high_halves = __builtin_ia32_pavgb256(high, none);
    plain_block found;
    found.odd =
        static_cast<vector32>((__builtin_ia32_pshufb256(halves, low_halves) == low_halves) |
                              (__builtin_ia32_pshufb256(halves, high_halves) == high_halves));
    found.zeros = mask_bits(static_cast<vector32>(low == 0)) |
                  mask_bits(static_cast<vector32>(high == 0)) << 32;
    found.feeds = mask_bits(static_cast<vector32>(low == '\n')) |
                  mask_bits(static_cast<vector32>(high == '\n')) << 32;
    return found;
}

// Whether the names (bits set) of the block at `data` hold no "=" or "_",
// and the rest of it no carriage return.
__attribute__((target("avx2"), noinline, cold)) bool plain_names_and_values(const char* data,
                                                                            bitmap names)
{
    bitmap name_flaws = 0;
    bitmap returns = 0;
    for (int i = 0; i < 2; ++i) {
        const vector32 bytes = load32(data + 32 * i);
        name_flaws |= mask_bits(static_cast<vector32>((bytes == '=') | (bytes == '_'))) << (32 * i);
        returns |= mask_bits(static_cast<vector32>(bytes == '\r')) << (32 * i);
    }
    return (name_flaws & names) == 0 && (returns & ~names) == 0;
}

__attribute__((target("avx2"))) inline bool may_be_odd(vector32 odd)
{
    const lanes32 lanes = __builtin_bit_cast(lanes32, odd);
    return __builtin_ia32_ptestz256(lanes, lanes) == 0;
}

// A byte's place counted from a block's start: negative before it.
using place = __PTRDIFF_TYPE__;

// `from` less `taken` and less `*borrow` (0 or 1), which is then set to
// the borrow out of it.
inline bitmap subtract_with_borrow(bitmap from, bitmap taken, unsigned char* borrow)
{
    unsigned long long difference;
#if defined(__clang__)
    *borrow = __builtin_ia32_subborrow_u64(*borrow, from, taken, &difference);
#else
    *borrow = __builtin_ia32_sbb_u64(*borrow, from, taken, &difference);
#endif
    return difference;
}

__attribute__((target("avx2"))) inline void put32(char* to, vector32 bytes)
{
    __builtin_memcpy(to, &bytes, sizeof bytes);
}

__attribute__((target("avx2"))) inline void copy32(char* to, const char* from)
{
    put32(to, load32(from));
}

// How the loop of the steps below left (the numbers are written into it):
// what stops them, or what it leaves to the code around it.
enum class steps_stop : unsigned {
    unsound = 1,  // the block breaks the checks on its bitmaps
    odd = 2,      // the block may hold "=", "_" or a carriage return
    longer = 3,   // the block's first record is a longer one
    last = 4,     // no block is left
};

// Puts the lines of the plain records from `at` on straight into the output
// buffer, and returns where the first record that is not plain, or not
// whole, begins (or where too little input or room is left).
__attribute__((target("avx2,bmi"))) char* read_plain_records_wide(out_stream& out, char* at,
                                                                  char* end, file_count* offset,
                                                                  file_count* records,
                                                                  file_count* written)
{
    char* const to = out.reserve(0);
    if (to == nullptr || end - at < 64 || *at != '\0' || out.room_end() - to < 160 + 64) {
        return at;
    }
    // The blocks taken lie in the input, and the bytes put for their
    // records, with the 64 bytes put after the last record's end, in the
    // room: a line is shorter than its record, so the output never gets
    // further on than the input.
    const size_t input = static_cast<size_t>(end - at) - 64;
    const size_t room = static_cast<size_t>(out.room_end() - to) - 160;
    char* base = at;
    char* const last = base + (input < room ? input : room);
    // Where the bytes of the record being read go: byte i of the block at
    // `base` to `line` + i. Its name's line feed, counted from `base` (0 at
    // the start of a block while it is still to come), and where a record
    // that ends there is a longer one: 85 bytes after its 00.
    char* line = to - 1;
    const place first_shift = line - base;
    place name_end = 0;
    place long_start = 85;
    // The first block. Its first record's 00 is no record's end, and its
    // name starts at that 00, as the name of a record that runs on into a
    // block starts at the block's first bit: a borrow into it, which the
    // name's line feed, still to come, tells.
    const plain_block block = scan_plain(at);
    copy32(line + 1, base + 1);
    copy32(line + 33, base + 33);
    bitmap zeros_before = block.zeros & ~bitmap{1};
    bitmap ends = zeros_before << 1;
    unsigned char borrow = 1;
    bitmap turned = subtract_with_borrow(block.feeds, ends, &borrow);
    bitmap value_feeds_before = block.feeds & turned;
    if (value_feeds_before << 2 != (zeros_before | ends) ||
        (may_be_odd(block.odd) && !plain_names_and_values(base, turned ^ block.feeds))) {
        return at;
    }
    bitmap name_feeds = block.feeds & ~turned;
    name_end = static_cast<place>(lowest_bit_number(name_feeds));
    name_feeds &= name_feeds - 1;
    // The blocks after it, in a loop written out for the registers it
    // holds (the compiler's own kept fewer of them, and moved them more):
    //
    // - the records of the block at `base`, checked: those that end before
    //   it or in it, but for its last byte, each one's end the byte before a
    //   name's start (a bit of `ends`), the first of them checked for its
    //   length;
    // - the next block: its bytes put, and its bitmaps, as for the first
    //   block, but that the bits after its zero bytes start with the last
    //   zero byte before it, and that its borrow is that of a name still
    //   to come.
    //
    // The sanitizers do not see the loads and stores written out here: they
    // stay within the bounds counted above (`last`, with the input's padding
    // and the room's 160 bytes), and the fuzz target of the wide steps holds
    // the lines they make against those of the portable steps.
    const vector32 none = {};
    const vector32 feed = none + '\n';
    for (;;) {
        place start;
        bitmap zeros;
        bitmap feeds;
        steps_stop stop;
        vector32 low;
        vector32 high;
        vector32 spare;
        __asm__ volatile(
            "10:\n\t"
            "test %[ends], %[ends]\n\t"
            "jz 20f\n\t"
            "tzcnt %[ends], %[start]\n\t"
            "cmp %[long_start], %[start]\n\t"
            "jg 93f\n"
            "11:\n\t"
            "movb $0x3d, (%[line],%[name_end])\n\t"
            "movb $0x0d, -3(%[line],%[start])\n\t"
            "sub $1, %[line]\n\t"
            "vmovdqu (%[base],%[start]), %[low]\n\t"
            "vmovdqu %[low], (%[line],%[start])\n\t"
            "vmovdqu 32(%[base],%[start]), %[high]\n\t"
            "vmovdqu %[high], 32(%[line],%[start])\n\t"
            "lea 84(%[start]), %[long_start]\n\t"
            "tzcnt %[name_feeds], %[name_end]\n\t"
            "blsr %[name_feeds], %[name_feeds]\n\t"
            "blsr %[ends], %[ends]\n\t"
            "tzcnt %[ends], %[start]\n\t"
            "jnc 11b\n"
            "20:\n\t"
            "add $64, %[base]\n\t"
            "cmp %[last], %[base]\n\t"
            "ja 94f\n\t"
            "add $64, %[line]\n\t"
            "sub $64, %[long_start]\n\t"
            "sub $64, %[name_end]\n\t"
            "vmovdqu (%[base]), %[low]\n\t"
            "vmovdqu 32(%[base]), %[high]\n\t"
            "vmovdqu %[low], (%[line])\n\t"
            "vmovdqu %[high], 32(%[line])\n\t"
            "vpcmpeqb %[none], %[low], %[spare]\n\t"
            "vpmovmskb %[spare], %k[zeros]\n\t"
            "vpcmpeqb %[none], %[high], %[spare]\n\t"
            "vpmovmskb %[spare], %k[turned]\n\t"
            "shl $32, %[turned]\n\t"
            "or %[turned], %[zeros]\n\t"
            "vpcmpeqb %[feed], %[low], %[spare]\n\t"
            "vpmovmskb %[spare], %k[feeds]\n\t"
            "vpcmpeqb %[feed], %[high], %[spare]\n\t"
            "vpmovmskb %[spare], %k[turned]\n\t"
            "shl $32, %[turned]\n\t"
            "or %[turned], %[feeds]\n\t"
            // The halves' look-up of scan_plain, which leaves the block's
            // `odd` in `low`.
            "vpavgb %[none], %[low], %[low]\n\t"
            "vpavgb %[none], %[high], %[high]\n\t"
            "vpshufb %[low], %[halves], %[spare]\n\t"
            "vpcmpeqb %[spare], %[low], %[low]\n\t"
            "vpshufb %[high], %[halves], %[spare]\n\t"
            "vpcmpeqb %[spare], %[high], %[high]\n\t"
            "vpor %[high], %[low], %[low]\n\t"
            // The checks, as of the first block: the starts in
            // `zeros_before`, the values' line feeds in `start`, and their
            // bits two bytes on in `value_feeds_before`, against those of
            // the starts and zero bytes.
            "shrd $63, %[zeros], %[zeros_before]\n\t"
            "cmp $1, %[name_end]\n\t"
            "mov %[feeds], %[turned]\n\t"
            "sbb %[zeros_before], %[turned]\n\t"
            "andn %[feeds], %[turned], %[name_feeds]\n\t"
            "andn %[feeds], %[name_feeds], %[start]\n\t"
            "shrd $62, %[start], %[value_feeds_before]\n\t"
            "mov %[zeros_before], %[ends]\n\t"
            "or %[zeros], %[zeros_before]\n\t"
            "cmp %[zeros_before], %[value_feeds_before]\n\t"
            "jne 91f\n\t"
            "mov %[start], %[value_feeds_before]\n\t"
            "mov %[zeros], %[zeros_before]\n\t"
            "test %[name_end], %[name_end]\n\t"
            "jnz 21f\n\t"
            "tzcnt %[name_feeds], %[name_end]\n\t"
            "blsr %[name_feeds], %[name_feeds]\n"
            "21:\n\t"
            "vptest %[low], %[low]\n\t"
            "jz 10b\n\t"
            "mov $2, %k[stop]\n\t"
            "jmp 99f\n"
            "91:\n\t"
            "mov $1, %k[stop]\n\t"
            "jmp 99f\n"
            "93:\n\t"
            "mov $3, %k[stop]\n\t"
            "jmp 99f\n"
            "94:\n\t"
            "sub $64, %[base]\n\t"
            "mov $4, %k[stop]\n"
            "99:"
            : [base] "+r"(base), [line] "+r"(line), [name_end] "+r"(name_end),
              [long_start] "+r"(long_start), [name_feeds] "+r"(name_feeds), [ends] "+r"(ends),
              [zeros_before] "+r"(zeros_before), [value_feeds_before] "+r"(value_feeds_before),
              [start] "=&r"(start), [zeros] "=&r"(zeros), [feeds] "=&r"(feeds),
              [turned] "=&r"(turned), [stop] "=&r"(stop), [low] "=&x"(low), [high] "=&x"(high),
              [spare] "=&x"(spare)
            : [last] "m"(last), [none] "x"(none), [feed] "x"(feed), [halves] "x"(halves_wanted())
            : "cc", "memory");
        if (stop == steps_stop::odd) {
            // A block that may hold "=", "_" or a carriage return: checked
            // byte by byte, its records are then read as any.
            if (!plain_names_and_values(base, turned ^ feeds)) {
                break;
            }
            continue;
        }
        if (stop != steps_stop::longer) {
            break;
        }
        // A longer record (its line, of more than 83 bytes, may hold a name
        // too long): it stops the steps when the general way has to take
        // it. Otherwise the loop makes it as any, once its end no longer
        // lies past `long_start`.
        const place open = long_start - 85;
        if (name_end - open > place{NAME_MAX_LEN + 1} ||
            start - 1 - open > place{ENTRY_MAX_LEN + 4}) {
            break;
        }
        long_start = start;
    }
    const place open = long_start - 85;
    out.commit(line + open + 1);
    const file_count count = static_cast<file_count>(first_shift - (line - base));
    char* const stop = base + open;
    *offset += static_cast<file_count>(stop - at);
    *records += count;
    *written += count;
    return stop;
}
#endif

// Puts the lines of the short records from `at` on straight into the output
// buffer, with the block steps of `Steps`, and returns where the first
// record that is not short, or not whole and sound, begins (or where too
// little input or room is left).
template <typename Steps>
char* read_short_records_with(out_stream& out, char* at, char* end, file_count* offset,
                              file_count* records, file_count* written)
{
    char* to = out.reserve(0);
    if (to == nullptr || static_cast<size_t>(end - at) < SHORT_WINDOW ||
        static_cast<size_t>(out.room_end() - to) < SHORT_WINDOW + SCAN_PADDING) {
        return at;
    }
    // A record's line is shorter than the record, so the output never gets
    // further on than the input: one bound on `at` keeps both a window of
    // input and a window of room, with the copies' spill, ahead.
    const size_t input = static_cast<size_t>(end - at) - SHORT_WINDOW;
    const size_t room = static_cast<size_t>(out.room_end() - to) - SHORT_WINDOW - SCAN_PADDING;
    char* const last = at + (input < room ? input : room);
    char* const start = at;
    // The window: the bitmaps of the block at `base` (low) and of the next
    // (high). A record read through it starts in its low block; the window
    // lies within the 128 bytes from the record on, which are input.
    char* base = at;
    record_bits low = Steps::scan(base);
    record_bits high = Steps::scan(base + 64);
    file_count count = 0;
    while (at <= last && at[0] == '\0') {
        size_t from = static_cast<size_t>(at - base);
        while (from >= 64) {
            base += 64;
            from -= 64;
            low = high;
            high = Steps::scan(base + 64);
        }
        // The record's bits, counted from its 00: `near`, the first 64 of
        // them. Bit 0, the 00, is a zero byte of both flaw maps.
        const bitmap near = bits_from(low.feeds, high.feeds, from);
        const bitmap name_flaws = bits_from(low.name_flaws, high.name_flaws, from);
        const bitmap value_flaws = bits_from(low.value_flaws, high.value_flaws, from);
        // The name's line feed, then the value's, each as its bit alone.
        // A name of 63 bytes or more goes the general way.
        const bitmap name_feed = lowest_bit(near);
        const bitmap after_name = near ^ name_feed;
        const bitmap before_name = name_feed - 1;
        if (name_feed == 0 || (name_flaws & before_name & ~bitmap{1}) != 0) {
            break;
        }
        size_t value_end;
        bool own_feed;
        if (const bitmap value_feed = lowest_bit(after_name); value_feed - 1 < bitmap{1} << 61) {
            // 00 name 0A value 0A 0A, and a third 0A when the value ends
            // with its own, all in the 64 bits.
            if ((after_name & value_feed << 1) == 0 ||
                (value_flaws & ((value_feed - 1) ^ before_name)) != 0) {
                break;
            }
            own_feed = (after_name & value_feed << 2) != 0;
            value_end = bit_number(value_feed);
            Steps::copy(to, at + 1, false);
        } else {
            // The same over the 128 bits from the 00: `near`, then `far`,
            // whose bits below 64 - from are the window's. When they do
            // not hold the record and the byte after it, the window starts
            // again at the record.
            const bitmap far = high.feeds >> from;
            value_end = after_name != 0 ? bit_number(after_name)
                        : far != 0      ? 64 + bit_number(far)
                                        : SHORT_WINDOW;
            if (value_end + 2 >= SHORT_WINDOW - from) {
                if (from == 0) {
                    break;
                }
                base = at;
                low = Steps::scan(base);
                high = Steps::scan(base + 64);
                continue;
            }
            const auto feed_at = [&](size_t i) {
                return ((i < 64 ? near >> i : far >> (i - 64)) & 1) != 0;
            };
            // The value's flaws: those after the name's line feed among the
            // near bits, and among the far ones those before its end.
            const bitmap near_value = value_flaws & ~(before_name | name_feed) &
                                      (value_end < 64 ? (bitmap{1} << value_end) - 1 : ~bitmap{0});
            const bitmap far_value =
                value_end > 64 ? high.value_flaws >> from & ((bitmap{1} << (value_end - 64)) - 1)
                               : 0;
            if (!feed_at(value_end + 1) || (near_value | far_value) != 0) {
                break;
            }
            own_feed = feed_at(value_end + 2);
            Steps::copy(to, at + 1, true);
        }
        // The line is the record's bytes from after the 00 to the value's
        // end: the name's line feed made "=", the value's made CR LF, or
        // kept when the value ends with its own.
        to[bit_number(name_feed) - 1] = '=';
        if (own_feed) {
            to += value_end;
        } else {
            to[value_end - 1] = '\r';
            to[value_end] = '\n';
            to += value_end + 1;
        }
        at += own_feed ? value_end + 3 : value_end + 2;
        ++count;
    }
    out.commit(to);
    *offset += static_cast<file_count>(at - start);
    *records += count;
    *written += count;
    return at;
}

char* read_short_records(out_stream& out, char* at, char* end, file_count* offset,
                         file_count* records, file_count* written)
{
#if defined(MORVATEL_WIDE_READER)
    if (wide_scans_allowed()) {
        return read_plain_records_wide(out, at, end, offset, records, written);
    }
#endif
    return read_short_records_with<narrow_steps>(out, at, end, offset, records, written);
}

#endif

}  // namespace

void record_reader::take_name(const char* from, size_t size)
{
    if (flaw_ != record_flaw::none) {
        return;
    }
    // The first byte that the name cannot hold, and the first byte past the
    // longest name: the earlier of them is the flaw, the byte's own first.
    char* const data = const_cast<char*>(from);
    const char* const bad = scan_for_any(data, '=', '_', '\0', size);
    const size_t room = NAME_MAX_LEN - name_size_;
    if (bad != nullptr && static_cast<size_t>(bad - from) <= room) {
        note(*bad == '='   ? record_flaw::name_equals
             : *bad == '_' ? record_flaw::name_underscore
                           : record_flaw::name_zero);
        return;
    }
    if (size > room) {
        note(record_flaw::name_long);
        return;
    }
    copy_bytes(line_ + line_size_, from, size);
    line_size_ += size;
    name_size_ += size;
}

void record_reader::take_value(const char* from, size_t size)
{
    if (flaw_ != record_flaw::none) {
        return;
    }
    char* const data = const_cast<char*>(from);
    const char* const bad = scan_for_either(data, '\0', '\r', size);
    const size_t room = ENTRY_MAX_LEN - name_size_ - value_size_;
    if (bad != nullptr && static_cast<size_t>(bad - from) <= room) {
        note(*bad == '\0' ? record_flaw::value_zero : record_flaw::value_return);
        return;
    }
    if (size > room) {
        note(record_flaw::too_long);
        return;
    }
    copy_bytes(line_ + line_size_, from, size);
    line_size_ += size;
    value_size_ += size;
}

read_event record_reader::read(out_stream& out, byte_span* bytes, bool last)
{
    char* at = bytes->data;
    char* const end = bytes->data + bytes->size;
    const auto leave = [&](read_event event) {
        *bytes = byte_span{at, static_cast<size_t>(end - at)};
        return event;
    };
    // Where the file breaks the format: at `at`, or at its end.
    const auto broken = [&](file_damage damage) {
        damage_ = damage;
        damage_byte_ = at != end ? static_cast<unsigned char>(*at) : 0;
        return leave(read_event::broken);
    };
    for (;;) {
        const size_t left = static_cast<size_t>(end - at);
        switch (phase_) {
            case phase::signature: {
                const size_t matched = static_cast<size_t>(offset_);
                const size_t size =
                    left < SIGNATURE_SIZE - matched ? left : SIGNATURE_SIZE - matched;
                if (!same_bytes(at, SIGNATURE + matched, size)) {
                    return leave(read_event::not_address_book);
                }
                at += size;
                offset_ += size;
                if (offset_ < SIGNATURE_SIZE) {
                    return leave(last ? read_event::not_address_book : read_event::need_input);
                }
                phase_ = phase::start;
                break;
            }
            case phase::start:
#if defined(MORVATEL_BLOCK_SCANS)
                at = read_short_records(out, at, end, &offset_, &records_, &written_);
#endif
                if (at == end) {
                    return leave(last ? read_event::end : read_event::need_input);
                }
                if (*at != '\0') {
                    return broken(file_damage::no_start_mark);
                }
                record_start_ = offset_;
                ++records_;
                flaw_ = record_flaw::none;
                name_size_ = 0;
                value_size_ = 0;
                line_size_ = 0;
                ++at;
                ++offset_;
                phase_ = phase::name;
                break;
            case phase::name:
            case phase::value: {
                char* const feed = scan_for(at, '\n', left);
                const size_t size = feed != nullptr ? static_cast<size_t>(feed - at) : left;
                if (phase_ == phase::name) {
                    take_name(at, size);
                } else {
                    take_value(at, size);
                }
                at += size;
                offset_ += size;
                if (feed == nullptr) {
                    return last ? broken(file_damage::cut) : leave(read_event::need_input);
                }
                ++at;
                ++offset_;
                if (phase_ == phase::name) {
                    if (flaw_ == record_flaw::none) {
                        line_[line_size_++] = '=';
                    }
                    phase_ = phase::value;
                } else {
                    phase_ = phase::separator;
                }
                break;
            }
            case phase::separator:
                if (at == end) {
                    return last ? broken(file_damage::cut) : leave(read_event::need_input);
                }
                if (*at != '\n') {
                    return broken(file_damage::no_separator);
                }
                ++at;
                ++offset_;
                phase_ = phase::after;
                break;
            case phase::after: {
                // A third line feed is the value's own.
                if (at == end && !last) {
                    return leave(read_event::need_input);
                }
                const bool own_feed = at != end && *at == '\n';
                if (own_feed) {
                    ++at;
                    ++offset_;
                    if (name_size_ + value_size_ == ENTRY_MAX_LEN) {
                        note(record_flaw::too_long);
                    }
                }
                phase_ = phase::start;
                if (flaw_ != record_flaw::none) {
                    return leave(read_event::skipped);
                }
                if (own_feed) {
                    line_[line_size_++] = '\n';
                } else {
                    line_[line_size_++] = '\r';
                    line_[line_size_++] = '\n';
                }
                if (!out.put(line_, line_size_)) {
                    return leave(read_event::put_failed);
                }
                ++written_;
                break;
            }
        }
    }
}

}  // namespace morvatel
