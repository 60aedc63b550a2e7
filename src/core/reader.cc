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
// after it, within 128 bytes of its start. Bitmaps of two 64-byte blocks
// give its line feeds and whether its name or value holds what a line
// cannot, and its line is one copy of the record, patched.

using vector = char __attribute__((vector_size(16)));

// Where the 64 bytes from `data` on hold what takes a record apart: bit i
// of a bitmap stands for byte i.
struct record_bits {
    bitmap feeds;        // line feeds
    bitmap name_flaws;   // "=", "_" and zero bytes: what a name cannot hold
    bitmap value_flaws;  // carriage returns and zero bytes: what a value cannot hold
};

inline bitmap mask_bits(vector mask)
{
    return static_cast<bitmap>(static_cast<unsigned>(__builtin_ia32_pmovmskb128(mask)));
}

inline record_bits scan_record_block(const char* data)
{
    record_bits bits = {0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const vector bytes = detail::load_block(data + 16 * i);
        const vector zeros = static_cast<vector>(bytes == 0);
        const int shift = 16 * i;
        bits.feeds |= mask_bits(static_cast<vector>(bytes == '\n')) << shift;
        bits.name_flaws |= mask_bits(static_cast<vector>(zeros | (bytes == '=') | (bytes == '_')))
                           << shift;
        bits.value_flaws |= mask_bits(static_cast<vector>(zeros | (bytes == '\r'))) << shift;
    }
    return bits;
}

// The first set bit, at `from` or after it, of the 128 bits `low` (bits 0
// to 63) and `high` (64 to 127); 128 when there is none.
inline size_t first_bit(bitmap low, bitmap high, size_t from)
{
    if (from < 64) {
        if (const bitmap left = low & (~bitmap{0} << from)) {
            return static_cast<size_t>(__builtin_ctzll(left));
        }
        from = 64;
    }
    if (from < 128) {
        if (const bitmap left = high & (~bitmap{0} << (from - 64))) {
            return 64 + static_cast<size_t>(__builtin_ctzll(left));
        }
    }
    return 128;
}

// The window that a short record and the byte after it lie in.
constexpr size_t SHORT_WINDOW = 128;

// Puts the lines of the short records from `at` on straight into the output
// buffer, and returns where the first record that is not short, or not
// whole and sound, begins (or where too little input or room is left).
char* read_short_records(out_stream& out, char* at, char* end, file_count* offset,
                         file_count* records, file_count* written)
{
    char* to = out.reserve(0);
    if (to == nullptr) {
        return at;
    }
    char* const room_end = out.room_end();
    while (static_cast<size_t>(end - at) >= SHORT_WINDOW &&
           static_cast<size_t>(room_end - to) >= SHORT_WINDOW + SCAN_PADDING && at[0] == '\0') {
        const record_bits first = scan_record_block(at);
        record_bits second = {0, 0, 0};
        size_t name_end = first_bit(first.feeds, 0, 1);
        size_t value_end = first_bit(first.feeds, 0, name_end + 1);
        if (value_end + 2 >= 64) {
            // The record, or the byte after it, goes on into the next block.
            second = scan_record_block(at + 64);
            name_end = first_bit(first.feeds, second.feeds, 1);
            value_end = first_bit(first.feeds, second.feeds, name_end + 1);
            if (value_end + 2 >= SHORT_WINDOW) {
                break;
            }
        }
        // 00 name 0A value 0A 0A, and a third 0A when the value ends with
        // its own; the name and the value hold nothing a line cannot.
        const auto feed_at = [&](size_t i) { return first_bit(first.feeds, second.feeds, i) == i; };
        if (!feed_at(value_end + 1) || name_end - 1 > NAME_MAX_LEN ||
            first_bit(first.name_flaws, second.name_flaws, 1) < name_end ||
            first_bit(first.value_flaws, second.value_flaws, name_end + 1) < value_end) {
            break;
        }
        const bool own_feed = feed_at(value_end + 2);
        // The line is the record's bytes from after the 00 to the value's
        // end: the name's line feed made "=", the value's made CR LF, or
        // kept when the value ends with its own.
        copy_blocks(to, at + 1, value_end);
        to[name_end - 1] = '=';
        if (own_feed) {
            to += value_end;
        } else {
            to[value_end - 1] = '\r';
            to[value_end] = '\n';
            to += value_end + 1;
        }
        const size_t record = own_feed ? value_end + 3 : value_end + 2;
        at += record;
        *offset += record;
        ++*records;
        ++*written;
    }
    out.commit(to);
    return at;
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
