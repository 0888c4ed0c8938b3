// The pure dye application: its utilities, the corrupt-well search and
// repair, and the extraction paths on the calibration host with a file
// written by the calibration file's own writer.
#include "CalibrationFile.h"
#include "CalibrationTestSupport.h"
#include "DyecalInternal.h"
#include "DyecalResultsViewer.h"
#include "PlugInModule.h"
#include "Dialog.h"
#include "IAP.h"
#include "IQZ.h"
#include "RptSettings.h"
#include "PureDyeDataListMgr.h"
#include "PureDyeUtil.h"
#include "RequestIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace {

// ---------------------------------------------------------------- utilities

TEST(PureDyeUtil, MeanAndSD)
{
    // The deviation is the sample one, divided by n - 1: for 1, 2, 3, 4 the squares add up to 5,
    // so sqrt(5 / 3). No values and a single value both give 0. The row of seven 0.1s is there
    // because 0.1 has no exact binary form, so a rounded mean could leave a tiny false spread.
    const struct {
        std::vector<double> values;
        double mean, sd;
    } rows[] = {
        {{}, 0, 0},
        {{7.5}, 7.5, 0},
        {{1, 2, 3, 4}, 2.5, std::sqrt(5.0 / 3.0)},
        {{0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, 0.1, 0},
    };
    for (const auto& r : rows) {
        double mean = -1, sd = -1;
        MeanAndSD(mean, sd, r.values.data(), static_cast<int>(r.values.size()));
        EXPECT_DOUBLE_EQ(r.mean, mean) << r.values.size();
        // The tolerance on the next line would let a spread of 1e-13 pass, so whether the result
        // is exactly zero is compared separately.
        EXPECT_EQ(r.sd == 0, sd == 0) << r.values.size();
        EXPECT_NEAR(r.sd, sd, 1e-12);
        const std::vector<float> floats(r.values.begin(), r.values.end());
        MeanAndSDOfFloats(mean, sd, floats);
        EXPECT_NEAR(r.mean, mean, 1e-6);
        if (r.sd == 0) {
            EXPECT_EQ(0, sd) << "equal values give exactly 0";
        }
    }
}

TEST(PureDyeUtil, NeighboursAndLabels)
{
    // Wells are zero-based and run row by row. Well 13 on 8 x 12 is row 1, column 1, so its
    // neighbours are 0 to 2, 12, 14 and 24 to 26. Corners such as 0 and 95 keep three. The lists
    // are expected in ascending order and without the well itself.
    const struct {
        int well, rows, columns;
        std::vector<int32_t> neighbours;
    } rows[] = {
        {0, 8, 12, {1, 12, 13}},
        {13, 8, 12, {0, 1, 2, 12, 14, 24, 25, 26}},
        {95, 8, 12, {82, 83, 94}},
        {11, 8, 12, {10, 22, 23}},
        {383, 16, 24, {358, 359, 382}},
    };
    for (const auto& r : rows) {
        // The leftover 99 must be gone afterwards: the function replaces the list and does not
        // append to it.
        std::vector<int32_t> n{99};
        GetNeighbourWells(r.well, n, r.rows, r.columns);
        EXPECT_EQ(r.neighbours, n) << r.well;
    }
    // Letters name the row and the number the column. On 32 x 48, well 26 * 48 is the first of row
    // 26, one past Z, hence AA1. A well outside the plate returns false and empties the label,
    // which is why it starts as "x".
    const struct {
        int well, rows, columns;
        bool ok;
        const char* label;
    } labels[] = {
        {0, 8, 12, true, "A1"},  {95, 8, 12, true, "H12"},      {96, 8, 12, false, ""},
        {-1, 8, 12, false, ""},  {383, 16, 24, true, "P24"},    {26 * 48, 32, 48, true, "AA1"},
    };
    for (const auto& l : labels) {
        CString label = "x";
        EXPECT_EQ(l.ok, GetWellLabel(l.well, l.rows, l.columns, label)) << l.well;
        EXPECT_EQ(l.label, label) << l.well;
    }
}

class RegistryTest : public orvex::testing::TempRootTest {};

TEST_F(RegistryTest, PureDyeNameAndExportName)
{
    // The order of these steps matters. The first read has to come before anything is written,
    // because "NONE" stands for a missing key. Writing an unrelated value creates the key, and
    // from then on a missing name reads as empty text.
    EXPECT_EQ("NONE", ReadPureDyeName()) << "no company key";
    WriteRegistryDWORD(false, "Simulation Mode", 0);
    EXPECT_EQ("", ReadPureDyeName()) << "key without the value";
    WritePureDye("fam");
    EXPECT_EQ("fam", ReadPureDyeName());
    EXPECT_EQ("PureDyes.csv", GetPureDyesExportFileName());
    WriteRegistryDWORD(false, "Simulation Mode", 1);
    EXPECT_EQ("SimPureDyes.csv", GetPureDyesExportFileName());
}

// ---------------------------------------------------------------- manager

CDyeList Plate(int wells, std::array<float, 4> spectrum)
{
    // One entry per well, with list position equal to m_Index. The tests below rely on that when
    // they reach a well through list[n].
    CDyeList list;
    for (int i = 0; i < wells; ++i) {
        auto e = std::make_unique<CDyeListEntry>();
        e->m_Name = "FAM";
        e->m_Index = i;
        std::copy(spectrum.begin(), spectrum.end(), e->m_Values);
        list.push_back(std::move(e));
    }
    return list;
}

// The 1000, 600, 300, 100 readings of the extraction tests divided by their largest value, so both
// groups of tests work with the same spectrum.
const std::array<float, 4> kFam = {1.0f, 0.6f, 0.3f, 0.1f};

void SetValues(float* target, std::array<float, 4> values) { std::copy(values.begin(), values.end(), target); }

TEST(PureDyeDataListMgr, FindsOutliersPassByPass)
{
    // Identical wells have no spread at all, and that must yield no outliers. The 5 already in the
    // vector shows that the search clears its result first.
    CDyeList same = Plate(96, kFam);
    CPureDyeDataListMgr sameMgr(same, 8, 12);
    CPureDyeDataListMgr::Wells found{5};
    EXPECT_EQ(0, sameMgr.FindCorruptWells(found, {}));
    EXPECT_TRUE(found.empty());

    // The two odd wells depart from the plate in different ways: 40 peaks in filter B, while 70
    // keeps its peak in A but is wrong in the other three. Both must be found, and reported in
    // index order.
    CDyeList list = Plate(96, kFam);
    SetValues(list[40]->m_Values, {0.2f, 1.0f, 0.4f, 0.1f});
    SetValues(list[70]->m_Values, {1.0f, 0.1f, 0.8f, 0.5f});
    CPureDyeDataListMgr mgr(list, 8, 12);
    EXPECT_EQ(2, mgr.FindCorruptWells(found, {}));
    EXPECT_EQ((CPureDyeDataListMgr::Wells{40, 70}), found);
    // Excluded wells are neither scored nor found.
    EXPECT_EQ(1, mgr.FindCorruptWells(found, {40}));
    EXPECT_EQ((CPureDyeDataListMgr::Wells{70}), found);
    EXPECT_EQ(0, mgr.FindCorruptWells(found, {40, 70}));
}

TEST(PureDyeDataListMgr, RepairsFromNeighbours)
{
    CDyeList list = Plate(96, kFam);
    // Well 13's neighbours differ, so the repaired value is their mean.
    const int32_t around[] = {0, 1, 2, 12, 14, 24, 25, 26};
    // The neighbours get 0.50, 0.51 up to 0.57 in filter B, a mean of 0.535. The rest of the plate
    // holds 0.6, so a repair that used the plate mean here would be noticed.
    for (size_t i = 0; i < std::size(around); ++i)
        list[static_cast<size_t>(around[i])]->m_Values[1] = 0.5f + 0.01f * static_cast<float>(i);
    list[13]->m_Values[0] = 0.0f;
    // Filter D of well 50's neighbourhood above 1: the plate mean instead.
    for (int32_t n : {37, 38, 39, 49, 51, 61, 62, 63})
        list[static_cast<size_t>(n)]->m_Values[3] = 3.0f;
    CPureDyeDataListMgr mgr(list, 8, 12);
    const CPureDyeDataListMgr::Wells repair{13, 50};
    EXPECT_TRUE(mgr.CanRepairWells(repair));
    EXPECT_EQ(0.0f, list[13]->m_Values[0]) << "checking changes nothing";
    ASSERT_TRUE(mgr.RepairWells(repair, false));
    double b = 0;
    for (int32_t n : around)
        b += list[static_cast<size_t>(n)]->m_Values[1];
    EXPECT_NEAR(b / 8, list[13]->m_Values[1], 1e-6);
    EXPECT_NEAR(1.0, list[13]->m_Values[0], 1e-6);
    // The plate mean leaves out the wells under repair, 13 and 50. Of the other 94, eight hold 3.0
    // and 86 hold 0.1, so the result is 32.6 / 94, about 0.347, where the neighbours alone would
    // have given 3.
    double d = 0;
    int count = 0;
    for (const auto& e : list)
        if (e->m_Index != 13 && e->m_Index != 50) {
            d += e->m_Values[3];
            ++count;
        }
    EXPECT_NEAR(d / count, list[50]->m_Values[3], 1e-5);

    // A1 with two of its three neighbours listed cannot be repaired.
    CDyeList corner = Plate(96, kFam);
    // A1 is index 0 with neighbours 1, 12 and 13. Listing 1 and 12 leaves only 13, which is too
    // few; listing just 1 leaves 12 and 13, which is enough.
    CPureDyeDataListMgr cornerMgr(corner, 8, 12);
    EXPECT_FALSE(cornerMgr.CanRepairWells({0, 1, 12}));
    EXPECT_TRUE(cornerMgr.CanRepairWells({0, 1}));
    // Every well listed: nothing to repair from.
    CPureDyeDataListMgr::Wells all;
    for (int i = 0; i < 96; ++i)
        all.push_back(i);
    EXPECT_FALSE(cornerMgr.CanRepairWells(all));
    // Wells without a record are passed over.
    EXPECT_TRUE(cornerMgr.CanRepairWells({200}));
}

TEST(PureDyeDataListMgr, EntryArithmetic)
{
    // Each step works on what the one before left, so the order is fixed. A filter index outside 0
    // to 3 falls back to filter 0: reading 7 gives -1 and writing -2 changes m_Values[0]. After
    // Abs the values are 5, 2, 3, 4, and halving them gives a sum of 7.
    CDyeListEntry e;
    SetValues(e.m_Values, {-1.0f, 2.0f, -3.0f, 4.0f});
    EXPECT_EQ(-1.0f, dye::GetValue(e, 7));
    EXPECT_EQ(-3.0f, dye::GetValue(e, 2));
    dye::SetValue(e, -2, 5.0f);
    EXPECT_EQ(5.0f, e.m_Values[0]);
    dye::Abs(e);
    EXPECT_EQ(3.0f, e.m_Values[2]);
    dye::Divide(e, 2.0f);
    EXPECT_EQ(2.0f, e.m_Values[3]);
    EXPECT_EQ(2.5f + 1.0f + 1.5f + 2.0f, dye::SumOfValues(e));
    // With no entries the mean is 0, not a division by zero. A filter index past the last one
    // returns the largest float instead, so a caller can tell the two apart.
    CPureDyeDataListMgr::Wells none;
    CDyeList empty;
    CPureDyeDataListMgr mgr(empty, 8, 12);
    EXPECT_EQ(0.0f, mgr.MeanFilterValue(0, none));
    EXPECT_EQ(3.4028235e38f, mgr.MeanFilterValue(4, none));
}

// ---------------------------------------------------------------- extraction

constexpr char kKvr[] = "K4Q KVR";
constexpr char kPureSpectraComplete[] = "Pure Spectra Extraction Complete";

// Runs a whole extraction: SetUpPlate makes the document, the host and the background file,
// Extract starts an application and sends it the command, and Records reads the result back from
// the file. SetUpPlate has to come first, since Start hands the current host to the application.
class DyeExtraction : public caltest::CalibrationTest {
protected:
    // A pure dye plate, every well FAM at 1000, 600, 300, 100 through A to D,
    // over a background calibration of slope 1 (the weak limit: 32).
    void SetUpPlate(int wells = 96, bool background = true)
    {
        document = std::make_unique<kxtest::CalibrationDocument>(951, wells);
        for (int w = 1; w <= wells; ++w)
            document->SetDyeReading(0, w, {1000, 600, 300, 100});
        host = std::make_unique<caltest::CalibrationHost>(document.get());
        for (int w = 1; w <= wells; ++w)
            host->plate.wells[w].SetSampleName("FAM");
        std::filesystem::create_directories(CalibrationFolder());
        if (background) {
            // The same two vectors serve all four filters: the writer takes four pointers to
            // offsets and then four to slopes, each with one value per well.
            std::vector<float> offsets(static_cast<size_t>(wells), 0.0f), slopes(static_cast<size_t>(wells), 1.0f);
            ASSERT_TRUE(SaveBackgroundCalibration(CalibrationFolder().string(), wells, offsets.data(), offsets.data(),
                                                  offsets.data(), offsets.data(), slopes.data(), slopes.data(),
                                                  slopes.data(), slopes.data()));
        }
    }
    // Answers are queued before the command because the message boxes open inside DoCommand. They
    // are given in the order of the boxes, one for each box the caller expects; the default covers
    // a run that shows a single message.
    DyecalInternal* Extract(std::vector<int> answers = {orvex::IDOK})
    {
        for (int a : answers)
            presenter.ScriptAnswer(a);
        auto* app = Start<DyecalInternal>();
        app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, 5900, 0);
        return app;
    }
    std::string File() const { return orvex::testing::ReadAll(CalibrationFile()); }
    struct Record {
        std::string name;
        int32_t index;
        float values[4];
    };
    // Reads the dye records of a 96-well file. They start at 3080, behind the 8-byte header and
    // the 3072-byte background block. Each takes 52 bytes: 32 for the name, 4 for the zero-based
    // well index and 16 for four floats. An incomplete record at the end is not returned, and a
    // file without records gives an empty list.
    std::vector<Record> Records() const
    {
        const std::string bytes = File();
        std::vector<Record> records;
        for (size_t at = 3080; at + 52 <= bytes.size(); at += 52) {
            Record r;
            r.name = std::string(bytes.c_str() + at);
            std::memcpy(&r.index, bytes.data() + at + 32, 4);
            std::memcpy(r.values, bytes.data() + at + 36, 16);
            records.push_back(r);
        }
        return records;
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& b : presenter.MessageBoxes())
            texts.push_back(b.text);
        return texts;
    }
};

