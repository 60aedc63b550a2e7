#include "writer.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_platform.h"

namespace morvatel {
namespace {

using namespace std::string_literals;

// Writes through a real out_stream into the fake's file and returns the bytes.
class WriterTest : public testing::Test {
  protected:
    std::string written(bool (*write)(out_stream&, const entry&), const entry& item)
    {
        fake_platform os;
        const open_result file = os.create("out");
        char buffer[8];
        out_stream out(os, file.file, buffer, sizeof buffer);
        EXPECT_TRUE(write(out, item));
        EXPECT_TRUE(out.close());
        return os.files["out"];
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
        const entry item{c.name.data(), c.name.size(), c.value.data(), c.value.size()};
        EXPECT_EQ(written(write_entry, item), c.record) << c.name;
    }
}

TEST_F(WriterTest, LongestRecordIs257Bytes)
{
    const std::string name(80, 'n');
    const std::string value(173, 'v');
    const entry item{name.data(), name.size(), value.data(), value.size()};
    EXPECT_EQ(written(write_entry, item), "\0"s + name + "\n" + value + "\n\n");
    EXPECT_EQ(written(write_entry, item).size(), 257u);
}

TEST_F(WriterTest, SignatureIs35BytesWithoutEnd)
{
    const auto signature_only = [](out_stream& out, const entry&) { return write_signature(out); };
    EXPECT_EQ(written(signature_only, entry{}), "Tiravel Oskum (c) 1995 Version 1.84");
    EXPECT_EQ(SIGNATURE_SIZE, 35u);
}

TEST_F(WriterTest, WriteLineStopsAtTheFirstFailedPut)
{
    // A disk with room for two bytes takes "ab" of "abc" and no line feed.
    fake_platform os;
    os.disk_free = 2;
    const open_result file = os.create("out");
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
