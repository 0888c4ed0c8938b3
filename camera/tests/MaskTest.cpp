// Masks, the ROI calibration and readings on the simulated instrument's
// rendered plate.
#include "ScriptedManager.h"

#include "AOIList.h"
#include "CMNTiffImage.h"
#include "FrameRenderer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace cameratest;
namespace fs = std::filesystem;
using orvex::sim::FrameRenderer;
using orvex::sim::PlateModel;

namespace {

// Checks calibration, mask files, plate readings, the exposure search and image statistics on
// frames drawn by the simulated instrument. The fixture builds on ReadingTest: CalibrateFilter
// shows the calibration plate, takes a frame and has the manager find the wells, and CalibrateAll
// does this for filters 0 to 3 and puts the new masks into use. Tests that read wells need
// CalibrateAll first, because a mask says which pixels belong to a well. Expected readings come
// from the plate model, so renderer, calibration and reading must agree on the same geometry.
class MaskTest : public ReadingTest {
protected:
    orvex::sim::FrameRenderer& Renderer() { return m_instrument->Renderer(); }
    // A calibration image of the filter, taken and calibrated.
    long CalibrateFilter(MartenManager& manager, int filter)
    {
        // The renderer keeps this switch until it is changed, so it has to be on before the frame
        // is taken and off again before returning; otherwise later readings would see the
        // calibration plate.
        Renderer().SetCalibrationPlate(true);
        manager.SetLampState(LAMP_MAX);
        manager.OpenShutter(true);
        manager.MoveToFWPos(filter, filter == 0);
        // EXPECT_TRUE and not ASSERT_TRUE, since a fatal assertion cannot be used in a function
        // that returns a value. A failed acquisition therefore still runs through to the clean-up
        // below.
        EXPECT_TRUE(manager.AcquireImage(GetCalibrationReadExposure(), 0, 1, 0));
        const long found = manager.Calibrate(filter, false, 96, nullptr, nullptr);
        manager.OpenShutter(false);
        Renderer().SetCalibrationPlate(false);
        return found;
    }
    void CalibrateAll(MartenManager& manager)
    {
        // Calibrate leaves the file in use alone, so each filter also needs UpdateMask. A fatal
        // failure here returns from this helper alone; the calling test carries on.
        for (int f = 0; f < 4; ++f) {
            ASSERT_EQ(CalibrateFilter(manager, f), 96) << f;
            manager.UpdateMask(f);
        }
        ASSERT_TRUE(manager.IsMask0Loaded() && manager.IsMask3Loaded());
    }
    static std::string Bytes(const fs::path& p) { return ReadAll(p); }
};

// The sum, over the pixels of the well's area in the mask, of the light the
// model puts there: spots flat to their ellipse, fading to nothing at 1.25
// times its radii, over bias and background.
double ModelWellValue(const PlateModel& plate, CMNImageAOI& area, int well, int filter, int exposure,
                      double cycle = 0.0, double temperature = 60.0)
{
    const int rows = plate.Rows(), columns = plate.Columns();
    // The wells fill columns 24 to 616 and rows 14 to 226 of the frame. With 12 columns and 8 rows
    // the pitch is 592 / 12 = 49.3 by 212 / 8 = 26.5 pixels, which puts well 0 at column 48.7, row
    // 27.25.
    const double pitchX = (616.0 - 24.0) / columns, pitchY = (226.0 - 14.0) / rows;
    const double cx = 24.0 + pitchX * (well % columns + 0.5), cy = 14.0 + pitchY * (well / columns + 0.5);
    const double rx = 0.3 * pitchX, ry = 0.3 * pitchY;
    const double background = FrameRenderer::kBias + FrameRenderer::kBackgroundPerMs * exposure;
    const double light = plate.Signal(well, filter, cycle, temperature) * FrameRenderer::kCountsPerMs * exposure;
    double sum = 0.0;
    int32_t r = 0, c = 0;
    // Sums over the mask's own pixels and not over the ideal ellipse, so a mask that is slightly
    // off shifts the expected value along with the reading.
    for (bool ok = area.GetFirstPixel(r, c); ok; ok = area.GetNextPixel(r, c)) {
        // rho is the distance from the centre in units of the radii: at rho 1.125 the share is
        // (1.25 - 1.125) / 0.25 = 0.5.
        const double rho = std::hypot((c - cx) / rx, (r - cy) / ry);
        const double share = rho <= 1.0 ? 1.0 : rho >= 1.25 ? 0.0 : (1.25 - rho) / 0.25;
        // The limit applies to each pixel before it is added, since a saturated pixel loses its
        // excess even when its neighbours are dim. Limiting the sum would give a different result.
        sum += std::min(background + share * light, 4095.0);
    }
    return sum;
}

TEST_F(MaskTest, CalibrationFindsTheWellsAndWritesTheIntermediateMaskInWellOrder)
{
    auto manager = Up();
    const fs::path inUse = manager->GenerateMaskFilePath(2);
    const std::string before = Bytes(inUse);
    EXPECT_EQ(CalibrateFilter(*manager, 2), 96);
    const fs::path intermediate = manager->GenerateIntermediateMaskFilePath(2);
    EXPECT_EQ(intermediate.filename(), "MK_96I2.aoi");
    ASSERT_TRUE(fs::exists(intermediate));
    EXPECT_EQ(Bytes(inUse), before) << "the mask in use waits for UpdateMask";
    PlateMask* mask = manager->GetMask(2);
    ASSERT_NE(mask, nullptr) << "the new mask is the filter's now";
    ASSERT_EQ(mask->GetCount(), 96u);
    // Index w must hold the area of well w. The tolerance of 1.5 pixels is far below the distance
    // between wells, so the right areas in the wrong order would fail here.
    for (int w = 0; w < 96; ++w) {
        const auto spot = FrameRenderer::SpotOf(96, w);
        EXPECT_NEAR(mask->GetAt(size_t(w))->m_dCentreColumn, spot.centreColumn, 1.5) << w;
        EXPECT_NEAR(mask->GetAt(size_t(w))->m_dCentreRow, spot.centreRow, 1.5) << w;
    }

    EXPECT_EQ(manager->UpdateMask(2), 0);
    EXPECT_EQ(Bytes(inUse), Bytes(intermediate));
    EXPECT_TRUE(manager->IsMask2Loaded());
    EXPECT_EQ(manager->GetMask(2)->GetCount(), 96u);
}

TEST_F(MaskTest, AWrongWellCountWritesTheFailedMaskAndKeepsTheMaskInUse)
{
    auto manager = Up();
    const fs::path inUse = manager->GenerateMaskFilePath(1);
    const std::string before = Bytes(inUse);
    Renderer().SetBlankedWell(40);
    EXPECT_EQ(CalibrateFilter(*manager, 1), 95);
    const fs::path failed = manager->GenerateFailedMaskFilePath(1);
    EXPECT_EQ(failed.filename(), "~MK_96R1.aoi");
    EXPECT_TRUE(fs::exists(failed));
    // No intermediate file may appear, because that is the file whose contents UpdateMask brings
    // into use.
    EXPECT_FALSE(fs::exists(manager->GenerateIntermediateMaskFilePath(1)));
    EXPECT_EQ(Bytes(inUse), before);
    ASSERT_NE(manager->GetMask(1), nullptr);
    EXPECT_EQ(manager->GetMask(1)->GetCount(), 95u) << "the failed mask is loaded for a look";
}

TEST_F(MaskTest, CalibrationRefusesUnusableImages)
{
    auto manager = Up();
    const fs::path good = Base() / "good.tif";
    {
        CKTC_Image image;
        const auto pixels = Renderer().Render(2000, FrameRenderer::State{});
        ASSERT_TRUE(image.SetPixels16(pixels, 240, 640, false));
        ASSERT_TRUE(image.WriteTiff(good));
    }
    // Truncated and of another size.
    const std::string bytes = Bytes(good);
    WriteAll(Base() / "cut.tif", bytes.substr(0, bytes.size() / 2));
    {
        CKTC_Image small;
        std::vector<uint16_t> pixels(100 * 50, 1000);
        ASSERT_TRUE(small.SetPixels16(pixels, 50, 100, false));
        ASSERT_TRUE(small.WriteTiff(Base() / "small.tif"));
    }
    // A dark plate: threshold far too low.
    {
        CKTC_Image dark;
        FrameRenderer::State closed;
        closed.shutterOpen = false;
        std::vector<uint16_t> pixels = Renderer().Render(2000, closed);
        pixels[5000] = 200;
        ASSERT_TRUE(dark.SetPixels16(pixels, 240, 640, false));
        ASSERT_TRUE(dark.WriteTiff(Base() / "dark.tif"));
    }
    // No box answer is scripted for these files. The dark plate further down is a complete image
    // of the right size, so it gets as far as the quality check and needs an answer.
    for (const char* name : {"missing.tif", "cut.tif", "small.tif"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(manager->Calibrate(0, false, 96, nullptr, (Base() / name).string().c_str()), 0);
    }
    m_presenter.ScriptAnswer(orvex::IDOK);
    EXPECT_EQ(manager->Calibrate(0, false, 96, nullptr, (Base() / "dark.tif").string().c_str()), 0);
    EXPECT_FALSE(fs::exists(manager->GenerateIntermediateMaskFilePath(0)));
    EXPECT_FALSE(fs::exists(manager->GenerateFailedMaskFilePath(0)));
    EXPECT_EQ(manager->GetMask(0)->GetCount(), 0u) << "the mask in use stays";

    // An over-exposed calibration plate from the camera: the over-exposure box.
    Renderer().SetCalibrationPlate(true);
    manager->SetLampState(LAMP_MAX);
    manager->OpenShutter(true);
    ASSERT_TRUE(manager->AcquireImage(6000, 0, 1, 0));
    // Clearing first drops any box recorded for the dark plate, so that the count of 1 below
    // belongs to this call.
    m_presenter.Clear();
    m_presenter.ScriptAnswer(orvex::IDOK);
    EXPECT_EQ(manager->Calibrate(0, false, 96, nullptr, nullptr), 0);
    ASSERT_EQ(m_presenter.MessageBoxes().size(), 1u);
    EXPECT_EQ(m_presenter.MessageBoxes()[0].text.rfind("The image is over exposed", 0), 0u);
    EXPECT_FALSE(fs::exists(manager->GenerateIntermediateMaskFilePath(0)));
    Renderer().SetCalibrationPlate(false);

    // The rendered reading plate, not the calibration plate, from a file.
    CString path = good.string();
    EXPECT_TRUE(manager->LoadImageA(path));
    CString none = (Base() / "missing.tif").string();
    EXPECT_FALSE(manager->LoadImageA(none));
    CString cut = (Base() / "cut.tif").string();
    EXPECT_FALSE(manager->LoadImageA(cut));
}

// Feeds background, well level and threshold straight to the quality check. Too low for
// calibration and over-exposed are final and return false; poor resolution, light leak and low
// exposure ask the user, and the answer becomes the result.
TEST_F(MaskTest, PreQualifyTable)
{
    const std::string causes = "(1) Low exposure\n(2) Missing calibration plate\n(3) Lamp is off or burned out\n"
                               "(4) Shutter is closed\n\n";
    const std::string recommend = "It is recommended that you use a better image for calibration.\n\n"
                                  "Would you like to perform the calibration with the current image ?";
    struct Row {
        const char* name;
        unsigned short background, wellLevel, threshold;
        int answer; // 0: no box expected
        bool result;
        std::string text;
        unsigned flags;
    };
    namespace mb = orvex::mb;
    // Poor resolution starts below 1.3 times the threshold: with a threshold of 1000, a well level
    // of 1300 passes without a box while 1299 brings up the question. The rows for other messages
    // stay well above that ratio, for example 1500 / 400 = 3.75.
    const std::vector<Row> rows = {
        {"good", 200, 2500, 1000, 0, true, "", 0},
        {"good at exactly 1.3 x the threshold", 200, 1300, 1000, 0, true, "", 0},
        {"too low for valid calibration", 200, 2000, 250, orvex::IDOK, false,
         "Image exposure is too low for valid calibration, possible causes:\n" + causes +
             "The calibration process will not continue with the current image.\n\nPlease increase the exposure "
             "time and try again.",
         mb::ICONSTOP},
        {"over exposed", 200, 4000, 600, orvex::IDOK, false,
         "The image is over exposed and cannot be used to calibrate the instrument.\nPlease reduce the exposure "
         "time and try again.\n\n",
         mb::ICONWARNING},
        {"poor resolution, yes", 200, 1200, 1000, orvex::IDYES, true,
         "Image quality has poor resolution of the wells,\n" + recommend, mb::ICONWARNING | mb::YESNO},
        {"poor resolution, no", 200, 1299, 1000, orvex::IDNO, false,
         "Image quality has poor resolution of the wells,\n" + recommend, mb::ICONWARNING | mb::YESNO},
        {"light leak", 600, 3000, 1000, orvex::IDYES, true,
         "The image has a high background, which may be due to a light leak,\n" + recommend,
         mb::ICONWARNING | mb::YESNO},
        {"low exposure", 300, 1500, 400, orvex::IDYES, true,
         "Image exposure is too low for a good calibration, possible causes:\n" + causes + recommend,
         mb::ICONWARNING | mb::YESNO},
    };
    ScriptedManager manager(96);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_presenter.Clear();
        if (row.answer)
            m_presenter.ScriptAnswer(row.answer);
        EXPECT_EQ(manager.PreQualifyImageForCalibrateHelper(row.background, row.wellLevel, row.threshold), row.result);
        const auto boxes = m_presenter.MessageBoxes();
        // Catches a missing box as well as an unexpected one. It is fatal because the lines below
        // index the first box.
        ASSERT_EQ(boxes.size(), row.answer ? 1u : 0u);
        if (row.answer) {
            EXPECT_EQ(boxes[0].text, row.text);
            EXPECT_EQ(boxes[0].caption, "K4Q KVR");
            EXPECT_EQ(boxes[0].flags, row.flags);
        }
    }
}

TEST_F(MaskTest, MaskFilesSavedAndLoaded)
{
    auto manager = Up();
    CalibrateAll(*manager);
    PlateMask* mask = manager->GetMask(0);
    ASSERT_NE(mask, nullptr);

    // A plain list of areas (as older versions wrote) loads as a mask.
    const fs::path plain = Base() / "plain.aoi";
    {
        const std::vector<uint8_t> stored = StoreMask(*mask);
        std::unique_ptr<PlateMask> copy;
        // The list is filled from a copy made through bytes, so whatever MoveFrom does to its
        // source cannot disturb the manager's own mask 0.
        ASSERT_TRUE(ReadMask(stored, copy));
        AOIList list;
        list.MoveFrom(*copy);
        CArchive ar;
        ar.WriteObject(&list);
        const std::vector<uint8_t>& bytes = ar.GetBytes();
        WriteAll(plain, std::string(bytes.begin(), bytes.end()));
    }
    // Slot 4 is used because CalibrateAll fills masks 0 to 3, and mask 0 is still needed further
    // down.
    EXPECT_TRUE(manager->LoadMask(plain.string(), 4));
    EXPECT_EQ(manager->GetMask(4)->GetCount(), 96u);

    // Another class, a cut-short file, an empty path.
    WriteAll(Base() / "cut.aoi", Bytes(manager->GenerateMaskFilePath(0)).substr(0, 100));
    EXPECT_FALSE(manager->LoadMask((Base() / "cut.aoi").string(), 4));
    // A failed load leaves the slot with no mask at all; the 96 areas loaded from the plain list
    // are not kept.
    EXPECT_EQ(manager->GetMask(4), nullptr);
    EXPECT_FALSE(manager->LoadMask("", 4));

    // A read-only target and an empty path: the write-permission box.
    const fs::path target = Base() / "ro.aoi";
    WriteAll(target, "kept");
    // The lambda refers to the local target and stays installed until it is replaced, so it has to
    // be reset before the test ends. It reports just this one path as not writable.
    orvex::util::SetWritableCheckForTesting([&](const std::string& p) { return p != target.string(); });
    m_presenter.ScriptAnswer(orvex::IDOK);
    CString path = target.string();
    manager->SavePlateMask(path, nullptr, 0);
    orvex::util::SetWritableCheckForTesting(nullptr);
    EXPECT_EQ(Bytes(target), "kept");
    m_presenter.ScriptAnswer(orvex::IDOK);
    CString empty;
    manager->SavePlateMask(empty, nullptr, 0);
    const auto boxes = m_presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "ROI Mask File:\n" + target.string() +
                                 "\nDoes not have Write Permission.\nChange file attribute from read-only and try again.");
    EXPECT_EQ(boxes[0].flags, orvex::mb::ICONSTOP);

