#include "streams.h"

namespace morvatel {

in_stream::in_stream(platform& os, file_id file, char* buffer, size_t size)
    : os_(os), file_(file), buffer_(buffer), buffer_size_(size)
{
}

read_status in_stream::read_more(byte_span* bytes)
{
    const io_result got = os_.read(file_, buffer_, buffer_size_);
    if (got.error != 0) {
        error_ = got.error;
        return read_status::failed;
    }
    *bytes = byte_span{buffer_ - kept_, kept_ + got.count};
    kept_ = 0;
    return got.count != 0 ? read_status::more : read_status::end;
}

void in_stream::keep(const char* end, size_t size)
{
    move_bytes_down(buffer_ - size, end - size, size);
    kept_ = size;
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

bool out_stream::commit()
{
    if (failed_ || !flush()) {
        return false;
    }
    if (const int error = os_.commit(file_); error != 0) {
        failed_ = true;
        error_ = error;
        limit_ = buffer_;
        return false;
    }
    return true;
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
