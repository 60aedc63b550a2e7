#include "text_export.h"

#include "print.h"
#include "reader.h"
#include "streams.h"
#include "text_messages.h"
#include "writer.h"

namespace morvatel {

namespace {

constexpr int STATUS_WHOLE = 0;
constexpr int STATUS_FAILED = 1;

// The powers of ten that a file_count holds, largest first.
struct powers_of_ten {
    static constexpr size_t COUNT = [] {
        size_t digits = 1;
        for (file_count left = static_cast<file_count>(-1); left >= 10; left /= 10) {
            ++digits;
        }
        return digits;
    }();

    constexpr powers_of_ten()
    {
        file_count power = 1;
        for (size_t i = COUNT; i-- > 0; power *= 10) {
            values[i] = power;
        }
    }

    file_count values[COUNT] = {};
};

// A number in decimal or a byte in hexadecimal, as a message shows it.
class number_text {
  public:
    // Made without a division: a 64-bit one would be a call into a library
    // that a 16-bit target need not have.
    explicit number_text(file_count number)
    {
        static constexpr powers_of_ten POWERS;
        char* to = text_;
        for (const file_count power : POWERS.values) {
            char digit = '0';
            while (number >= power) {
                number -= power;
                ++digit;
            }
            if (digit != '0' || to != text_ || power == 1) {
                *to++ = digit;
            }
        }
        *to = '\0';
    }

    static number_text hex_byte(unsigned char byte)
    {
        static constexpr char DIGITS[] = "0123456789ABCDEF";
        number_text shown(0);
        shown.text_[0] = '0';
        shown.text_[1] = 'x';
        shown.text_[2] = DIGITS[byte >> 4];
        shown.text_[3] = DIGITS[byte & 15];
        shown.text_[4] = '\0';
        return shown;
    }

    const char* text() const { return text_; }

  private:
    char text_[powers_of_ten::COUNT + 1];  // the digits of any file_count and a zero byte
};

const char* flaw_message(record_flaw flaw)
{
    switch (flaw) {
        case record_flaw::name_equals:
            return MSG_ENTRY_NAME_EQUALS;
        case record_flaw::name_underscore:
            return MSG_ENTRY_NAME_UNDERSCORE;
        case record_flaw::name_zero:
            return MSG_ENTRY_NAME_ZERO;
        case record_flaw::name_long:
            return MSG_ENTRY_NAME_LONG;
        case record_flaw::value_zero:
            return MSG_ENTRY_VALUE_ZERO;
        case record_flaw::value_return:
            return MSG_ENTRY_VALUE_RETURN;
        case record_flaw::too_long:
        case record_flaw::none:
            break;
    }
    return MSG_ENTRY_TOO_LONG;
}

void print_damage(platform& os, const record_reader& reader)
{
    const number_text offset(reader.damage_offset());
    const number_text byte = number_text::hex_byte(reader.damage_byte());
    switch (reader.damage()) {
        case file_damage::no_start_mark:
            print_error(os, MSG_DAMAGED_START, offset.text(), byte.text());
            return;
        case file_damage::no_separator:
            print_error(os, MSG_DAMAGED_SEPARATOR, offset.text(), byte.text());
            return;
        case file_damage::cut:
        case file_damage::none:
            break;
    }
    print_error(os, MSG_DAMAGED_CUT, offset.text());
}

// Refuses, with its message, an input that is standard output itself, or
// may be: the text would be written into the file being read.
bool refuse_same_file(platform& os, const char* path, same_result same)
{
    if (same.error != 0) {
        print_error(os, MSG_TEXT_SAME_UNKNOWN, path, os.error_text(same.error));
        return true;
    }
    if (same.same) {
        print_error(os, MSG_TEXT_SAME_FILE, path);
        return true;
    }
    return false;
}

}  // namespace

int run_text_export(platform& os, int argc, const char* const* argv, stream_buffers buffers)
{
    const char* const path = argc >= 2 ? argv[1] : OUTPUT_NAME;
    const open_result input = os.open_read(path);
    if (input.error != 0) {
        print_error(os, MSG_TEXT_OPEN_FAILED, path, os.error_text(input.error));
        return STATUS_FAILED;
    }
    const open_result output = os.open_standard_output();
    if (output.error != 0) {
        print_error(os, MSG_TEXT_WRITE_FAILED, os.error_text(output.error));
        os.close(input.file);
        return STATUS_FAILED;
    }
    if (refuse_same_file(os, path, os.is_same_open_file(input.file, output.file))) {
        os.close(output.file);
        os.close(input.file);
        return STATUS_FAILED;
    }

    in_stream in(os, input.file, buffers.input(), buffers.input_size());
    out_stream out(os, output.file, buffers.output(), buffers.output_size());
    record_reader reader;
    bool all_written = true;
    read_event stop = read_event::end;
    int read_error = 0;
    for (bool reading = true; reading;) {
        byte_span bytes;
        const read_status status = in.read_more(&bytes);
        if (status == read_status::failed) {
            read_error = in.error();
            break;
        }
        const bool last = status == read_status::end;
        for (;;) {
            const read_event event = reader.read(out, &bytes, last);
            if (event == read_event::need_input) {
                break;
            }
            if (event != read_event::skipped) {
                stop = event;
                reading = false;
                break;
            }
            // The lines before the entry left out come before its message,
            // where both go to one screen.
            all_written = false;
            if (!out.drain()) {
                stop = read_event::put_failed;
                reading = false;
                break;
            }
            const number_text number(reader.record_number());
            const number_text offset(reader.record_offset());
            print_error(os, flaw_message(reader.flaw()), number.text(), offset.text());
        }
    }

    // The text is whole once the close succeeds; the messages about the
    // input follow it.
    const bool written = out.close();
    os.close(input.file);
    if (read_error != 0) {
        print_error(os, MSG_TEXT_READ_FAILED, path, os.error_text(read_error));
    } else if (stop == read_event::not_address_book) {
        print_error(os, MSG_TEXT_NOT_ADDRESS_BOOK, path);
    } else if (stop == read_event::broken) {
        print_damage(os, reader);
    }
    if (!written) {
        print_error(os, MSG_TEXT_WRITE_FAILED, os.error_text(out.error()));
        return STATUS_FAILED;
    }
    if (stop == read_event::not_address_book) {
        return STATUS_FAILED;
    }
    const number_text entries(reader.entries_written());
    if (all_written && read_error == 0 && stop == read_event::end) {
        print_error(os, MSG_TEXT_SUCCESS, path, entries.text());
        return STATUS_WHOLE;
    }
    print_error(os, MSG_TEXT_PARTIAL, path, entries.text());
    return STATUS_FAILED;
}

}  // namespace morvatel