TEST_F(DyeExtraction, OneDyeEverywhere)
{
    // Each reading is divided by its largest filter, so 1000, 600, 300, 100 is stored as 1.0, 0.6,
    // 0.3, 0.1. With one dye in all wells the records come in well order.
    SetUpPlate();
    auto* app = Extract();
    EXPECT_EQ((std::vector<std::string>{kPureSpectraComplete}), Texts());
    EXPECT_TRUE(app->m_bLastExtraction);
    const auto records = Records();
    ASSERT_EQ(96u, records.size());
    for (int i = 0; i < 96; ++i) {
        EXPECT_EQ("FAM", records[static_cast<size_t>(i)].name);
        EXPECT_EQ(i, records[static_cast<size_t>(i)].index);
        EXPECT_FLOAT_EQ(1.0f, records[static_cast<size_t>(i)].values[0]);
        EXPECT_FLOAT_EQ(0.6f, records[static_cast<size_t>(i)].values[1]);
        EXPECT_FLOAT_EQ(0.1f, records[static_cast<size_t>(i)].values[3]);
    }
    EXPECT_EQ(1, host->CountOf(SH_CMD_SETANALYZED));
    EXPECT_EQ(1, host->CountOf(SH_CMD_RESULTSCHANGED));
    // A rerun replaces the records in place.
    const std::string before = File();
    // The first run used up the answer queued by Extract, so the second completion message needs
    // its own. Comparing the whole file also rules out a second set of records appended behind the
    // first.
    presenter.ScriptAnswer(orvex::IDOK);
    app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, 5900, 0);
    EXPECT_EQ(before, File());
}

