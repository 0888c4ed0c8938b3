// The background extraction on a calibration document: the fitted block
// against a fit computed here, and every refusal leaving the calibration
// file exactly as it was.
#include "BKGInternal.h"
#include "CalibrationFile.h"
#include "CalibrationTestSupport.h"
#include "DocumentQueries.h"
#include "KVR2FileManager.h"
#include "RequestIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

namespace {

using caltest::LineReading;

constexpr char kCaption[] = "KVR Calibration";
constexpr char kIncomplete[] = "Could not Extract Background because the data is incomplete.\n"
                               "Re-run the Background data for this file before Extracting.";
constexpr char kBackgroundComplete[] = "Background Extraction Complete";

// The least-squares line through three points, computed independently of
// the application (closed form on the centred sums).
void ReferenceFit(const double x[3], const double y[3], double& offset, double& slope)
{
    const double mx = (x[0] + x[1] + x[2]) / 3, my = (y[0] + y[1] + y[2]) / 3;
    double sxy = 0, sxx = 0;
    for (int k = 0; k < 3; ++k) {
        sxy += (x[k] - mx) * (y[k] - my);
        sxx += (x[k] - mx) * (x[k] - mx);
    }
    slope = sxy / sxx;
    offset = my - slope * mx;
}

struct ExtractCase {
    const char* name;
    bool blueLed;
    int wells;
    // Changes the document (every well read on 100 + 10 x at VE 16 before).
    std::function<void(kxtest::CalibrationDocument&, caltest::CalibrationHost&)> setup;
    const char* message;
    bool writes;
    double offset; // every well and filter, when written
    double slope;
    std::vector<int> withoutFrames = {};
};

void Reread(kxtest::CalibrationDocument& d, double ve)
{
    for (int w = 1; w <= d.PlateSize(); ++w)
        d.SetBackgroundReading(0, w, LineReading(100, 10), ve);
}

const ExtractCase kCases[] = {
    {"Line", false, 96, nullptr, kBackgroundComplete, true, 100, 10},
    {"BlueLed", true, 96, [](auto& d, auto&) { Reread(d, 1024); }, kBackgroundComplete, true, 100, 10},
    {"Wells384", false, 384, nullptr, kBackgroundComplete, true, 100, 10},
    {"FractionalExposuresTruncated", false, 96,
     [](auto& d, auto&) {
         // Frame 1 one ms longer: the averages end in .5 and are cut back
         // to the first frame's times, the intensities staying as they were.
         for (int w = 1; w <= d.PlateSize(); ++w) {
             auto reading = LineReading(100, 10);
             std::array<uint16_t, 32> values{};
             for (int s = 0; s < 12; ++s) {
                 const auto& f = reading[static_cast<size_t>(s / 3)];
                 values[static_cast<size_t>(s)] = static_cast<uint16_t>(f.exposureMs[static_cast<size_t>(s % 3)] + 1);
                 values[static_cast<size_t>(12 + s)] = static_cast<uint16_t>(
                     std::lround(f.counts[static_cast<size_t>(s % 3)] * 16 / f.exposureMs[static_cast<size_t>(s % 3)]));
             }
             d.SetValues(1, w, values);
         }
     },
     kBackgroundComplete, true, 100, 10},
    {"AcquisitionNotDone", false, 96, [](auto&, auto& h) { h.acquisitionDone = 0; }, kIncomplete, false, 0, 0},
    {"WellWithoutFrames", false, 96, nullptr, kIncomplete, false, 0, 0, {50}},
    {"FirstWellWithoutFrames", false, 96, nullptr, kIncomplete, false, 0, 0, {1}},
    {"PlateSizeZero", false, 0, nullptr, kIncomplete, false, 0, 0},
    {"ZeroExposure", false, 96,
     [](auto& d, auto&) { d.SetBackgroundReading(0, 1, LineReading(100, 10, {0, 200, 400}), 16); }, kIncomplete,
     false, 0, 0},
    {"EqualExposures", false, 96,
     [](auto& d, auto&) { d.SetBackgroundReading(0, 1, LineReading(100, 10, {200, 200, 200}), 16); }, kIncomplete,
     false, 0, 0},
};

class ExtractionTest : public caltest::CalibrationTest, public ::testing::WithParamInterface<ExtractCase> {};

TEST_P(ExtractionTest, FitsOrLeavesTheFile)
{
    const ExtractCase& c = GetParam();
    if (c.blueLed)
        WriteRegistryDWORD(true, "Blue LED Array Illumination", 1);
    MakeDocument(950, c.wells, c.withoutFrames);
    if (c.setup)
        c.setup(*document, *host);

    // A file of the other plate size's block, which every refusal keeps.
    std::filesystem::create_directories(CalibrationFolder());
    const std::string before = "MART-not-touched";
    orvex::testing::WriteAll(CalibrationFile(), before);

    presenter.ScriptAnswer(orvex::IDOK);
    auto* app = Start<BKGInternal>();
    app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, 5900, 0);

    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(c.message, boxes[0].text);
    EXPECT_EQ(kCaption, boxes[0].caption);
    EXPECT_EQ(orvex::mb::ICONINFORMATION, boxes[0].flags & orvex::mb::ICONMASK);

