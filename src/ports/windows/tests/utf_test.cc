// The conversions between the system's UTF-16 and the converter's UTF-8.

#include "../utf.h"

#include <gtest/gtest.h>

#include <string>

namespace morvatel {
namespace {

std::string to_utf8(const std::u16string& units)
{
    std::string bytes(units.size() * UTF8_PER_UNIT, '\0');
    bytes.resize(utf16_to_utf8(units.data(), units.size(), bytes.data()));
    return bytes;
}

std::u16string to_utf16(const std::string& bytes)
{
    std::u16string units(bytes.size(), u'\0');
    const utf8_decoded done =
        utf8_to_utf16(bytes.data(), bytes.size(), units.data(), units.size(), true);
    EXPECT_EQ(done.read, bytes.size());
    units.resize(done.written);
    return units;
}

TEST(Utf, NamesComeBackAsTheyWere)
{
    const struct {
        std::u16string units;
        std::string bytes;
    } cases[] = {
        {u"", ""},
        {u"book.txt", "book.txt"},
        {u"Adr\u00e9s \u260e.txt", "Adr\xc3\xa9s \xe2\x98\x8e.txt"},
        {u"\U0001D11E", "\xf0\x9d\x84\x9e"},  // a pair of surrogates
        {u"\u07ff\u0800\uffff\U0010FFFF", "\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf4\x8f\xbf\xbf"},
        {std::u16string(1, u'\xd800') + u"x", "\xed\xa0\x80x"},  // a high surrogate alone
        {std::u16string(1, u'\xdc00'), "\xed\xb0\x80"},          // a low surrogate alone
        {std::u16string{u'\xdc00', u'\xd800'}, "\xed\xb0\x80\xed\xa0\x80"},  // the wrong order
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_utf8(c.units), c.bytes);
        EXPECT_EQ(to_utf16(c.bytes), c.units) << c.bytes;
    }
}

TEST(Utf, BytesThatAreNotUtf8BecomeReplacementCharacters)
{
    const struct {
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"\x80", u"\ufffd"},                                // a continuation byte alone
        {"a\xc3", u"a\ufffd"},                              // cut off by the end
        {"\xc0\xaf", u"\ufffd\ufffd"},                      // overlong
        {"\xe0\x80\xaf", u"\ufffd\ufffd\ufffd"},            // overlong
        {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // beyond 0x10FFFF
        {"\xc3x", u"\ufffdx"},                              // a lead byte without its follower
        {"\xff\xfe", u"\ufffd\ufffd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_utf16(c.bytes), c.units) << c.bytes;
    }
}

TEST(Utf, ASequenceCutOffWaitsForTheRest)
{
    const std::string bytes = "ab\xf0\x9d\x84";
    char16_t units[8];
    const utf8_decoded done = utf8_to_utf16(bytes.data(), bytes.size(), units, 8, false);
    EXPECT_EQ(done.read, 2u);
    EXPECT_EQ(done.written, 2u);
}

TEST(Utf, DecodingStopsWhereTheRoomEnds)
{
    const std::string bytes = "a\xf0\x9d\x84\x9e";
    char16_t units[2];
    const utf8_decoded done = utf8_to_utf16(bytes.data(), bytes.size(), units, 2, true);
    EXPECT_EQ(done.read, 1u);  // the pair does not fit beside the "a"
    EXPECT_EQ(done.written, 1u);
}

}  // namespace
}  // namespace morvatel