    // A mask of another well count gives no values.
    ScriptedManager other(384);
    // The file holds 96 areas and the manager has 384 wells, yet loading returns true: a matching
    // count is not a condition for loading.
    EXPECT_TRUE(other.LoadMask(manager->GenerateMaskFilePath(0), 0));
}

TEST_F(MaskTest, ReadingsOnRenderedFramesFollowTheModel)
{
    // A plain MartenManager, not the scripted one, so that the values are extracted from rendered
    // frames through the calibrated masks.
    auto manager = std::make_unique<MartenManager>(96);
    ASSERT_EQ(manager->Initialize(), 0);
    CalibrateAll(*manager);
    ASSERT_EQ(manager->StartRun(""), 0);
    ASSERT_EQ(manager->Read(m_window.GetSafeHwnd(), false), 0);
    // Read returns before the reading is done; the window message marks its end, and the results
    // are fetched after it.
    auto got = m_window.Take(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, 0u);
    const PlateModel& plate = *Renderer().Plate();
    for (int w = 0; w < 96; ++w) {
        unsigned long record[32];
        ASSERT_EQ(manager->GetResults(w, record, 32), 32);
        for (int f = 0; f < 4; ++f) {
            // Each filter owns three places, one per exposure time, so the first value of filter f
            // is word 12 + 3f: word 21 for filter 3. Readings may differ from the model by 2
            // percent.
            const double expected = ModelWellValue(plate, *manager->GetMask(f)->GetAt(size_t(w)), w, f, 2000);
            EXPECT_NEAR(double(record[12 + f * 3]), expected, 0.02 * expected) << "well " << w << " filter " << f;
        }
        EXPECT_EQ(record[31], 0u);
    }

    // Long exposures saturate the wells that shine: every well but the
    // empty ones carries the reference dye in filter D.
    SetExposure(3, 0, 20000);
    ASSERT_EQ(manager->StartRun(""), 0);
    ASSERT_EQ(manager->Read(m_window.GetSafeHwnd(), false), 0);
    got = m_window.Take(1);
    ASSERT_EQ(got.size(), 1u);
    for (int w = 0; w < 96; ++w) {
        unsigned long record[32];
        ASSERT_EQ(manager->GetResults(w, record, 32), 32);
        const bool empty = plate.Well(w).role == orvex::sim::WellRole::Empty;
        // Filter 3 with exposure index 0 is slot 3 * 3 + 0 = 9, hence bit 9. Comparing the whole
        // word also shows that no other slot saturated.
        EXPECT_EQ(record[31], empty ? 0u : 1u << 9) << w;
    }

    // A well statistic the extraction does not know reads nothing.
    manager->SetROIStat(9);
    ASSERT_EQ(manager->StartRun(""), 0);
    ASSERT_EQ(manager->Read(m_window.GetSafeHwnd(), false), 0);
    got = m_window.Take(1);
    ASSERT_EQ(got.size(), 1u);
    unsigned long record[32];
    ASSERT_EQ(manager->GetResults(10, record, 32), 32);
    EXPECT_EQ(record[12], 0u);
    // The exposure time is recorded even though the value is 0, so a zero value does not by itself
    // mean that the slot was skipped.
    EXPECT_EQ(record[0], 2000u);
}

