// From a reading's words to stored values: the arithmetic against values
// worked out by hand, the exposure choice and its log.
#include "ReadingProcessing.h"
#include "TestSupport.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using orvex::testing::ReadAll;

// The rows fix the order of the rules. A tie for the longest exposure does not pick one of the
// tied slots but falls to the shortest: {800, 800, 50} gives index 2. Only when all three are
// equal does the first win, saturated or not.
TEST(ExposureChoiceTest, LongestUnsaturatedElseShortestElseFirst)
{
    struct Case {
        const char* name;
        uint32_t exposures[3];
        bool saturated[3];
        int chosen;
    } cases[] = {
        {"none saturated", {50, 200, 800}, {false, false, false}, 2},
        {"longest saturated", {50, 200, 800}, {false, false, true}, 1},
        {"two saturated", {50, 200, 800}, {false, true, true}, 0},
        {"all saturated: the shortest", {200, 50, 800}, {true, true, true}, 1},
        {"tie for the longest: the shortest", {800, 800, 50}, {false, false, false}, 2},
        {"all equal: the first", {100, 100, 100}, {false, false, false}, 0},
        {"all equal and saturated", {100, 100, 100}, {true, true, true}, 0},
        {"zero exposures", {0, 0, 0}, {false, false, false}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseExposure(c.exposures, c.saturated), c.chosen) << c.name;
}

// A spectrum whose slot s has exposure e[s] and final value 1000 + s.
void Fill(MartenSpectrum& s, const uint32_t e[12])
{
    // The 36 values are three blocks of twelve: exposures, then normalised values, then final
    // values. Since the final value carries its slot number, 1004 in a result shows that slot 4
    // was chosen.
    uint16_t values[36] = {};
    for (int i = 0; i < 12; ++i) {
        values[i] = static_cast<uint16_t>(e[i]);
        values[12 + i] = static_cast<uint16_t>(500 + i);
        values[24 + i] = static_cast<uint16_t>(1000 + i);
    }
    SetValues(s, values, 36);
}

class SelectTest : public orvex::testing::TempRootTest {
protected:
    std::string Log() const
    {
        return ReadAll(std::filesystem::path(GetSystemLogsFolder()) / "LogAutoExposureParams.csv");
    }
};

// Each filter owns three consecutive slots: A has 0 to 2, B 3 to 5, C 6 to 8 and D 9 to 11.
TEST_F(SelectTest, KeepsOneFinalValuePerFilter)
{
    const uint32_t e[12] = {10, 100, 1000, 10, 100, 1000, 10, 100, 1000, 10, 100, 1000};
    MartenSpectrum s(4, 17);
    Fill(s, e);
    // A: none saturated -> slot 2; B: slot 5 saturated -> 4; C: all -> 6;
    // D: slots 10 and 11 -> 9.
    s.m_nHeaderValue = (1u << 5) | (7u << 6) | (3u << 10);
    // Bit s of the header value marks slot s as saturated. 7u << 6 sets bits 6, 7 and 8, all of
    // filter C, so its shortest exposure in slot 6 is kept. 3u << 10 leaves D only slot 9.
    SelectBestExposure(s);
    const uint32_t* v = s.GetValues();
    EXPECT_EQ(v[24], 1002u);
    EXPECT_EQ(v[25], 1004u);
    EXPECT_EQ(v[26], 1006u);
    EXPECT_EQ(v[27], 1009u);
    // The four results stand at 24 to 27; everything else is cleared, the exposures and normalised
    // values included.
    for (int i = 0; i < 36; ++i) {
        if (i < 24 || i > 27) {
            EXPECT_EQ(v[i], 0u) << i;
        }
    }
    // No log unless asked.
    EXPECT_EQ(Log(), "");
}

// Here saturation does not come from the header value but from comparing words 12 to 23, the raw
// intensities, with the limit.
TEST_F(SelectTest, SimulatedSaturationFromTheRawIntensities)
{
    // Filter D's exposures are all zero, a three-way tie, so its first slot is kept: 1009.
    const uint32_t e[12] = {10, 100, 1000, 10, 100, 1000, 10, 100, 1000, 0, 0, 0};
    MartenSpectrum s(0, 1);
    Fill(s, e);
    unsigned long words[32] = {};
    const unsigned long limit = 730000;
    // A: all within; B: the longest above the limit; C: all above; D: no exposures.
    const unsigned long raw[12] = {5, 50, 500, 5, 50, limit + 1, limit + 1, limit + 1, limit + 1, 5, 5, 5};
    for (int i = 0; i < 12; ++i)
        words[12 + i] = raw[i];
    SelectBestExposureSimulated(s, limit, words, 32);
    const uint32_t* v = s.GetValues();
    EXPECT_EQ(v[24], 1002u);
    EXPECT_EQ(v[25], 1004u);
    EXPECT_EQ(v[26], 1006u);
    EXPECT_EQ(v[27], 1009u);
    // A raw intensity of exactly the limit is not saturated.
    Fill(s, e);
    // The values had to be filled again because the first selection cleared them. Only slot 5
    // changes, from one above the limit to the limit itself, and filter B moves from slot 4 to
    // slot 5.
    words[12 + 5] = limit;
    SelectBestExposureSimulated(s, limit, words, 32);
    EXPECT_EQ(s.GetValues()[25], 1005u);
}

TEST_F(SelectTest, AutoExposureLogLines)
{
    // Logging is off until this value is set, as the test of the four filters shows.
    WriteRegistryDWORD(false, "Auto Exposure Logging", 1);
    const uint32_t e[12] = {10, 100, 1000, 10, 100, 1000, 10, 100, 1000, 10, 100, 1000};
    MartenSpectrum s(4, 17);
    Fill(s, e);
    s.m_nHeaderValue = (1u << 5) | (7u << 6) | (3u << 10);
    SelectBestExposure(s);
    LogAutoExposureParams(0, 96, 0, 1, 2, 0);
    // The index columns come out in reverse of the order they are given: 0, 1, 2, 0 is logged as
    // 0,2,1,0, and the selection's 2, 1, 0, 0 as 0,0,1,2. The spectrum's cycle 4 is logged as 5,
    // while its well number 17 is logged unchanged. The heading is written once for both lines.
    EXPECT_EQ(Log(), "Version 2 : CTS Filter Order\r\n"
                     "Automatic Exposure Index Selection Parameters for Each Filter\r\n"
                     "Cycle/Reading (ones based), Well Number (ones based), Filter A, Filter B, Filter C, Filter D\r\n"
                     "5,17,0,0,1,2\r\n"
                     "1,96,0,2,1,0\r\n");
}

// The normalised value is 16 x (raw - bias) / exposure, and the final value is that less the
// slope. Both are held to 0 to 65535: 160 - 200 gives 0, not a wrapped number.
TEST(WellValuesTest, NormalisedClippedAndSlopeSubtracted)
{
    struct Case {
        const char* name;
        unsigned long exposure, raw;
        double bias, slope;
        uint16_t normalised, final;
    } cases[] = {
        // 16 x (1100 - 100) / 100 = 160
        {"normalised", 100, 1100, 100, 0, 160, 160},
        {"slope subtracted", 100, 1100, 100, 60, 160, 100},
        {"slope above the value", 100, 1100, 100, 200, 160, 0},
        {"raw below the bias", 100, 50, 100, 0, 0, 0},
        // 16 x (2^32 - 1) / 1 is far above 16 bits: both held at 65535.
        {"largest raw", 1, 4294967295ul, 0, 0, 65535, 65535},
        {"exactly 65535", 16, 65535, 0, 0, 65535, 65535},
        {"just below", 16, 65534, 0, 0, 65534, 65534},
        // Exposure 0: the corrected intensity, final 0.
        {"exposure 0", 0, 1234, 34, 0, 1200, 0},
    };
    // All twelve slots get the same exposure and raw value, and all four filters the same
    // calibration, so every slot must give the row's result.
    for (const auto& c : cases) {
        unsigned long words[32] = {};
        for (int s = 0; s < 12; ++s) {
            words[s] = c.exposure;
            words[12 + s] = c.raw;
        }
        WellCalibration cal[4];
        for (auto& k : cal)
            k = {c.bias, c.slope};
        uint16_t values[36] = {};
        ComputeWellValues(words, cal, 16.0, values, false, 3);
        for (int s = 0; s < 12; ++s) {
            EXPECT_EQ(values[s], static_cast<uint16_t>(c.exposure)) << c.name;
            EXPECT_EQ(values[12 + s], c.normalised) << c.name;
            EXPECT_EQ(values[24 + s], c.final) << c.name;
        }
    }
}

// With exposure 16 and factor 16 the scaling is 1, so only the calibration shows. Raw 1000, 1100
// and 1200 less biases 0, 100 and 200 all give 1000; the last filter's 1300 less its slope of 50
// gives 1250. A calibration applied to the wrong filter would break the row of equal values.
TEST(WellValuesTest, FiltersTakeTheirOwnCalibration)
{
    unsigned long words[32] = {};
    for (int s = 0; s < 12; ++s) {
        words[s] = 16;
        words[12 + s] = 1000 + 100 * (s / 3);
    }
    WellCalibration cal[4] = {{0, 0}, {100, 0}, {200, 0}, {0, 50}};
    uint16_t values[36] = {};
    ComputeWellValues(words, cal, 16.0, values, false, 0);
    EXPECT_EQ(values[24], 1000);
    EXPECT_EQ(values[27], 1000);
    EXPECT_EQ(values[30], 1000);
    EXPECT_EQ(values[33], 1250);
}

class SettingsTest : public orvex::testing::TempRootTest {};

// The rows share one registry and run in order, so the row that expects a default must come before
// the rows that store that name. A stored -5 reads as the default 730000 and not as a huge
// unsigned limit, and 3000000 is held at 2000000. The hold delta has no such bounds: 0 and the
// largest 32-bit value both come back unchanged.
TEST_F(SettingsTest, ReadersHoldTheirRanges)
{
    struct Case {
        bool machine;
        const char* name;
        bool set;
        uint32_t stored;
        uint32_t (*read)();
        uint32_t expected;
    } cases[] = {
        {false, "SimSatLimit", false, 0, RegistryGetSimSatLimit, 730000},
        {false, "SimSatLimit", true, static_cast<uint32_t>(-5), RegistryGetSimSatLimit, 730000},
        {false, "SimSatLimit", true, 3000000, RegistryGetSimSatLimit, 2000000},
        {false, "SimSatLimit", true, 2000000, RegistryGetSimSatLimit, 2000000},
        {true, "Read Delta Before End Hold", false, 0, RegistryGetReadDeltaBeforeEndHold, 5000},
        {true, "Read Delta Before End Hold", true, 0, RegistryGetReadDeltaBeforeEndHold, 0},
        {true, "Read Delta Before End Hold", true, 4294967295u, RegistryGetReadDeltaBeforeEndHold, 4294967295u},
    };
    for (const auto& c : cases) {
        if (c.set)
            WriteRegistryDWORD(c.machine, c.name, c.stored);
        EXPECT_EQ(c.read(), c.expected) << c.name << " " << c.stored;
    }
    // Read before anything is stored, so this checks the default.
    EXPECT_FALSE(RegistryIsBKGDCorrectRunData());
    WriteRegistryDWORD(true, "BKGD Correct Run Data", 1);
    EXPECT_TRUE(RegistryIsBKGDCorrectRunData());
}

} // namespace
