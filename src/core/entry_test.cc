#include "entry.h"

#include <gtest/gtest.h>

#include <string>

namespace morvatel {
namespace {

using namespace std::string_literals;

// One line to take apart, named by what it tries (the test's name).
struct parse_case {
    const char* what;
    std::string line;
    bool accepted;
    std::string name;
    std::string value;
};

// A failing case shows its whole line.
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
        parse_case{"UnderscoreInTheNameIsASpace", "A_B=xyz\r\n", true, "A B", "xyz"},
        parse_case{"EmptyName", "=x\r\n", true, "", "x"},
        parse_case{"EmptyValue", "A=\r\n", true, "A", ""},
        parse_case{"EmptyNameAndValue", "=\r\n", true, "", ""},
        parse_case{"SecondEqualsAndUnderscoreStayInTheValue", "A=b=c_d\r\n", true, "A", "b=c_d"},
        parse_case{"LineFeedAloneStaysInTheValue", "A=x\n", true, "A", "x\n"},
        parse_case{"NoLineEnd", "A=x", true, "A", "x"},
        parse_case{"ValueEndsAtTheFirstCarriageReturn", "A=x\ry\r\n", true, "A", "x"},
        parse_case{"CarriageReturnBeforeTheEqualsStaysInTheName", "A\rB=x\r\n", true, "A\rB", "x"},
        parse_case{"SpacesAndCaseAreKept", " a = b \r\n", true, " a ", " b "},
        parse_case{"UnderscoresBecomeSpacesInTheNameOnly", "__x__=_\r\n", true, "  x  ", "_"},
        parse_case{"ByteAbove0x7FIsKept", "A=\xff\r\n", true, "A", "\xff"},
        parse_case{"BlankLine", "\r\n", false, "", ""},
        parse_case{"BlankLineWithLineFeedAlone", "\n", false, "", ""},
        parse_case{"NoEquals", "AB\r\n", false, "", ""},
        parse_case{"ZeroByteBeforeTheEquals", "A\0=x\r\n"s, false, "", ""},
        parse_case{"ZeroByteEndsTheValue", "A=x\0y\r\n"s, true, "A", "x"},
        parse_case{"LoneEndOfFileByte", "\x1a", false, "", ""},
        parse_case{"NameOf80BytesIsKeptWhole", std::string(80, 'N') + "=v\r\n", true,
                   std::string(80, 'N'), "v"},
        parse_case{"NameOf81BytesKeepsItsFirst80", std::string(81, 'N') + "=v\r\n", true,
                   std::string(80, 'N'), "v"},
        parse_case{"NameOf90BytesKeepsItsFirst80", std::string(90, 'N') + "=v\r\n", true,
                   std::string(80, 'N'), "v"},
        parse_case{"UnderscoreAsThe80thByteOfTheName", std::string(79, 'N') + "_=v\r\n", true,
                   std::string(79, 'N') + " ", "v"},
        parse_case{"ValueOf253BytesWithoutLineEnd", std::string(1, '=').append(253, 'v'), true, "",
                   std::string(253, 'v')}),
    [](const testing::TestParamInfo<parse_case>& c) { return std::string(c.param.what); });

}  // namespace
}  // namespace morvatel