TEST_F(MaskTest, ExposureSearchOnRenderedFrames)
{
    auto manager = std::make_unique<MartenManager>(96);
    ASSERT_EQ(manager->Initialize(), 0);
    CalibrateAll(*manager);
    manager->SetLampState(LAMP_MAX);
    manager->OptimizeExposureTable(1);
    for (int f = 0; f < 4; ++f)
        EXPECT_EQ(manager->GetExposureTableEntry(f * 3), 2000) << "no saturation at the maximum";

    // Late in the run the amplified reporters saturate at the maximum.
    SetMachineDWORD("Max Exposure", 4096);
    // Cycle 40 and temperature 60 are also passed to plate.Signal below; the renderer and the
    // expectation must describe the same moment of the run.
    Renderer().SetThermalStateProvider([](double& cycle, double& t) {
        cycle = 40.0;
        t = 60.0;
    });
    manager->OptimizeExposureTable(1);
    const PlateModel& plate = *Renderer().Plate();
    for (int f = 0; f < 4; ++f) {
        SCOPED_TRACE(f);
        const int chosen = manager->GetExposureTableEntry(f * 3);
        // Times lie on a grid of 25 ms from 100 ms up. Under the maximum of 4096 the last grid
        // point is 163 * 25 = 4075, the value expected when nothing saturates.
        EXPECT_EQ(chosen % 25, 0);
        EXPECT_GE(chosen, 100);
        double brightest = 0.0;
        for (int w = 0; w < 96; ++w)
            brightest = std::max(brightest, plate.Signal(w, f, 40.0, 60.0));
        // Predicts the level of the brightest well at 4096 ms to decide which outcome applies to
        // this filter: above 4000 the search must have come down, otherwise it must have stayed at
        // the top.
        const double level = FrameRenderer::kBias + (FrameRenderer::kBackgroundPerMs + FrameRenderer::kCountsPerMs * brightest) * 4096;
        if (level > 4000.0) {
            EXPECT_LT(chosen, 4075);
            const double at = FrameRenderer::kBias +
                              (FrameRenderer::kBackgroundPerMs + FrameRenderer::kCountsPerMs * brightest) * chosen;
            EXPECT_LE(at, 4000.0) << "the chosen time does not saturate";
        } else {
            EXPECT_EQ(chosen, 4075);
        }
    }
}

