#include "entry.h"

#include <gtest/gtest.h>

#include <string>

namespace morvatel {
namespace {

using namespace std::string_literals;

struct parse_case {
    std::string line;
    bool accepted;
    std::string name;
    std::string value;
};

void PrintTo(const parse_case& c, std::ostream* out)
{
    *out << testing::PrintToString(c.line);
}

class ParseEntry : public testing::TestWithParam<parse_case> {};

TEST_P(ParseEntry, TakesTheLineApart)
{
    const parse_case& c = GetParam();
    // The bytes past the line, which a scan may read, hold every byte that
    // matters to the parse: none of them may change the result.
    std::string line = c.line;
    for (size_t i = 0; i < SCAN_PADDING; ++i) {
        line += "=\r_\0\n"[i % 5];
    }
    entry item{};
    ASSERT_EQ(parse_entry(byte_span{line.data(), c.line.size()}, &item), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(std::string(item.name, item.name_size), c.name);
        EXPECT_EQ(std::string(item.value, item.value_size), c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseEntry,
    testing::Values(
        parse_case{"A_B=xyz\r\n", true, "A B", "xyz"}, parse_case{"=x\r\n", true, "", "x"},
        parse_case{"A=\r\n", true, "A", ""}, parse_case{"=\r\n", true, "", ""},
        parse_case{"A=b=c_d\r\n", true, "A", "b=c_d"}, parse_case{"A=x\n", true, "A", "x\n"},
        parse_case{"A=x", true, "A", "x"}, parse_case{"A=x\ry\r\n", true, "A", "x"},
        parse_case{"A\rB=x\r\n", true, "A\rB", "x"}, parse_case{" a = b \r\n", true, " a ", " b "},
        parse_case{"__x__=_\r\n", true, "  x  ", "_"}, parse_case{"A=\xff\r\n", true, "A", "\xff"},
        parse_case{"\r\n", false, "", ""}, parse_case{"\n", false, "", ""},
        parse_case{"AB\r\n", false, "", ""}, parse_case{"A\0=x\r\n"s, false, "", ""},
        parse_case{"A=x\0y\r\n"s, true, "A", "x"}, parse_case{"\x1a", false, "", ""},
        parse_case{std::string(80, 'N') + "=v\r\n", true, std::string(80, 'N'), "v"},
        parse_case{std::string(81, 'N') + "=v\r\n", true, std::string(80, 'N'), "v"},
        parse_case{std::string(90, 'N') + "=v\r\n", true, std::string(80, 'N'), "v"},
        parse_case{std::string(79, 'N') + "_=v\r\n", true, std::string(79, 'N') + " ", "v"},
        parse_case{std::string(1, '=').append(253, 'v'), true, "", std::string(253, 'v')}));

}  // namespace
}  // namespace morvatel