TEST_F(DyeExtraction, OmittedWellTakesTheMixedPathAndIsFilled)
{
    SetUpPlate();
    // Plate wells count from 1 and record indices from 0, so omitting well 7 leaves out index 6.
    // Well 8 then sits at records[6]. Its reading is unlike FAM and scales to 0.5, 1.0, 0.25, 0,
    // yet it is stored as read.
    host->plate.wells[7].omitted = 1;
    document->SetDyeReading(0, 8, {500, 1000, 250, 0});
    Extract();
    EXPECT_EQ((std::vector<std::string>{kPureSpectraComplete}), Texts());
    const auto records = Records();
    ASSERT_EQ(96u, records.size());
    // Well 7 (index 6) appended last with the mean of the 95 read.
    const Record& filled = records.back();
    EXPECT_EQ(6, filled.index);
    // Of the 95 wells read, 94 have 1.0 in filter A and well 8 has 0.5, so the filled value is
    // 94.5 / 95, about 0.9947.
    const double meanA = (94 * 1.0 + 0.5) / 95;
    EXPECT_NEAR(meanA, filled.values[0], 1e-6);
    EXPECT_EQ(7, records[6].index);
    EXPECT_EQ(1.0f, records[6].values[1]) << "no quality check on the mixed path";
}

TEST_F(DyeExtraction, FourWeakWellsPromptAndRepairOrCancel)
{
    for (int answer : {orvex::IDOK, orvex::IDCANCEL}) {
        SCOPED_TRACE(answer);
        // These readings have FAM's shape at a fiftieth of its strength. Their peak of 20 is under
        // the weak limit of 32, so the wells are listed for their level and not for their
        // spectrum.
        SetUpPlate();
        for (int w : {1, 14, 50, 96})
            document->SetDyeReading(0, w, {20, 12, 6, 2});
        // Both answers run in one test, so the boxes of the first pass must be dropped before
        // those of the second are counted.
        presenter.Clear();
        // Taken after SetUpPlate, because that writes to the calibration file itself.
        const std::string before = File();
        // Accepting the repair leads to a second box, the completion message, which needs an
        // answer too. Cancel ends the run after the first.
        Extract(answer == orvex::IDOK ? std::vector<int>{answer, orvex::IDOK} : std::vector<int>{answer});
        const auto boxes = presenter.MessageBoxes();
        ASSERT_EQ(answer == orvex::IDOK ? 2u : 1u, boxes.size());
        EXPECT_EQ("The following wells require repair: \nA1\nB2\nE2\nH12\n\nThese wells will be automatically "
                  "corrected as part of the extraction\n\nSelect OK to continue extraction with auto-repair\nor "
                  "Cancel to skip extraction",
                  boxes[0].text);
        EXPECT_EQ(kKvr, boxes[0].caption);
        EXPECT_EQ(orvex::mb::OKCANCEL | orvex::mb::ICONEXCLAMATION, boxes[0].flags);
        if (answer == orvex::IDCANCEL) {
            EXPECT_EQ(before, File());
        } else {
            EXPECT_EQ(kPureSpectraComplete, boxes[1].text);
            ASSERT_EQ(96u, Records().size());
            EXPECT_NEAR(0.6f, Records()[0].values[1], 1e-6) << "repaired from its neighbours";
        }
    }
}

