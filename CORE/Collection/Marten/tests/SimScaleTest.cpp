// orvex-simdefaults --scale: the simulated run's time scale written where
// the simulated cycler and the run worker read it, and nothing written for
// a scale they would not take.
#include "SimulationDefaults.h"

#include "MartenUtility.h"
#include "Registry.h"
#include "TestSupport.h"
#include "Util.h"

#include <gtest/gtest.h>

namespace {

// An accepted scale lies between 1 and 1000, which leaves 0 free to mean that none was given. The
// empty argument list is therefore valid with scale 0, while an explicit "0" is refused. Giving
// the option twice is refused too, although 30 and 40 would each be fine.
TEST(SimDefaultsArguments, ScaleIsAWholeNumberInRange)
{
    struct Case {
        std::vector<std::string> args;
        bool ok;
        unsigned long scale;
    } cases[] = {
        {{}, true, 0},
        {{"--scale", "30"}, true, 30},
        {{"--scale=1000"}, true, 1000},
        {{"--scale", "1"}, true, 1},
        {{"--scale", "0"}, false, 0},
        {{"--scale", "1001"}, false, 0},
        {{"--scale", "-5"}, false, 0},
        {{"--scale", "30x"}, false, 0},
        {{"--scale", ""}, false, 0},
        {{"--scale", "99999999999999999999999"}, false, 0},
        {{"--scale"}, false, 0},
        {{"30"}, false, 0},
        {{"--scale", "30", "--scale", "40"}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // Starts at a value that no case expects, so the comparison shows that the parser sets the
        // scale itself, to 0 when it refuses.
        unsigned long scale = 77;
        std::string error;
        EXPECT_EQ(ParseSimDefaultsArguments(c.args, scale, error), c.ok) << error;
        EXPECT_EQ(scale, c.scale);
        // The error text and the result must agree: a text for each refusal, none on success.
        EXPECT_EQ(error.empty(), c.ok);
    }
}

class SimScaleTest : public orvex::testing::TempRootTest {};

TEST_F(SimScaleTest, TheProgramWritesTheScaleTheRunReads)
{
    const auto run = orvex::testing::RunCommand(std::string("'") + SIMDEFAULTS_PROGRAM + "' --scale 30 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Simulation Mode set to 1"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("SimulationMode Scalar set to 30"), std::string::npos) << run.output;
    // Read in this process after the child has ended, so the scale must have reached the stored
    // settings and not just the program's output.
    EXPECT_EQ(RegistryGetSimulationModeScalar(), 30u);
    EXPECT_TRUE(IsSimulationModeOn());

    // A scale the run would not take is refused whole: the settings keep
    // the one before, and the start script's plain call keeps it too.
    for (const char* bad : {"0", "5000", "fast"}) {
        SCOPED_TRACE(bad);
        const auto refused =
            orvex::testing::RunCommand(std::string("'") + SIMDEFAULTS_PROGRAM + "' --scale " + bad + " 2>&1");
        // Status 2 stands for arguments that were refused, apart from the 1 returned when the
        // settings cannot be saved.
        EXPECT_EQ(refused.status, 2) << refused.output;
        EXPECT_NE(refused.output.find("1 to 1000"), std::string::npos) << refused.output;
        EXPECT_EQ(RegistryGetSimulationModeScalar(), 30u);
    }
    // Without the option the program has no scale to store and must leave the 30 alone.
    EXPECT_EQ(orvex::testing::RunCommand(std::string("'") + SIMDEFAULTS_PROGRAM + "' 2>&1").status, 0);
    EXPECT_EQ(RegistryGetSimulationModeScalar(), 30u);
}

TEST_F(SimScaleTest, OnTheRealInstrumentTheScaleIsStoredAndTheUserTold)
{
    // Stored explicitly, since with no stored mode the first start would turn the simulation on.
    WriteRegistryDWORD(false, "Simulation Mode", 0);
    std::string failures;
    // The scale is stored although it has no effect yet, and that is no failure: the report
    // carries both the new value and the note that the mode is off.
    const std::string report = ApplySimulationScale(10, &failures);
    EXPECT_EQ(failures, "");
    EXPECT_NE(report.find("SimulationMode Scalar set to 10"), std::string::npos) << report;
    EXPECT_NE(report.find("Simulation Mode is off"), std::string::npos) << report;
    EXPECT_EQ(RegistryGetSimulationModeScalar(), 10u);
    EXPECT_FALSE(IsSimulationModeOn());
    // Here 0 is an error, whereas the parser uses it for "none given", so a caller has to skip
    // this call when there is no scale. The refused value leaves the stored 10 as it was.
    EXPECT_EQ(ApplySimulationScale(0, &failures), "");
    EXPECT_NE(failures.find("must be 1 to 1000"), std::string::npos) << failures;
    EXPECT_EQ(RegistryGetSimulationModeScalar(), 10u);
}

} // namespace
