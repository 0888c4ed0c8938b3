// The simulated instrument as the first-start default.
#include "SimulationDefaults.h"

#include "TestSupport.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using orvex::testing::ReadAll;
using orvex::testing::WriteAll;

// Lays out a small installation under the temporary root, with the shipped calibration file in a
// Simulation folder beside the program. The file's content is a plain word, so that a copy can be
// told from a file that was there before.
class SimDefaultsTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        program = Base() / "install" / "bin";
        fs::create_directories(program / "Simulation");
        WriteAll(program / "Simulation" / "SimCalibration.bin", "shipped");
        // Only the path is set; no program file is created. The Simulation folder is found
        // relative to it.
        orvex::util::SetProgramPathForTesting((program / "OrvexK4Q").string());
        // The calibration folder is asked of the program's own function and not spelled out, so
        // the tests look where the copy really goes.
        CString folder;
        GetSystemFolder(11, folder, true);
        calibration = folder;
    }
    // The path is kept outside the fixture and would otherwise still point into this test's folder
    // when the next test runs.
    void TearDown() override { orvex::util::SetProgramPathForTesting(""); }

    fs::path program, calibration;
};

// No mode is stored beforehand, which is what makes this a first start. The empty second report
// shows that both the setting and the file were found in place.
TEST_F(SimDefaultsTest, FirstStartComesUpSimulated)
{
    const std::string report = ApplySimulationDefaults();
    EXPECT_NE(report.find("Simulation Mode set to 1"), std::string::npos);
    EXPECT_TRUE(IsSimulationModeOn());
    EXPECT_EQ(ReadAll(calibration / "SimCalibration.bin"), "shipped");
    // Nothing but the file itself is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(calibration), fs::directory_iterator()), 1);
    // A second start changes nothing.
    EXPECT_EQ(ApplySimulationDefaults(), "");
}

// A stored mode counts as the user's choice even when it is 0, and one existing calibration file,
// of either name, is enough to hold back the copy.
TEST_F(SimDefaultsTest, StoredSettingsAndFilesStay)
{
    struct Case {
        const char* name;
        DWORD mode; // stored before the start
        const char* existingFile; // in the calibration folder
        bool copied;
    } cases[] = {
        {"real instrument chosen", 0, nullptr, true},
        {"simulation chosen", 1, nullptr, true},
        {"a calibration of the instrument", 0, "Calibration.bin", false},
        {"a calibration of the simulation", 1, "SimCalibration.bin", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so each starts with it empty; a file left by the case before
        // would stop the copy.
        fs::remove_all(calibration);
        fs::create_directories(calibration);
        WriteRegistryDWORD(false, "Simulation Mode", c.mode);
        if (c.existingFile)
            WriteAll(calibration / c.existingFile, "measured");
        // The report names the mode only when the start has set it, so the name must be absent for
        // a stored 0 as well as a stored 1.
        EXPECT_EQ(ApplySimulationDefaults().find("Simulation Mode"), std::string::npos);
        EXPECT_EQ(IsSimulationModeOn(), c.mode == 1);
        if (c.existingFile) {
            EXPECT_EQ(ReadAll(calibration / c.existingFile), "measured");
        }
        // Existence alone would not do: in the last case SimCalibration.bin is there but holds
        // "measured", so nothing was copied and the expression is false, as the table says.
        EXPECT_EQ(fs::exists(calibration / "SimCalibration.bin") &&
                      ReadAll(calibration / "SimCalibration.bin") == "shipped",
                  c.copied);
    }
}

// A user settings file with a line it cannot read is never replaced: the
// simulation is then not set, and nothing says it was.
TEST_F(SimDefaultsTest, ASettingThatCannotBeWrittenIsNotReportedAsSet)
{
    const std::string damaged = "[Software\\Tarvell\\TVQ Orvex K4Q]\nSimulation Mode=dword:0000000Z\n";
    WriteAll(ConfigDir() / "user.ini", damaged);

    // As the start script runs it.
    const auto run = orvex::testing::RunCommand(std::string("'") + SIMDEFAULTS_PROGRAM + "' 2>&1");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.output.find("Simulation Mode set to 1"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("The settings in " + (ConfigDir() / "user.ini").string() +
                              " cannot be saved: line 2 cannot be read."),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Simulation Mode was not set"), std::string::npos) << run.output;
    // The damaged file must come through byte for byte, so that the user can still repair it.
    EXPECT_EQ(ReadAll(ConfigDir() / "user.ini"), damaged);

    // The second half makes the same call in process, where the refusal is shown in a message box
    // and the failure text is handed back to the caller.
    orvex::testing::StrictPresenter presenter;
    presenter.ScriptAnswer(orvex::IDOK);
    std::string failures;
    EXPECT_EQ(ApplySimulationDefaults(&failures).find("Simulation Mode"), std::string::npos);
    EXPECT_EQ(failures, "Simulation Mode was not set: the user settings " + (ConfigDir() / "user.ini").string() +
                            " cannot be saved\n");
    EXPECT_FALSE(IsSimulationModeOn());
    EXPECT_EQ(presenter.MessageBoxes().size(), 1u);
}

// The report is not looked at, because the simulation mode may still be set without a calibration
// file. What counts is that no empty or partial file appears in the folder.
TEST_F(SimDefaultsTest, NothingShippedNothingCopied)
{
    fs::remove(program / "Simulation" / "SimCalibration.bin");
    ApplySimulationDefaults();
    EXPECT_TRUE(fs::is_empty(calibration));
}

} // namespace