// One way for an extraction to fail. The setup function changes a finished plate and may be null
// when the plate's size or the absent background is the whole case. Message and caption are
// compared in full, down to the final full stop.
struct FailCase {
    const char* name;
    std::function<void(kxtest::CalibrationDocument&, caltest::CalibrationHost&)> setup;
    std::string message;
    const char* caption;
    bool background = true;
    int wells = 96;
};

std::string WellLines(std::initializer_list<const char*> labels)
{
    std::string text;
    for (const char* l : labels)
        text += std::string(l) + "\n";
    return text;
}

// The two rows without a background reach different messages. Naming one well VIC puts a second
// dye on the plate and leads to the mixed path, whose text has no final full stop and whose
// caption differs from that of the single-dye path.
const FailCase kFailures[] = {
    {"TenWeakWells",
     [](auto& d, auto&) {
         // Wells 5, 15, 25 up to 95, ten in all. The message names the first eight and puts "..."
         // in place of the last two, H1 and H11.
         for (int w = 1; w <= 10; ++w)
             d.SetDyeReading(0, 10 * w - 5, {20, 12, 6, 2});
     },
     "Pure Spectra Extraction Could not proceed\nToo many wells are corrupt\n\n" +
         WellLines({"A5", "B3", "C1", "C11", "D9", "E7", "F5", "G3"}) + "...\n",
     kKvr},
    {"SixWeakWells",
     [](auto& d, auto&) {
         // Six weak wells are refused where four could still be repaired. Six also fit under the
         // eight the message can name, so no "..." follows.
         for (int w = 1; w <= 6; ++w)
             d.SetDyeReading(0, w, {20, 12, 6, 2});
     },
     "Pure Spectra Extraction Could not proceed\nToo many wells are corrupt\n\n" +
         WellLines({"A1", "A2", "A3", "A4", "A5", "A6"}),
     kKvr},
    {"CornerWithTwoListedNeighbours",
     [](auto& d, auto&) {
         // Three wells are few enough to try a repair, but they are A1 and two of its three
         // neighbours. Only B2 is left to repair A1 from, so the attempt is refused as a whole.
         for (int w : {1, 2, 13})
             d.SetDyeReading(0, w, {20, 12, 6, 2});
     },
     "Pure Spectra Extraction Could not proceed\nCould not repair wells\n\n" + WellLines({"A1", "A2", "B1"}) +
         "\ninsufficient local non-corrupt wells available for repair step.",
     kKvr},
    {"EveryWellWeak",
     [](auto& d, auto&) {
         // When no well has a usable signal, a message of its own replaces the list of corrupt
         // wells.
         for (int w = 1; w <= 96; ++w)
             d.SetDyeReading(0, w, {20, 12, 6, 2});
     },
     "Pure Spectra Extraction Could not proceed, the calibration dye was not detected in any plate wells.", kKvr},
    {"NoBackgroundMixed", [](auto&, auto& h) { h.plate.wells[3].SetSampleName("VIC"); },
     "Pure Spectra Extraction Could not proceed, no background calibration exists", "Pure Spectra Plug-in", false},
    {"NoBackgroundSingle", nullptr,
     "Pure Spectra Extraction Could not proceed, no background calibration exists.", kKvr, false},
    {"AcquisitionNotDone", [](auto&, auto& h) { h.acquisitionDone = 0; },
     "Could not Extract Pure Spectra because the data is incomplete.\nRe-run the Pure Spectra data for this file "
     "before Extracting.",
     "KVR Calibration"},
    {"Wells384", nullptr, "Pure Spectra Extraction Failed", kKvr, true, 384},
};