TEST_F(MaskTest, ImageStatistics)
{
    auto manager = Up();
    CalibrateAll(*manager);
    // CalibrateAll ended by closing the shutter and removing the calibration plate, so both are
    // set up again for this frame.
    Renderer().SetCalibrationPlate(true);
    manager->SetLampState(LAMP_MAX);
    manager->OpenShutter(true);
    ASSERT_TRUE(manager->AcquireImage(2000, 0, 1, 0));
    CString minWell, maxWell;
    long minValue = 0, maxValue = 0;
    EXPECT_TRUE(manager->GetUniformityStats(0, minWell, minValue, maxWell, maxValue)) << "a uniform plate";
    EXPECT_GT(minValue, 0);
    EXPECT_LE(double(maxValue) / double(minValue), 2.0);
    EXPECT_TRUE(fs::exists(fs::path(manager->GetUserCSVDir()) / "uniformity.csv"));

    double mean = 0, sd = 0, lo = 0, hi = 0;
    // The starting values show what gets written: zeros must change from -1 to 0, while notWritten
    // must still hold 77 afterwards.
    long zeros = -1, notWritten = 77, pixels = 0;
    int histogram[10];
    EXPECT_TRUE(manager->RunCCDStats(2000, &mean, &sd, &lo, &hi, &zeros, &notWritten, &pixels, histogram, 10, 100));
    EXPECT_EQ(notWritten, 77);
    EXPECT_EQ(zeros, 0);
    EXPECT_EQ(pixels, 240 * 640);
    uint16_t darkest = 65535;
    int expectedBins[10] = {};
    // Recomputes the figures from the pixels. Zeros are left out of the darkest value, and 10 bins
    // of 100 cover 0 to 999, so 137 falls in bin 1 and 1000 in none.
    for (uint16_t v : manager->GetImagePtr()->Pixels16()) {
        if (v != 0)
            darkest = std::min(darkest, v);
        if (v < 1000)
            ++expectedBins[v / 100];
    }
    EXPECT_EQ(lo, darkest);
    EXPECT_GT(hi, 2000);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(histogram[i], expectedBins[i]) << "bin " << i << ": [" << i * 100 << ", " << (i + 1) * 100 << ")";
    // Keeps the comparison above from passing with empty histograms on both sides.
    EXPECT_GT(histogram[1], 0);

    long median = 0, mode = 0, minimum = 0, maximum = 0;
    EXPECT_TRUE(manager->CalculateMedianMode(0, median, mode, minimum, maximum));
    EXPECT_LE(minimum, median);
    EXPECT_LE(median, maximum);
    EXPECT_LE(minimum, mode);
    EXPECT_LE(mode, maximum);
    EXPECT_GT(maximum, 2000) << "the wells' pixels are counted";
    std::vector<int> flags;
    long last = 0;
    manager->GetSaturationStats(0, flags, last);
    EXPECT_EQ(flags.size(), 96u);
}

} // namespace
