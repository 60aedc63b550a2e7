#include "print.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/fake_platform.h"

namespace morvatel {
namespace {

TEST(Print, FillsPlaceholdersInTurnAndLeavesOtherPercentSigns)
{
    const std::string long_path(1000, 'p');
    const struct {
        const char* format;
        const char* first;
        const char* second;
        std::string printed;
    } cases[] = {
        {"plain\n", nullptr, nullptr, "plain\n"},
        {"\nUnable to open %s\n%s\n", "a%sb", "No such file",
         "\nUnable to open a%sb\nNo such file\n"},
        {"%s%s", "", "", ""},
        {"%s", long_path.c_str(), nullptr, long_path},
        {"100% %d %", nullptr, nullptr, "100% %d %"},
        {"%s and %s", "one", nullptr, "one and "},
    };
    for (const auto& c : cases) {
        fake_platform os;
        print(os, c.format, c.first, c.second);
        EXPECT_EQ(os.console, c.printed) << c.format;
        EXPECT_EQ(os.error_console, "");
        fake_platform errors;
        print_error(errors, c.format, c.first, c.second);
        EXPECT_EQ(errors.error_console, c.printed) << c.format;
        EXPECT_EQ(errors.console, "");
    }
}

}  // namespace
}  // namespace morvatel