class DyeFailure : public DyeExtraction, public ::testing::WithParamInterface<FailCase> {};

TEST_P(DyeFailure, ShowsWhyAndWritesNothing)
{
    // The row's setup runs between building the plate and the extraction. The file is read after
    // both, so the later comparison covers the extraction alone.
    const FailCase& c = GetParam();
    SetUpPlate(c.wells, c.background);
    if (c.setup)
        c.setup(*document, *host);
    const std::string before = File();
    auto* app = Extract();
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(c.message, boxes[0].text);
    EXPECT_EQ(c.caption, boxes[0].caption);
    // The flag must stay off for the 96-well rows. The 384-well row makes no demand on it.
    EXPECT_FALSE(app->m_bLastExtraction && c.wells == 96);
    EXPECT_EQ(before, File());
    EXPECT_EQ(0, host->CountOf(SH_CMD_RESULTSCHANGED));
}

// The row's name becomes part of the test's name, so gtest needs it to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Dyecal, DyeFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DyeExtraction, TwoDyesInHalvesEachFillTheOtherHalf)
{
    SetUpPlate();
    // Each dye is read in 48 wells and filled in the 48 of the other, which makes 2 x 96 = 192
    // records. The lower-case name shows that dyes are stored in capitals.
    for (int w = 49; w <= 96; ++w) {
        host->plate.wells[w].SetSampleName("vic");
        document->SetDyeReading(0, w, {200, 1000, 800, 100});
    }
    Extract();
    EXPECT_EQ((std::vector<std::string>{kPureSpectraComplete}), Texts());
    const auto records = Records();
    ASSERT_EQ(192u, records.size());
    // Sets drop duplicates. Two sets of 96 out of 192 records therefore prove that each dye has
    // each well exactly once.
    std::map<std::string, std::set<int>> wells;
    for (const auto& r : records)
        wells[r.name].insert(r.index);
    EXPECT_EQ(96u, wells["FAM"].size());
    EXPECT_EQ(96u, wells["VIC"].size());
    for (const auto& r : records) {
        // Indices below 48 are wells where VIC was never read, so their values can only be filled
        // ones. VIC's filter A is 200 / 1000 = 0.2 in each well read, and so is the mean.
        if (r.name == "VIC" && r.index < 48) {
            ASSERT_NEAR(0.2f, r.values[0], 1e-6) << "the dye's mean";
        }
    }
}

} // namespace