    const bool acquisitionRefused = host->acquisitionDone.has_value();
    EXPECT_EQ(c.writes ? 1 : 0, host->CountOf(SH_CMD_SETANALYZED));
    EXPECT_EQ(c.writes ? 1 : 0, host->CountOf(SH_CMD_RESULTSCHANGED));
    EXPECT_EQ(acquisitionRefused ? 0 : 1, host->CountOf(SH_CMD_POPULATE));
    if (!c.writes) {
        EXPECT_EQ(before, orvex::testing::ReadAll(CalibrationFile()));
        return;
    }
    EXPECT_EQ(8u + 32u * static_cast<size_t>(c.wells), std::filesystem::file_size(CalibrationFile()));
    const auto block = caltest::ReadBlock(CalibrationFile(), c.wells);
    ASSERT_FALSE(block.empty());
    // The reference: the first well's exposures and each well's counts.
    const double x[3] = {100, 200, 400};
    const double y[3] = {1100, 2100, 4100};
    double offset = 0, slope = 0;
    ReferenceFit(x, y, offset, slope);
    ASSERT_NEAR(c.offset, offset, 1e-9);
    ASSERT_NEAR(c.slope, slope, 1e-9);
    // The stored intensities are whole: the counts chosen make them exact.
    const double tolerance = 1e-3;
    for (int array = 0; array < 8; ++array)
        for (int w = 0; w < c.wells; ++w) {
            const float v = block[static_cast<size_t>(array * c.wells + w)];
            if (array < 4)
                ASSERT_NEAR(offset, v, tolerance) << "offset " << array << " well " << w + 1;
            else
                ASSERT_NEAR(slope, v, tolerance / 100) << "slope " << array - 4 << " well " << w + 1;
        }
}

INSTANTIATE_TEST_SUITE_P(Background, ExtractionTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The fit itself on exact points.
TEST(FitBackground, ExactLinesAndRefusals)
{
    struct Row {
        double x[3];
        double counts[3];
        double ve;
        bool ok;
        double offset, slope;
    } rows[] = {
        {{100, 200, 400}, {1100, 2100, 4100}, 16, true, 100, 10},
        {{100, 200, 400}, {1100, 2100, 4100}, 1024, true, 100, 10},
        {{10, 20, 30}, {5, 5, 5}, 16, true, 5, 0},
        {{0, 200, 400}, {0, 2100, 4100}, 16, false, 0, 0},
        {{200, 200, 200}, {2100, 2100, 2100}, 16, false, 0, 0},
    };
    for (const Row& r : rows) {
        double intensities[3];
        for (int k = 0; k < 3; ++k)
            intensities[k] = r.x[k] > 0 ? r.counts[k] * r.ve / r.x[k] : 0;
        orvex::bkg::BackgroundLine line;
        EXPECT_EQ(r.ok, orvex::bkg::FitBackground(r.x, intensities, r.ve, line)) << r.x[0] << " " << r.ve;
        if (r.ok) {
            EXPECT_NEAR(r.offset, line.offset, 1e-9);
            EXPECT_NEAR(r.slope, line.slope, 1e-12);
        }
    }
}

class DyeRecordsTest : public caltest::CalibrationTest {};

// A 96-well file with dye records: the new block replaces the old one and
// every record follows it as it was.
TEST_F(DyeRecordsTest, SurviveTheRewrite)
{
    MakeDocument();
    std::filesystem::create_directories(CalibrationFolder());
    const CString folder = CalibrationFolder().string();
    std::vector<float> zeros(96, 1.0f);
    ASSERT_TRUE(SaveBackgroundCalibration(folder, 96, zeros.data(), zeros.data(), zeros.data(), zeros.data(),
                                          zeros.data(), zeros.data(), zeros.data(), zeros.data()));
    CDyeList dyes;
    for (int i = 0; i < 2; ++i) {
        auto e = std::make_unique<CDyeListEntry>();
        e->m_Name = "FAM";
        e->m_Index = i;
        e->m_Values[0] = 1.0f;
        e->m_Values[1] = 0.5f + static_cast<float>(i);
        dyes.push_back(std::move(e));
    }
    ASSERT_TRUE(SavePureDyeCalibration(folder, dyes));
    const std::string records = orvex::testing::ReadAll(CalibrationFile()).substr(3080);
    ASSERT_EQ(2u * 52u, records.size());

    presenter.ScriptAnswer(orvex::IDOK);
    Start<BKGInternal>()->DoCommand(nullptr, AP_EVENT_ONCOMMAND, 5900, 0);

    const std::string after = orvex::testing::ReadAll(CalibrationFile());
    ASSERT_EQ(3080u + 2u * 52u, after.size());
    EXPECT_EQ(records, after.substr(3080));
    const auto block = caltest::ReadBlock(CalibrationFile(), 96);
    EXPECT_NEAR(100, block[0], 1e-3);
    EXPECT_NEAR(10, block[4 * 96], 1e-5);
}

// A calibration folder that cannot take the file: the fit is done, the
// outcome says it was not saved.
TEST_F(DyeRecordsTest, UnwritableFolderReportsFailure)
{
    MakeDocument();
    std::filesystem::create_directories(CalibrationFile()); // a folder named "Calibration.bin"
    presenter.ScriptAnswer(orvex::IDOK);
    Start<BKGInternal>()->DoCommand(nullptr, AP_EVENT_ONCOMMAND, 5900, 0);
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Background Extraction Failed", boxes[0].text);
    EXPECT_EQ(kCaption, boxes[0].caption);
    EXPECT_EQ(orvex::mb::ICONERROR, boxes[0].flags & orvex::mb::ICONMASK);
    EXPECT_EQ(0, host->CountOf(SH_CMD_RESULTSCHANGED));
    EXPECT_TRUE(std::filesystem::is_directory(CalibrationFile()));
}

} // namespace

