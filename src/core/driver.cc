#include "driver.h"

#include "entry.h"
#include "messages.h"
#include "print.h"
#include "streams.h"
#include "writer.h"

namespace morvatel {

namespace {

constexpr int STATUS_CONVERTED = 0;
constexpr int STATUS_FAILED = 1;

bool is_yes(int key)
{
    return key == 'y' || key == 'Y';
}

// Prints why the input is not converted when it is, or may be, the address
// book file itself; false when it surely is not.
bool refuse_same_file(platform& os, const char* path, same_result same)
{
    if (same.error != 0) {
        print(os, MSG_SAME_UNKNOWN, path, os.error_text(same.error));
        return true;
    }
    if (same.same) {
        print(os, MSG_SAME_FILE, path);
        return true;
    }
    return false;
}

}  // namespace

int run_conversion(platform& os, int argc, const char* const* argv, stream_buffers buffers)
{
    if (argc < 2) {
        print(os, MSG_USAGE);
        return STATUS_FAILED;
    }
    const char* const path = argv[1];

    // The input opens before anything touches the output, so a mistyped path
    // leaves an existing address book file alone.
    const open_result input = os.open_read(path);
    if (input.error != 0) {
        print(os, MSG_OPEN_FAILED, path, os.error_text(input.error));
        return STATUS_FAILED;
    }
    // An input that is the address book file itself would be destroyed by
    // the conversion; one that may be is refused all the same.
    const same_result named = os.is_same_file(path, input.file, OUTPUT_NAME);
    if (refuse_same_file(os, path, named)) {
        return STATUS_FAILED;
    }
    if (os.exists(OUTPUT_NAME)) {
        print(os, MSG_OVERWRITE);
        if (!is_yes(os.read_key())) {
            return STATUS_FAILED;
        }
    }

    // The file is opened uncut and compared once more, by what is open, so
    // that nothing put under the name since the first check can be the input.
    const open_result output = os.open_write(OUTPUT_NAME);
    if (output.error != 0) {
        print(os, MSG_CREATE_FAILED, os.error_text(output.error));
        return STATUS_FAILED;
    }
    const same_result opened = os.is_same_open_file(input.file, output.file);
    if (refuse_same_file(os, path, opened)) {
        os.close(output.file);
        return STATUS_FAILED;
    }
    if (const int error = os.truncate(output.file); error != 0) {
        os.close(output.file);
        print(os, MSG_CREATE_FAILED, os.error_text(error));
        return STATUS_FAILED;
    }

    in_stream in(os, input.file, buffers.input(), buffers.input_size());
    out_stream out(os, output.file, buffers.output(), buffers.output_size());
    // A failure here shows at a later put or at the close.
    write_signature(out);

    // Each read's whole pieces are converted before the next read; the
    // unfinished piece at its end goes on with the next one.
    bool all_converted = true;
    for (;;) {
        byte_span bytes;
        const read_status status = in.read_more(&bytes);
        if (status == read_status::failed) {
            // The partial file stays, as after a failed write.
            out.close();
            print(os, MSG_READ_FAILED, path, os.error_text(in.error()));
            return STATUS_FAILED;
        }
        const bool last = status == read_status::end;
        const records_result done = write_records(out, bytes, last);
        all_converted = all_converted && done.all_converted;
        if (done.failed) {
            out.close();
            print(os, MSG_WRITE_FAILED, os.error_text(out.error()));
            return STATUS_FAILED;
        }
        if (last) {
            break;
        }
        in.keep(bytes.data + bytes.size, static_cast<size_t>(bytes.data + bytes.size - done.rest));
    }

    if (!out.close()) {
        print(os, MSG_WRITE_FAILED, os.error_text(out.error()));
        return STATUS_FAILED;
    }
    if (all_converted) {
        print(os, MSG_SUCCESS, path);
    } else {
        print(os, MSG_PARTIAL);
    }
    os.close(input.file);
    return STATUS_CONVERTED;
}

}  // namespace morvatel
