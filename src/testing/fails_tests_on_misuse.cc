// Linked into a GoogleTest program, makes every misuse of the fake platform
// fail the test that is running.

#include <gtest/gtest.h>

#include "testing/fake_platform.h"

namespace {

const bool installed = [] {
    morvatel::fake_platform::on_misuse = [](const std::string& what) {
        ADD_FAILURE() << "platform misuse: " << what;
    };
    return true;
}();

}  // namespace
