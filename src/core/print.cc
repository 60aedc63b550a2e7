#include "print.h"

#include "bytes.h"

namespace morvatel {

namespace {

// Gathers a message so that it reaches the console in as few writes as its
// length allows.
class console_buffer {
  public:
    console_buffer(platform& os, bool error) : os_(os), error_(error) {}

    void add(const char* text, size_t size)
    {
        while (size > 0) {
            if (used_ == sizeof bytes_) {
                flush();
            }
            const size_t room = sizeof bytes_ - used_;
            const size_t part = size < room ? size : room;
            copy_bytes(bytes_ + used_, text, part);
            used_ += part;
            text += part;
            size -= part;
        }
    }

    void flush()
    {
        if (used_ > 0) {
            if (error_) {
                os_.write_error_console(bytes_, used_);
            } else {
                os_.write_console(bytes_, used_);
            }
            used_ = 0;
        }
    }

  private:
    platform& os_;
    const bool error_;
    char bytes_[160];
    size_t used_ = 0;
};

void print_to(platform& os, bool error, const char* format, const char* first, const char* second)
{
    console_buffer out(os, error);
    const char* args[] = {first, second};
    size_t next_arg = 0;
    const char* literal = format;
    const char* at = format;
    for (; *at != '\0'; ++at) {
        if (at[0] != '%' || at[1] != 's') {
            continue;
        }
        out.add(literal, static_cast<size_t>(at - literal));
        const char* arg = next_arg < 2 ? args[next_arg++] : nullptr;
        if (arg != nullptr) {
            out.add(arg, string_length(arg));
        }
        ++at;
        literal = at + 1;
    }
    out.add(literal, static_cast<size_t>(at - literal));
    out.flush();
}

}  // namespace

void print(platform& os, const char* format, const char* first, const char* second)
{
    print_to(os, false, format, first, second);
}

void print_error(platform& os, const char* format, const char* first, const char* second)
{
    print_to(os, true, format, first, second);
}

}  // namespace morvatel
