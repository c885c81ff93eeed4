// Every unit test runs with the hooks the engine installs at start-up, so a
// search in a test reads scripted input and asks the book as the program does.
#include <gtest/gtest.h>

#include "uci/uci.h"

namespace {

class HooksEnvironment : public ::testing::Environment {
public:
    void SetUp() override { engine_install_hooks(); }
};

[[maybe_unused]] ::testing::Environment* const Hooks =
    ::testing::AddGlobalTestEnvironment(new HooksEnvironment);

}  // namespace
