#include "KXThresholdAcceptance.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace kt = kxthreshold;

namespace {

constexpr float X = kt::kNoValue;

// ---------------------------------------------------------------- acceptance step

TEST(ThresholdAcceptance, TheClauseAtItsEdges)
{
    const struct {
        const char* what;
        std::vector<float> a, b;
        bool accepted;
        float threshold;
    } cases[] = {
        {"largest B at 0.1", {0.2f, 0.3f}, {0.1f, 0.0f}, true, 0.2f},
        {"largest B just above 0.1", {0.2f, 0.3f}, {std::nextafter(0.1f, 1.0f), 0.0f}, false, 0},
        {"smallest A at 0.05", {0.05f, 0.3f}, {0.01f, 0.02f}, true, 0.05f},
        {"smallest A just below 0.05", {std::nextafter(0.05f, 0.0f), 0.3f}, {0.01f, 0.02f}, false, 0},
        {"largest B equal to the smallest A", {0.08f, 0.3f}, {0.08f, 0.02f}, true, 0.08f},
        {"largest B just above the smallest A", {0.08f, 0.3f}, {std::nextafter(0.08f, 1.0f), 0.02f}, false, 0},
        {"entries without value are passed over", {X, 0.4f, X}, {0.09f, X, X}, true, 0.4f},
        {"no B at all", {0.3f}, {X}, true, 0.3f},
        {"negative B", {0.3f, 0.2f}, {-0.2f, -0.1f}, true, 0.2f},
        {"no A at all", {X, X}, {0.01f, X}, false, 0},
        {"empty arrays", {}, {}, false, 0},
        {"NaN holds no value", {NAN, 0.3f}, {NAN, 0.02f}, true, 0.3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> a = c.a, b = c.b;
        float threshold = -1.0f;
        EXPECT_EQ(kt::AcceptanceStep(a, b, threshold), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(threshold, c.threshold);
            // Nothing is removed when a threshold is accepted.
            EXPECT_EQ(a.size(), c.a.size());
            EXPECT_EQ(b.size(), c.b.size());
        } else {
            EXPECT_EQ(threshold, -1.0f);
        }
    }
}

TEST(ThresholdAcceptance, ARefusedStepRemovesTheSmallestAAndTheLargestB)
{
    const struct {
        const char* what;
        std::vector<float> a, b, aAfter, bAfter;
    } cases[] = {
        {"the first of equal ones", {0.5f, 0.01f, 0.01f}, {0.3f, 0.0f, 0.3f}, {0.5f, 0.01f}, {0.0f, 0.3f}},
        {"without values index 0 goes", {X, X, 0.01f}, {X, X, X}, {X, X}, {X, X}},
        {"without any A index 0 of A goes", {X, X}, {0.0f, 0.5f}, {X}, {0.0f}},
        {"one side empty", {}, {0.5f}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> a = c.a, b = c.b;
        float threshold = -1.0f;
        EXPECT_FALSE(kt::AcceptanceStep(a, b, threshold));
        EXPECT_EQ(a, c.aAfter);
        EXPECT_EQ(b, c.bAfter);
    }
}

TEST(ThresholdAcceptance, StepsWalkDownToAnAcceptableThreshold)
{
    // An early riser (A 0.02) and a high baseline (B 0.4) are dropped first.
    std::vector<float> a = {0.3f, 0.02f, 0.25f, 0.6f};
    std::vector<float> b = {0.01f, 0.4f, 0.03f, 0.02f};
    float threshold = 0;
    EXPECT_FALSE(kt::AcceptanceStep(a, b, threshold));
    ASSERT_TRUE(kt::AcceptanceStep(a, b, threshold));
    EXPECT_EQ(threshold, 0.25f);
    EXPECT_TRUE(kt::IsUsableThreshold(threshold));
    EXPECT_TRUE(kt::IsUsableThreshold(std::nextafter(10000.0f, 0.0f)));
    EXPECT_FALSE(kt::IsUsableThreshold(10000.0f));
    EXPECT_FALSE(kt::IsUsableThreshold(INFINITY));
}

} // namespace