namespace {

// The extraction of a plate whose wells differ (offsets 80 to 175, slopes
// 5 to 12 per ms, a little noise, two frames one ms apart) written out
// with its frames for calib_check.py, which fits them again with numpy.
// Runs only when the check asks for it (ORVEX_CALIB_OUT).
class IndependentCheck : public caltest::CalibrationTest {};

TEST_F(IndependentCheck, BackgroundForTheNumpyFit)
{
    const char* out = std::getenv("ORVEX_CALIB_OUT");
    if (!out)
        GTEST_SKIP() << "only for calib_check.py";
    const char* size = std::getenv("ORVEX_CALIB_WELLS");
    const int wells = size ? std::atoi(size) : 96;
    MakeDocument(950, wells);
    std::string frames = "VE,16\n";
    for (int frame = 0; frame < 2; ++frame)
        for (int w = 1; w <= wells; ++w) {
            std::array<kxtest::FilterExposures, 4> filters{};
            for (int f = 0; f < 4; ++f)
                for (int k = 0; k < 3; ++k) {
                    const uint16_t x = static_cast<uint16_t>((100 << k) + frame);
                    filters[static_cast<size_t>(f)].exposureMs[static_cast<size_t>(k)] = x;
                    const double noise = ((w * 7 + f * 3 + k * 5 + frame) % 11) - 5.0;
                    filters[static_cast<size_t>(f)].counts[static_cast<size_t>(k)] =
                        80 + (w % 20) * 5 + (5 + (w + f) % 8) * x + noise;
                }
            document->SetBackgroundReading(frame, w, filters, 16);
            MartenSpectrum spectrum(frame, w);
            ASSERT_TRUE(document->Manager().LoadSpectrum(&spectrum, nullptr));
            frames += std::to_string(frame) + "," + std::to_string(w);
            for (int i = 0; i < 24; ++i)
                frames += "," + std::to_string(spectrum.GetValues()[i]);
            frames += "\n";
        }
    presenter.ScriptAnswer(orvex::IDOK);
    Start<BKGInternal>()->DoCommand(nullptr, AP_EVENT_ONCOMMAND, 5900, 0);
    ASSERT_EQ(kBackgroundComplete, presenter.MessageBoxes().at(0).text);
    namespace fs = std::filesystem;
    fs::create_directories(out);
    orvex::testing::WriteAll(fs::path(out) / "frames.csv", frames);
    for (const char* name : {"Calibration.bin", "Background.csv"})
        fs::copy_file(CalibrationFolder() / name, fs::path(out) / name, fs::copy_options::overwrite_existing);
}

} // namespace