namespace {

// The module as the program meets it, and the events that differ from the
// background application's.
TEST(DyecalModule, ExportsAndDescription)
{
    aptest::ExpectOnlyTheTwoEntryPoints(DYECAL_MODULE);
    TAGAPPINFO info;
    // Filling the structure with 0xFF first means that a field the call leaves alone cannot pass
    // for a zero.
    std::memset(&info, 0xFF, sizeof info);
    ASSERT_EQ(0, orvex::ap::FillApplicationInfo(&info, orvex::dyecal::Description()));
    EXPECT_EQ(951, info.nType);
    EXPECT_EQ(0x0D13160C, info.nVersion);
    // The literal is 14 bytes long: 12 letters, the written zero and the one the language adds.
    // The comparison thus also asks for a zero byte behind the terminator.
    EXPECT_EQ(0, std::memcmp(info.szName, "Pure Spectra\0", 14));
}

// One event and what it must cause. The requests are the complete list in order; firstParam and
// firstData are looked at only when that list is not empty. A non-null message means that exactly
// one box is expected.
struct DyeCommand {
    const char* name;
    int32_t event;
    intptr_t param;
    std::vector<int32_t> requests;
    intptr_t firstParam, firstData;
    const char* message;
};

// Doing nothing and being unknown are different outcomes here: 4400 is accepted without a request
// or a box, while 4009 brings up a message. Report settings without a viewer must pass silently.
const DyeCommand kDyeCommands[] = {
    {"DocumentSaved", AP_EVENT_ONDOCUMENTSAVED, 0, {SH_CMD_SETMODIFIED}, 0, 0, nullptr},
    {"ExportSampleSetup", AP_EVENT_ONCOMMAND, 4008, {SH_CMD_EXPORTSAMPLESETUP}, 0, 0, nullptr},
    {"OmitWell", AP_EVENT_ONCOMMAND, 4010, {SH_CMD_OMITWELL}, 1, 0, nullptr},
    {"ExportSpectra", AP_EVENT_ONCOMMAND, 4011, {SH_CMD_EXPORTSPECTRA}, 0, 0, nullptr},
    {"PureDyeManager", AP_EVENT_ONCOMMAND, 5903, {SH_CMD_PUREDYEMANAGER}, 0, 0, nullptr},
    {"Nothing", AP_EVENT_ONCOMMAND, 4400, {}, 0, 0, nullptr},
    {"BackgroundExportIsNotOurs", AP_EVENT_ONCOMMAND, 4009, {}, 0, 0, "Command Not Handled"},
    {"ReportSettingsWithoutViewer", AP_EVENT_REPORTSETTINGS, 0, {}, 0, 0, nullptr},
};

class DyeCommandTest : public caltest::CalibrationTest, public ::testing::WithParamInterface<DyeCommand> {};

TEST_P(DyeCommandTest, SendsWhatTheCommandAsks)
{
    const DyeCommand& c = GetParam();
    MakeDocument(951);
    auto* app = Start<DyecalInternal>();
    // Starting the application may already have called the host. Clearing here leaves only the
    // calls made by the command under test.
    host->ClearCalls();
    if (c.message)
        presenter.ScriptAnswer(orvex::IDOK);
    app->DoCommand(nullptr, c.event, c.param, 0);
    std::vector<int32_t> requests;
    for (const auto& call : host->Calls())
        requests.push_back(call.request);
    EXPECT_EQ(c.requests, requests);
    if (!c.requests.empty()) {
        EXPECT_EQ(c.firstParam, host->Calls()[0].param);
        EXPECT_EQ(c.firstData, host->Calls()[0].data);
    }
    EXPECT_EQ(c.message ? 1u : 0u, presenter.MessageBoxes().size());
}

INSTANTIATE_TEST_SUITE_P(Dyecal, DyeCommandTest, ::testing::ValuesIn(kDyeCommands),
                         [](const auto& info) { return std::string(info.param.name); });

class DyeNames : public caltest::CalibrationTest {};

TEST_F(DyeNames, UnnamedWellsTakeThePureDyeName)
{
    MakeDocument(951);
    // The name has to be stored before the initial update, which is when the unnamed wells receive
    // it. It is written in lower case and must arrive in capitals in all 96 wells.
    WritePureDye("fam");
    auto* app = Start<DyecalInternal>();
    app->DoCommand(nullptr, AP_EVENT_ONINITIALUPDATE, 0, 0);
    ASSERT_EQ(96u, host->writtenWells.size());
    for (const auto& [well, record] : host->writtenWells)
        ASSERT_EQ("FAM", std::string(ArrayText(record.sampleName))) << well;
}

} // namespace

