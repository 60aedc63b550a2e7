#include "writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bytes.h"
#include "testing/fake_platform.h"

namespace morvatel {
namespace {

using namespace std::string_literals;

// Writes through a real out_stream into the fake's file and returns the bytes,
// once with a buffer too small for a record (each put on its own) and once
// with room for it (the record in one go); both must give the same bytes.
class WriterTest : public testing::Test {
  protected:
    std::string written(bool (*write)(out_stream&, const entry&), const std::string& name,
                        const std::string& value)
    {
        // The name and the value as they stand in a line, with the bytes
        // that a block copy may read past them.
        std::string line = name + "=" + value + std::string(SCAN_PADDING, '#');
        const entry item{line.data(), name.size(), line.data() + name.size() + 1, value.size()};
        std::string bytes[2];
        const size_t buffer_sizes[2] = {8, 4096};
        for (int i = 0; i < 2; ++i) {
            fake_platform os;
            const open_result file = os.open_write("out");
            std::vector<char> buffer(buffer_sizes[i]);
            out_stream out(os, file.file, buffer.data(), buffer.size());
            EXPECT_TRUE(write(out, item));
            EXPECT_TRUE(out.close());
            bytes[i] = os.files["out"];
        }
        EXPECT_EQ(bytes[0], bytes[1]);
        return bytes[0];
    }
};

struct record_case {
    std::string name;
    std::string value;
    std::string record;
};

TEST_F(WriterTest, WritesEachRecordAsStartMarkNameValueAndEmptyLine)
{
    const record_case cases[] = {
        {"A B", "xyz", "\0A B\nxyz\n\n"s},
        {"A B", "xyz\n", "\0A B\nxyz\n\n\n"s},
        {"", "x", "\0\nx\n\n"s},
        {"A", "", "\0A\n\n\n"s},
        {"", "", "\0\n\n\n"s},
        {"\xff", "\xff", "\0\xff\n\xff\n\n"s},
        {"A\rB", "b=c_d", "\0A\rB\nb=c_d\n\n"s},
    };
    for (const record_case& c : cases) {
        EXPECT_EQ(written(write_entry, c.name, c.value), c.record) << c.name;
    }
}

TEST_F(WriterTest, LongestRecordIs257Bytes)
{
    const std::string name(80, 'n');
    const std::string value(173, 'v');
    EXPECT_EQ(written(write_entry, name, value), "\0"s + name + "\n" + value + "\n\n");
    EXPECT_EQ(written(write_entry, name, value).size(), 257u);
}

TEST_F(WriterTest, SignatureIs35BytesWithoutEnd)
{
    const auto signature_only = [](out_stream& out, const entry&) { return write_signature(out); };
    EXPECT_EQ(written(signature_only, "", ""), "Tiravel Oskum (c) 1995 Version 1.84");
    EXPECT_EQ(SIGNATURE_SIZE, 35u);
}

TEST_F(WriterTest, WriteLineStopsAtTheFirstFailedPut)
{
    // A disk with room for two bytes takes "ab" of "abc" and no line feed.
    fake_platform os;
    os.disk_free = 2;
    const open_result file = os.open_write("out");
    char buffer[1];
    out_stream out(os, file.file, buffer, sizeof buffer);
    EXPECT_FALSE(write_line(out, "abc", 3));
    EXPECT_FALSE(out.close());
    EXPECT_EQ(os.files["out"], "ab");
    EXPECT_EQ(out.error(), ENOSPC);
    EXPECT_EQ(os.write_calls, 3);  // nothing tried after the failed one
}

}  // namespace
}  // namespace morvatel
