#include "streams.h"

namespace morvatel {

in_stream::in_stream(platform& os, file_id file, char* buffer, size_t size)
    : os_(os), file_(file), buffer_(buffer), buffer_size_(size), next_(buffer), end_(buffer)
{
}

bool in_stream::refill()
{
    if (at_end_ || error_ != 0) {
        return false;
    }
    const io_result got = os_.read(file_, buffer_, buffer_size_);
    if (got.error != 0) {
        error_ = got.error;
        return false;
    }
    if (got.count == 0) {
        at_end_ = true;
        return false;
    }
    next_ = buffer_;
    end_ = buffer_ + got.count;
    return true;
}

size_t in_stream::line_part(size_t most) const
{
    const size_t available = static_cast<size_t>(end_ - next_);
    const size_t wanted = available < most ? available : most;
    char* const feed = scan_for(next_, '\n', wanted);
    return feed != nullptr ? static_cast<size_t>(feed + 1 - next_) : wanted;
}

read_status in_stream::read_line(char* scratch, size_t limit, byte_span* line)
{
    const size_t most = limit - 1;
    if (next_ == end_ && !refill()) {
        return error_ != 0 ? read_status::failed : read_status::end;
    }

    // Most lines lie whole in the buffer: hand them out where they are.
    size_t part = line_part(most);
    if (part == most || next_[part - 1] == '\n') {
        *line = byte_span{next_, part};
        next_ += part;
        return read_status::line;
    }

    // The line runs over the end of the buffer: gather it in `scratch`.
    size_t size = 0;
    for (;;) {
        copy_bytes(scratch + size, next_, part);
        size += part;
        next_ += part;
        if (size == most || scratch[size - 1] == '\n') {
            break;
        }
        if (!refill()) {
            if (error_ != 0) {
                return read_status::failed;
            }
            break;
        }
        part = line_part(most - size);
    }
    *line = byte_span{scratch, size};
    return read_status::line;
}

out_stream::out_stream(platform& os, file_id file, char* buffer, size_t size)
    : os_(os), file_(file), buffer_(buffer), next_(buffer), limit_(buffer + size)
{
}

bool out_stream::flush()
{
    const size_t size = static_cast<size_t>(next_ - buffer_);
    next_ = buffer_;
    if (size == 0) {
        return true;
    }
    const io_result written = os_.write(file_, buffer_, size);
    if (written.error != 0) {
        // What the file did not take is lost; nothing more is tried.
        failed_ = true;
        error_ = written.error;
        limit_ = buffer_;
        return false;
    }
    return true;
}

bool out_stream::put_slow(const char* data, size_t size)
{
    if (failed_) {
        return false;
    }
    for (;;) {
        const size_t room = static_cast<size_t>(limit_ - next_);
        const size_t part = size < room ? size : room;
        copy_bytes(next_, data, part);
        next_ += part;
        data += part;
        size -= part;
        if (size == 0) {
            return true;
        }
        if (!flush()) {
            return false;
        }
    }
}

bool out_stream::close()
{
    const bool flushed = !failed_ && flush();
    const int closed = os_.close(file_);
    if (closed != 0) {
        error_ = closed;
        return false;
    }
    return flushed;
}

}  // namespace morvatel
