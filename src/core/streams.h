// Buffered byte streams over the platform's raw file calls.
//
// Both streams work in a buffer that their owner provides and that must stay
// valid while the stream is in use; its size sets how many bytes move per
// system call. Once a call has failed, a stream stays failed and remembers the
// error number of that failure.

#ifndef MORVATEL_CORE_STREAMS_H
#define MORVATEL_CORE_STREAMS_H

#include <stddef.h>

#include "bytes.h"
#include "platform.h"

namespace morvatel {

enum class read_status {
    line,    // a line (or a piece of a long one) was read
    end,     // the input had ended before the first byte
    failed,  // the input could not be read; see error()
};

class in_stream {
  public:
    // `buffer` of `size` bytes that a read may fill, followed by SCAN_PADDING
    // bytes that are never filled, so that every line handed out can be
    // scanned whole (stream_memory in driver.h lays them out).
    in_stream(platform& os, file_id file, char* buffer, size_t size);

    // Reads bytes until a line feed has been read, `limit` - 1 bytes have
    // been read, or the input has ended, and sets `line` to them (the line
    // feed stays in the line). The bytes lie in this stream's buffer or, for
    // a line that runs over the buffer's end, in `scratch` (at least `limit`
    // + SCAN_PADDING bytes), and stay valid until the next call; SCAN_PADDING
    // readable bytes follow them. On a read failure the bytes read so far for
    // that line are dropped.
    read_status read_line(char* scratch, size_t limit, byte_span* line);

    int error() const { return error_; }

  private:
    // Reads the next block into the buffer; false at the end or on failure.
    bool refill();

    // How many buffered bytes, at most `most`, belong to the current line:
    // up to and with its line feed, if the buffer holds it.
    size_t line_part(size_t most) const;

    platform& os_;
    file_id file_;
    char* const buffer_;
    const size_t buffer_size_;
    char* next_;  // first unread byte in the buffer
    char* end_;   // one past the last byte read into the buffer
    bool at_end_ = false;
    int error_ = 0;
};

class out_stream {
  public:
    // `buffer` of `size` bytes, at least 1.
    out_stream(platform& os, file_id file, char* buffer, size_t size);

    // Puts bytes into the buffer, emptying it into the file whenever it is
    // full. Returns false when the file took fewer bytes than offered, and
    // from then on without trying again.
    bool put(const char* data, size_t size)
    {
        if (size <= static_cast<size_t>(limit_ - next_)) {
            copy_bytes(next_, data, size);
            next_ += size;
            return true;
        }
        return put_slow(data, size);
    }

    bool put_byte(char byte)
    {
        if (next_ != limit_) {
            *next_++ = byte;
            return true;
        }
        return put_slow(&byte, 1);
    }

    // Where `size` bytes, and SCAN_PADDING more that a block copy may spill,
    // can go straight into the buffer without emptying it; null when they do
    // not fit or the stream has failed. commit() then takes the bytes up to
    // `end` as put.
    char* reserve(size_t size)
    {
        return size + SCAN_PADDING <= static_cast<size_t>(limit_ - next_) ? next_ : nullptr;
    }
    void commit(char* end) { next_ = end; }

    // Empties the buffer into the file and closes it. Returns true when every
    // byte put reached the file and the close succeeded. The stream must not
    // be used afterwards.
    bool close();

    // The error number of the latest failure: that of the close when the
    // close failed, else that of the failed write.
    int error() const { return error_; }

  private:
    bool put_slow(const char* data, size_t size);
    bool flush();

    platform& os_;
    file_id file_;
    char* const buffer_;
    char* next_;   // where the next byte goes
    char* limit_;  // end of the buffer; equals next_ once the stream failed
    bool failed_ = false;
    int error_ = 0;
};

}  // namespace morvatel

#endif  // MORVATEL_CORE_STREAMS_H
