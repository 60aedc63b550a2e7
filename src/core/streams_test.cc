#include "streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry.h"
#include "testing/fake_platform.h"

namespace morvatel {
namespace {

using namespace std::string_literals;

// The pieces a line read must yield, by the plainest rule: up to and with a
// line feed, at most 254 bytes.
std::vector<std::string> expected_pieces(const std::string& input)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (char byte : input) {
        piece += byte;
        if (byte == '\n' || piece.size() == LINE_READ_LIMIT - 1) {
            pieces.push_back(piece);
            piece.clear();
        }
    }
    if (!piece.empty()) {
        pieces.push_back(piece);
    }
    return pieces;
}

struct read_outcome {
    std::vector<std::string> pieces;
    read_status last;
    int error;
};

read_outcome read_all(fake_platform& os, size_t buffer_size)
{
    const open_result file = os.open_read("in");
    std::vector<char> buffer(buffer_size + SCAN_PADDING);
    in_stream in(os, file.file, buffer.data(), buffer_size);
    char scratch[LINE_BUFFER_SIZE + SCAN_PADDING];
    read_outcome outcome;
    byte_span line;
    while ((outcome.last = in.read_line(scratch, LINE_READ_LIMIT, &line)) == read_status::line) {
        outcome.pieces.emplace_back(line.data, line.size);
    }
    outcome.error = in.error();
    return outcome;
}

TEST(InStream, CutsLinesAndPiecesAtEveryBufferSize)
{
    const std::string inputs[] = {
        "",
        "A=x",
        "A=x\r\nB=y\r\n",
        "A=x\n\nB\0=y\n"s,
        std::string(252, 'a') + "\r\n" + "b=c\r\n",
        std::string(253, 'a') + "\r\n" + "b=c\r\n",
        std::string(254, 'a') + "\r\n",
        std::string(255, 'a'),
        std::string(600, 'a') + "\r\n" + std::string(508, 'b'),
    };
    for (const std::string& input : inputs) {
        for (size_t buffer_size : {1u, 2u, 3u, 7u, 253u, 254u, 255u, 256u, 512u, 65536u}) {
            for (size_t chunk : {0u, 1u, 100u}) {
                fake_platform os;
                os.files["in"] = input;
                os.read_chunk = chunk;
                const read_outcome got = read_all(os, buffer_size);
                EXPECT_EQ(got.pieces, expected_pieces(input))
                    << "input of " << input.size() << " bytes, buffer " << buffer_size << ", chunk "
                    << chunk;
                EXPECT_EQ(got.last, read_status::end);
            }
        }
    }
}

TEST(InStream, ReadFailureDropsThePartLineAndIsNoEnd)
{
    // Buffer of 4 bytes (and the padding): reads 1 "A=x\n", 2 "B=yy", 3 fails mid-line.
    fake_platform os;
    os.files["in"] = "A=x\nB=yyy\n";
    os.fail(call::read, 3, EIO);
    const read_outcome got = read_all(os, 4);  // 4 bytes a read
    EXPECT_EQ(got.pieces, std::vector<std::string>{"A=x\n"});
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
