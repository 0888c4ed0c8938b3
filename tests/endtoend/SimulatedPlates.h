// The plate-read scenarios: the program as the end-to-end fixture starts
// it, with the install's recorded plate-read files and the simulated
// calibration replaced by those orvex-simrecord writes for one of the
// simulator's plate layouts (the other recorded files stay the default
// plate's).
#pragma once

#include "EndToEnd.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace endtoend {

class PlateReadScenario : public EndToEndTest {
protected:
    // layout: "genotypes" or "plusminus"; call before StartProgram.
    // Without layoutCalibration the install's own simulated calibration
    // stays.
    void UseSimulatedPlate(const std::string& layout, bool layoutCalibration = true)
    {
        const fs::path simulation = Install() / "Simulation";
        const fs::path recorded = Base() / ("recorded-" + layout);
        const auto run = orvex::testing::RunCommand("ASAN_OPTIONS=detect_leaks=0 '" + Built("orvex-simrecord").string() +
                                                    "' --layout " + layout + " '" + recorded.string() + "' 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        int replaced = 0;
        for (const auto& entry : fs::directory_iterator(recorded)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("PlateRead", 0) != 0 && (name != "SimCalibration.bin" || !layoutCalibration))
                continue;
            fs::remove(simulation / name);
            fs::copy_file(entry.path(), simulation / name);
            ++replaced;
        }
        ASSERT_EQ(replaced, layoutCalibration ? 13 : 12) << "four filters at three exposures and the calibration";
        if (!layoutCalibration)
            return;
        // The calibration the instrument reads was copied in already.
        CString system;
        ASSERT_TRUE(GetSystemFolder(11, system, true));
        const fs::path calibration = fs::path(system) / "SimCalibration.bin";
        fs::remove(calibration);
        fs::copy_file(recorded / "SimCalibration.bin", calibration);
    }
};

} // namespace endtoend
