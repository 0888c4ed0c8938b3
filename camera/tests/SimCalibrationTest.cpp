// The shipped simulated calibration: every dye of the system dye list, each
// with the spectrum the simulated camera draws it with, so that any
// detector made from the libraries runs and unmixes back to its own dye.
#include "CalibrationFile.h"
#include "FrameRenderer.h"
#include "PlateModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;

TEST(SimCalibration, EveryListedDyeWithItsOwnSpectrum)
{
    const fs::path folder = ORVEX_SIMULATION_FILES;
    CDyeList spectra;
    ASSERT_TRUE(LoadCalibrationDyeList((folder / "SimCalibration.bin").string(), spectra));
    // The dye list the New Detector dialog offers.
    const char* const listed[] = {"FAM", "TAMRA", "ROX", "VIC", "SYBR", "JOE", "NED"};
    std::map<std::string, int> wells;
    for (const auto& entry : spectra) {
        const int dye = orvex::sim::DyeByName(entry->m_Name);
        ASSERT_GE(dye, 0) << entry->m_Name;
        ++wells[entry->m_Name];
        const double pixels = orvex::sim::FrameRenderer::WellPixels(96, entry->m_Index);
        for (int f = 0; f < 4; ++f)
            EXPECT_FLOAT_EQ(entry->m_Values[f], float(pixels * orvex::sim::PlateModel::Response(dye, f) *
                                                      orvex::sim::FrameRenderer::kCountsPerMs))
                << entry->m_Name << " well " << entry->m_Index << " wheel position " << f;
    }
    for (const char* dye : listed) {
        EXPECT_EQ(wells[dye], 96) << dye;
        // Its pure dye plate, for a calibration run of the simulated camera.
        for (int f = 0; f < 4; ++f)
            EXPECT_TRUE(fs::exists(folder / dye / ("PureDye" + std::to_string(f) + "_0.csv"))) << dye << f;
    }
    EXPECT_EQ(wells.size(), std::size(listed));
    // No two dyes share a spectrum.
    for (int a = 0; a < orvex::sim::kDyes; ++a)
        for (int b = a + 1; b < orvex::sim::kDyes; ++b) {
            double dot = 0, na = 0, nb = 0;
            for (int f = 0; f < 4; ++f) {
                const double x = orvex::sim::PlateModel::Response(a, f), y = orvex::sim::PlateModel::Response(b, f);
                dot += x * y, na += x * x, nb += y * y;
            }
            EXPECT_LT(dot / std::sqrt(na * nb), 0.99) << orvex::sim::DyeName(a) << " and " << orvex::sim::DyeName(b);
        }
}

} // namespace
