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
    more,    // bytes were read
    end,     // the input has ended: nothing more was read
    failed,  // the input could not be read; see error()
};

// Room before the input buffer for the unfinished end of the previous read:
// the start of a piece of a line, less than a whole piece (254 bytes).
constexpr size_t INPUT_KEEP_ROOM = 256;

class in_stream {
  public:
    // `buffer` of `size` bytes that a read may fill, with INPUT_KEEP_ROOM
    // bytes before it and SCAN_PADDING bytes after it that a read never fills
    // (stream_memory in driver.h lays them out).
    in_stream(platform& os, file_id file, char* buffer, size_t size);

    // Reads the next bytes and sets `bytes` to the kept ones (see keep), then
    // the new ones, one run followed by SCAN_PADDING readable bytes. At the
    // end of the input the run is just the kept bytes. Once it has returned
    // end or failed, read_more must not be called again.
    read_status read_more(byte_span* bytes);

    // Keeps the last `size` (less than INPUT_KEEP_ROOM) bytes of the run that
    // read_more set, which end at `end`, in front of the next run. Without a
    // call, nothing of the run is kept. On a read failure the kept bytes are
    // lost.
    void keep(const char* end, size_t size);

    int error() const { return error_; }

  private:
    platform& os_;
    file_id file_;
    char* const buffer_;
    const size_t buffer_size_;
    size_t kept_ = 0;  // bytes kept just before buffer_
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

    // The end of the room that reserve() hands out, for a caller that puts
    // several runs of bytes before it commits; each run checked against it
    // as reserve() checks.
    char* room_end() const { return limit_; }

    // Empties the buffer into the file now, so that what was put is there
    // before a message about what follows it. Returns false when a byte put
    // did not reach the file, and from then on without trying again.
    bool drain() { return !failed_ && flush(); }

    // Empties the buffer into the file and makes what it holds durable
    // (platform::commit). Returns false when a byte put did not reach the
    // file or the commit failed, and from then on without trying again;
    // close must follow either way.
    bool commit();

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
