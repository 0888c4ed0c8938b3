// The plate-read scenarios: the program as the end-to-end fixture starts
// it, with the install's recorded plate-read files replaced by those
// orvex-simrecord writes for one of the simulator's plate layouts. The
// other recorded files and the calibration stay the default plate's (the
// calibration does not depend on what the wells hold).
#pragma once

#include "EndToEnd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace endtoend {

class PlateReadScenario : public EndToEndTest {
protected:
    // layout: "genotypes" or "plusminus"; call before StartProgram.
    void UseSimulatedPlate(const std::string& layout)
    {
        const fs::path simulation = Install() / "Simulation";
        const fs::path recorded = Base() / ("recorded-" + layout);
        const auto run = orvex::testing::RunCommand("ASAN_OPTIONS=detect_leaks=0 '" + Built("orvex-simrecord").string() +
                                                    "' --layout " + layout + " '" + recorded.string() + "' 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        int replaced = 0;
        for (const auto& entry : fs::directory_iterator(recorded)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("PlateRead", 0) != 0)
                continue;
            fs::remove(simulation / name);
            fs::copy_file(entry.path(), simulation / name);
            ++replaced;
        }
        ASSERT_EQ(replaced, 12) << "four filters at three exposures";
    }
};

} // namespace endtoend