namespace {

// A viewer on a plate with three kinds of well selected: 1 has readings, 2 has no frames and 3 is
// omitted. The derived tests can so check values, "no data" and absence in a single grid.
class DyeViewer : public caltest::CalibrationTest {
protected:
    void SetUp() override
    {
        // The base comes first, since Start and TearDown depend on the program folder and
        // application list it looks after.
        CalibrationTest::SetUp();
        document = std::make_unique<kxtest::CalibrationDocument>(951, 96);
        std::vector<uint16_t> framed;
        for (uint16_t w = 1; w <= 96; ++w)
            if (w != 2)
                framed.push_back(w);
        document->SetWellsWithFrames(framed);
        for (uint16_t w : framed)
            document->SetDyeReading(0, w, {1000, 600, 300, 100});
        host = std::make_unique<caltest::CalibrationHost>(document.get());
        for (int w = 1; w <= 96; ++w)
            host->plate.wells[w].SetSampleName("FAM");
        host->plate.wells[3].omitted = 1;
        app = Start<DyecalInternal>();
        ASSERT_TRUE(parent.Create(nullptr, CRect(0, 0, 700, 500), 0, false));
        viewer = new DyecalResultsViewer(app, host.get());
        ASSERT_TRUE(viewer->Create(nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 700, 500), &parent, 0xFFFF, nullptr));
        // The test makes the viewer itself, without sending an initial update, so the application
        // has to be told about it by hand.
        app->m_pResultsViewer = viewer;
        ONSELECTWELL selection;
        ClearWellSelection(selection, 96);
        for (int w : {1, 2, 3})
            SelectWell(selection, w);
        viewer->OnSelectWell(&selection, true);
    }
    void TearDown() override
    {
        // Destroying the parent window takes its child, the viewer, with it. That has to happen
        // before the base destroys the application the viewer was given.
        parent.DestroyWindow();
        CalibrationTest::TearDown();
    }
    std::vector<std::vector<std::string>> GridRows() const { return caltest::GridRows(viewer->m_Grid); }
    DyecalInternal* app = nullptr;
    CWnd parent;
    DyecalResultsViewer* viewer = nullptr;
};

TEST_F(DyeViewer, FiltersDToAOmittedWellsLeftOut)
{
    // Four rows per well, filter D first, so the intensities run 100, 300, 600, 1000. Well and
    // sample name appear on the first row only and the others hold a single blank. Well 3 has no
    // rows at all.
    const std::vector<std::vector<std::string>> expected = {
        {"A1", "FAM", "100"},     {" ", " ", "300"},     {" ", " ", "600"},     {" ", " ", "1000"},
        {"A2", "FAM", "no data"}, {" ", " ", "no data"}, {" ", " ", "no data"}, {" ", " ", "no data"},
    };
    EXPECT_EQ(expected, GridRows());
    // "no data" sorts as 0: the four rows of well 2 come first.
    viewer->m_Grid.OnLButtonClickedRowCol(0, 3, 0, CPoint(0, 0));
    // The order is numeric: as text, 1000 would come before 300. Rows that compare equal keep
    // their places, so the row with the A2 label still leads its group.
    const auto sorted = GridRows();
    ASSERT_EQ(8u, sorted.size());
    EXPECT_EQ("A2", sorted[0][0]);
    EXPECT_EQ("no data", sorted[3][2]);
    EXPECT_EQ("100", sorted[4][2]);
    EXPECT_EQ("1000", sorted[7][2]);
}

