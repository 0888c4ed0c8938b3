// The shared Qt test main makes the application; this gives it the look
// every widget test renders with. Any Qt test program that grabs windows
// links the object library orvexframework_look to get it.
#include "FrameworkTesting.h"

#include <gtest/gtest.h>

namespace {

class LookEnvironment : public ::testing::Environment {
public:
    void SetUp() override { orvex::fw::UseDeterministicLook(); }
};

const auto* const g_look = ::testing::AddGlobalTestEnvironment(new LookEnvironment);

} // namespace
