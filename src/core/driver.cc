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

// The message that refuses the input when it is, or may be, the address
// book file itself (with the input path, then the error's text if there is
// one); null when it surely is not.
const char* same_file_refusal(same_result same)
{
    return same.error != 0 ? MSG_SAME_UNKNOWN : same.same ? MSG_SAME_FILE : nullptr;
}

// Removes the new file, closed, that a run gives up, and says so when it
// cannot be removed.
void discard(platform& os, const replacement& output)
{
    if (output.temporary == nullptr) {
        return;
    }
    if (const int removed = os.remove(output.temporary); removed != 0) {
        print(os, MSG_REMOVE_FAILED, output.temporary, os.error_text(removed));
    }
}

// Ends a run that failed after create_beside: removes the new file, so that
// the folder is left as it was, prints the failure's message (`format` with
// the input path, if given, and the text of `error`, if not 0), and says so
// if the new file could not be removed (as discard does, but after the
// failure's message: the file is removed first).
int abandon(platform& os, const replacement& output, const char* format, const char* path,
            int error)
{
    const int removed = output.temporary != nullptr ? os.remove(output.temporary) : 0;
    if (path == nullptr) {
        print(os, format, os.error_text(error));
    } else if (error != 0) {
        print(os, format, path, os.error_text(error));
    } else {
        print(os, format, path);
    }
    if (removed != 0) {
        print(os, MSG_REMOVE_FAILED, output.temporary, os.error_text(removed));
    }
    return STATUS_FAILED;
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
    if (const char* refusal = same_file_refusal(named); refusal != nullptr) {
        print(os, refusal, path, named.error != 0 ? os.error_text(named.error) : nullptr);
        return STATUS_FAILED;
    }
    // Nothing is replaced that the user was not asked about.
    bool asked = false;
    if (os.exists(OUTPUT_NAME)) {
        print(os, MSG_OVERWRITE);
        if (!is_yes(os.read_key(input.file))) {
            return STATUS_FAILED;
        }
        asked = true;
    }

    // The new address book is written beside the old one and takes its
    // place only once it is whole and on the disk: until then the old file
    // is never opened for writing, so no failure or crash can cost it.
    const replacement output = os.create_beside(OUTPUT_NAME);
    if (output.error != 0) {
        print(os, MSG_CREATE_FAILED, os.error_text(output.error));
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
            out.close();
            return abandon(os, output, MSG_READ_FAILED, path, in.error());
        }
        const bool last = status == read_status::end;
        const records_result done = write_records(out, bytes, last);
        all_converted = all_converted && done.all_converted;
        if (done.failed || last) {
            break;  // a failed put shows again at the commit
        }
        in.keep(bytes.data + bytes.size, static_cast<size_t>(bytes.data + bytes.size - done.rest));
    }

    // A failed put shows here again, and nothing more is tried; the error
    // shown is that of the close when the close failed too.
    const bool committed = out.commit();
    if (!out.close() || !committed) {
        return abandon(os, output, MSG_WRITE_FAILED, nullptr, out.error());
    }
    while (output.temporary != nullptr) {
        // Something put under the name since the first check could be the
        // input, which the replace would destroy.
        const same_result named_now = os.is_same_file(path, input.file, OUTPUT_NAME);
        if (const char* refusal = same_file_refusal(named_now); refusal != nullptr) {
            return abandon(os, output, refusal, path, named_now.error);
        }
        const replace_result replaced = os.replace(output.temporary, OUTPUT_NAME, asked);
        if (replaced.error != 0 && replaced.occupied && !asked) {
            // A file came to stand under the name during the run: it is
            // asked about now, as one that stood there at the start.
            print(os, MSG_OVERWRITE);
            if (!is_yes(os.read_key(input.file))) {
                discard(os, output);
                return STATUS_FAILED;
            }
            asked = true;
            continue;
        }
        if (replaced.error != 0) {
            if (replaced.kept_temporary) {
                print(os, MSG_KEPT_TEMPORARY, os.error_text(replaced.error), output.temporary);
                return STATUS_FAILED;
            }
            return abandon(os, output, MSG_CREATE_FAILED, nullptr, replaced.error);
        }
        break;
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