TEST_F(DyeViewer, ReportNamesThePlateType)
{
    viewer->m_Settings.m_bGraphSelected[0] = FALSE;
    // A hold of 300 seconds is what the report must print as 5:00.
    orvex::cal::MakeCalibrationProfile(host->protocol, 300);
    const auto pdf = Base() / "dye.pdf";
    ASSERT_TRUE(orvex::fw::PrintToPdf(
        pdf.string(),
        [&](CDC& dc, CPrintInfo& info) {
            viewer->OnPreparePrintDC(&dc, &info);
            viewer->OnPrint(&dc, &info);
        },
        QPageSize::A4, 300, [&](CDC& dc, CPrintInfo& info) { viewer->OnBeginPrinting(&dc, &info); }));
    viewer->OnEndPrinting(nullptr, nullptr);
    // The checks look at the text that pdftotext takes from the finished page, so the test needs
    // that tool on the machine.
    const auto text = orvex::testing::RunCommand("pdftotext '" + pdf.string() + "' -").output;
    EXPECT_NE(std::string::npos, text.find("Pure Spectra")) << text;
    EXPECT_NE(std::string::npos, text.find("no data")) << text;
    EXPECT_NE(std::string::npos, text.find("5:00")) << "the profile's 300 s hold";
}

} // namespace

namespace {

class DyeViews : public caltest::CalibrationTest {};

TEST_F(DyeViews, TabsProfileRunTypeThenTheWizard)
{
    // Replaces the folder chosen in SetUp with the one the tests were built into. TearDown clears
    // the path again.
    orvex::util::SetProgramPathForTesting(std::string(CAL_TEST_BIN) + "/orvexk4q");
    MakeDocument(951);
    // A local static is initialised once per process, so the resources are not registered again
    // when the test is repeated in the same run.
    static const bool registered = [] {
        orvex::dyecal::Description().registerResources(orvex::ap::ModuleName());
        return true;
    }();
    (void)registered;
    IQZ* qz = CreateDataPresentation(host.get());
    ASSERT_NE(nullptr, qz);
    // The host must have the data presentation before the application starts and builds its views.
    host->qz = qz;
    auto* app = Start<DyecalInternal>();
    {
        CWnd window;
        ASSERT_TRUE(window.Create(nullptr, CRect(0, 0, 640, 480), 0, false));
        app->DoCommand(nullptr, AP_EVENT_ONINITIALUPDATE, 0, reinterpret_cast<intptr_t>(&window));
        // Only these four requests are picked out, so other calls between them do not matter.
        // Protocol and run type must be sent before the main panel is set, and the wizard comes
        // last.
        std::vector<int32_t> order;
        for (const auto& c : host->Calls())
            if (c.request == SH_CMD_SETMAINPANEL || c.request == SH_CMD_PUREDYEWIZARD ||
                c.request == SH_CMD_SETRUNTYPE || c.request == SH_CMD_SETTHERMALPROTOCO)
                order.push_back(c.request);
        EXPECT_EQ((std::vector<int32_t>{SH_CMD_SETTHERMALPROTOCO, SH_CMD_SETRUNTYPE, SH_CMD_SETMAINPANEL,
                                        SH_CMD_PUREDYEWIZARD}),
                  order);
        EXPECT_EQ((std::vector<int>{4}), host->runTypes);
        ASSERT_TRUE(host->sentProtocol);
        EXPECT_EQ(300, host->sentProtocol->stages[0].steps[0].holdTime);
        EXPECT_EQ(600, host->sentProtocol->stages[0].steps[0].temperature);
        ASSERT_NE(nullptr, app->m_pResultsViewer);
        // 4021 reaches the viewer's settings once it exists.
        orvex::fw::ScriptedModals modals;
        // The settings dialog is modal and would wait for a user. The script closes it with
        // Cancel, and the count below shows that it opened once.
        modals.onFailure = [](const std::string& what) { ADD_FAILURE() << what; };
        modals.Add(RptSettings::IDD, [](CDialog& d) { d.EndDialog(IDCANCEL); });
        app->DoCommand(nullptr, AP_EVENT_REPORTSETTINGS, 0, 0);
        EXPECT_EQ(1u, modals.Ran().size());
        // Closing the window destroys the viewer as well, and the application must then have
        // dropped its pointer, or a later command would reach a dead viewer.
        window.DestroyWindow();
        EXPECT_EQ(nullptr, app->m_pResultsViewer);
    }
    DestroyDataPresentation(qz);
}

} // namespace
