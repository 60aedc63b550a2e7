#include "streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver.h"
#include "testing/fake_platform.h"

namespace morvatel {
namespace {

using namespace std::string_literals;

struct read_outcome {
    std::string bytes;  // every byte read, in order
    read_status last;
    int error;
};

// Reads the whole input, keeping after each read what follows its last line
// feed (as a converter keeps the start of an unfinished piece, less than
// INPUT_KEEP_ROOM bytes), and checks that each run starts with what was kept.
read_outcome read_all(fake_platform& os, size_t buffer_size)
{
    const open_result file = os.open_read("in");
    std::vector<char> memory(stream_memory_size(buffer_size, 1));
    const stream_buffers buffers = stream_buffers::lay_out(memory.data(), buffer_size, 1);
    in_stream in(os, file.file, buffers.input(), buffers.input_size());
    read_outcome outcome;
    std::string kept;
    byte_span bytes;
    while ((outcome.last = in.read_more(&bytes)) != read_status::failed) {
        const std::string run(bytes.data, bytes.size);
        EXPECT_EQ(run.substr(0, kept.size()), kept);
        outcome.bytes += run.substr(kept.size());
        if (outcome.last == read_status::end) {
            break;
        }
        const size_t unfinished = run.size() - (run.rfind('\n') + 1);
        kept = run.substr(run.size() - std::min(unfinished, INPUT_KEEP_ROOM - 1));
        in.keep(bytes.data + bytes.size, kept.size());
    }
    outcome.error = in.error();
    return outcome;
}

TEST(InStream, KeepsTheUnfinishedEndInFrontOfTheNextReadAtEveryBufferSize)
{
    const std::string inputs[] = {
        "",
        "A=x",
        "A=x\r\nB=y\r\n",
        "A=x\n\nB\0=y\n"s,
        std::string(254, 'a') + "\r\n" + "b=c\r\n",
        std::string(255, 'a'),
        std::string(600, 'a') + "\r\n" + std::string(508, 'b'),
    };
    for (const std::string& input : inputs) {
        for (size_t buffer_size : {1u, 2u, 3u, 7u, 64u, 253u, 254u, 255u, 256u, 512u, 65536u}) {
            for (size_t chunk : {0u, 1u, 100u}) {
                fake_platform os;
                os.files["in"] = input;
                os.read_chunk = chunk;
                const read_outcome got = read_all(os, buffer_size);
                EXPECT_EQ(got.bytes, input) << "input of " << input.size() << " bytes, buffer "
                                            << buffer_size << ", chunk " << chunk;
                EXPECT_EQ(got.last, read_status::end);
            }
        }
    }
}

TEST(InStream, ReadFailureIsNoEndAndSaysWhy)
{
    // Reads of 4 bytes: 1 "A=x\n", 2 "B=yy", 3 fails.
    fake_platform os;
    os.files["in"] = "A=x\nB=yyy\n";
    os.fail(call::read, 3, EIO);
    const read_outcome got = read_all(os, 4);
    EXPECT_EQ(got.bytes, "A=x\nB=yy");
    EXPECT_EQ(got.last, read_status::failed);
    EXPECT_EQ(got.error, EIO);
    EXPECT_EQ(os.read_calls, 3);
}

TEST(OutStream, KeepsEveryByteAcrossFlushesAndStopsAtTheFirstShortWrite)
{
    const std::string data = "0123456789abcdefghij";
    for (size_t free_bytes = 0; free_bytes <= data.size() + 1; ++free_bytes) {
        fake_platform os;
        os.disk_free = free_bytes;
        const open_result file = os.open_write("out");
        char buffer[3];
        out_stream out(os, file.file, buffer, sizeof buffer);
        bool ok = true;
        for (size_t i = 0; i < data.size() && ok; i += 4) {
            ok = out.put(data.data() + i, 3) && out.put_byte(data[i + 3]);
        }
        const bool closed = out.close();
        const bool fits = free_bytes >= data.size();
        EXPECT_EQ(ok && closed, fits) << free_bytes;
        EXPECT_EQ(out.error(), fits ? 0 : ENOSPC) << free_bytes;
        EXPECT_EQ(os.files["out"], data.substr(0, free_bytes)) << free_bytes;
        EXPECT_EQ(os.closed, std::vector<std::string>{"out"});
    }
}

TEST(OutStream, CloseFailureIsTheErrorReported)
{
    fake_platform os;
    os.fail(call::close, 1, EIO);
    const open_result file = os.open_write("out");
    char buffer[16];
    out_stream out(os, file.file, buffer, sizeof buffer);
    EXPECT_TRUE(out.put("abc", 3));
    EXPECT_FALSE(out.close());
    EXPECT_EQ(out.error(), EIO);
    EXPECT_EQ(os.files["out"], "abc");
}

}  // namespace
}  // namespace morvatel
