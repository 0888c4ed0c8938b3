/*
 * Checks how a study of several plates gets one common threshold per detector and how each plate's
 * Cts are then called with it. The fixture builds the study, and a test host answers the engine's
 * requests from the fixture's own maps of wells and detector lists. A typical test puts delta
 * curves into the document with Store, adjusts the global settings, builds an engine, and runs
 * ComputeGlobalThreshold before CallCts. Results are read back from the settings, the document's
 * Cts and the recorded message boxes. Tests of the AutoCTMethod registry value write it before
 * they build the engine.
 */
#include "AnalysisSettings.h"
#include "EngineFixtures.h"
#include "KXAutoBaseline.h"
#include "KXMultiPlate.h"
#include "KXResultObjects.h"
#include "KXThresholdAcceptance.h"
#include "RequestIds.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using kxtest::EngineTestHost;
using kxtest::TestDocument;

namespace {

// Marks entries of the collected arrays that hold no value.
constexpr float N = kxthreshold::kNoValue;

using kxtest::SetMachineDWORD;

// A delta Rn curve: a logistic rise of the given height centred on the
// cycle, over a flat baseline with a small deterministic ripple.
std::vector<float> Rise(float height, double centre, int cycles = 40, double ripple = 0.0005)
{
    // Cycle c is stored at index c - 1. At the centre the logistic term is half the height, so
    // Rise(1.0f, 22) reads about 0.5 at index 21, give or take the ripple of at most 0.0005.
    std::vector<float> y(static_cast<size_t>(cycles));
    for (int c = 1; c <= cycles; ++c)
        y[size_t(c - 1)] = float(height / (1 + std::exp(-(c - centre) / 1.5)) + ripple * std::sin(c * 1.7));
    return y;
}

// With height 0 only the ripple of 0.002 is left, so the curve has no rise from which a threshold
// could be taken.
std::vector<float> Flat(int cycles = 40) { return Rise(0.0f, 20, cycles, 0.002); }

// ---------------------------------------------------------------- the study

// A study of three plates sharing the document's plate size; the host
// answers each plate's wells and detectors by name.
class StudyTest : public orvex::testing::TempRootTest {
protected:
    static constexpr const char* kPlates[] = {"PlateA", "PlateB", "PlateC"};

    StudyTest() : host(&doc.Manager())
    {
        // The settings map of each plate has to be in place before the Detector calls at the end
        // of the constructor, which add the detectors to it.
        for (const char* name : kPlates) {
            // Forty amplification readings give the plate its cycles.
            TestDocument plate;
            plate.SetWells({1});
            for (int f = 0; f < 40; ++f)
                plate.SetReading(f, 1, {100, 100, 100, 100});
            // Only names the plate: the file is never read.
            plate.Manager().SafeOpen(("/nonexistent/" + std::string(name) + ".kvr").c_str(), 0, 0);
            // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
            // so cannot be used in a constructor.
            EXPECT_TRUE(doc.Manager().AddRQPlate(&plate.Manager(), "Dec 15, 2026 06:00 AM"));
            wells.emplace(name, TAGPLATE(96, name));
            doc.Manager().AddAnalysisSettingsMap(name, new CAnalysisSettingsMap());
            lists[name] = {};
        }
        // Here param carries the plate name and data is where the record's address goes. A null or
        // unknown name is answered with a null record, which is how a test makes a plate's wells
        // unknown.
        host.On(SH_CMD_GETPLATEWELLS, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            const char* name = reinterpret_cast<const char*>(param);
            auto it = name ? wells.find(name) : wells.end();
            if (data)
                *reinterpret_cast<TAGPLATE**>(data) = it == wells.end() ? nullptr : &it->second;
            return CXErr(0);
        });
        // The arguments are the other way round from the wells request: data is the name and param
        // the list to fill. Names are noted in askedPlates even when the plate is unknown, and in
        // that case the list is left as it came.
        host.On(SH_CMD_GETPLATEDETECTORS, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            const char* name = reinterpret_cast<const char*>(data);
            auto* list = reinterpret_cast<CStringList*>(param);
            if (name)
                askedPlates.push_back(name);
            auto it = name ? lists.find(name) : lists.end();
            if (list && it != lists.end())
                *list = it->second;
            return CXErr(0);
        });
        Detector("FAM", true);
        Detector("VIC", false);
    }

    // Registers the detector with the host and with each plate's settings map, then sets the Ct
    // mode in the global settings only. The plates' own entries do not get the mode here.
    void Detector(const char* name, bool automaticCt)
    {
        TAGPROBE& probe = host.AddDetector(name, name);
        for (const char* plate : kPlates)
            doc.Manager().AddDetectorToAnalysisSettingsMap(probe, plate);
        Global(name)->m_AutoCt = automaticCt ? 1 : 0;
    }

    // A null plate name selects the study's global settings instead of those of one plate.
    CAnalysisSettings* Global(const char* detector) { return Settings(nullptr, detector); }
    CAnalysisSettings* Settings(const char* plate, const char* detector)
    {
        // Stays null when the plate has no map or the map has no such detector, so callers that
        // are not sure must check the result.
        CAnalysisSettings* s = nullptr;
        if (auto* map = doc.Manager().GetAnalysisSettingsDetectorMap(plate))
            map->LookupSettings(detector, s);
        return s;
    }

    // The detector's curve in the well of the plate, listed for the plate.
    void Store(const char* plate, int well, const char* detector, const std::vector<float>& y,
               bool listed = true)
    {
        // Throws for a plate that has been removed from the wells map, so curves have to be stored
        // before a test erases their plate.
        TAGWELL& record = wells.at(plate).wells[well];
        int slot = 0;
        // Stops at the slot that already names the detector, or else at the first free one.
        while (record.detectorName[slot][0] != 0 && std::string(record.detectorName[slot]) != detector)
            ++slot;
        std::snprintf(record.detectorName[slot], sizeof record.detectorName[slot], "%s", detector);
        IKXClippedMatrix* existing = nullptr;
        doc.Manager().GetReporterAt(plate, existing, well, true);
        std::vector<std::string> names = {detector};
        // Row 1 takes the curve and the values start at column 1, hence the extra column: the
        // value at index i goes to column i + 1, which is its cycle number.
        auto* m = new CDetectorMatrix(1, long(y.size()) + 1, names);
        for (size_t i = 0; i < y.size(); ++i)
            m->m_pRows[1][i + 1] = y[i];
        // Storing twice into the same well of a plate fails here, before the first curve could be
        // replaced.
        ASSERT_EQ(existing, nullptr) << "one detector per well in these fixtures";
        ASSERT_TRUE(doc.Manager().SetReporterAt(plate, new CKXClippedMatrix(m), well, true));
        CStringList& list = lists[plate];
        // With listed false the well still has its curve, but the host does not report the
        // detector for the plate.
        if (listed && std::find(list.begin(), list.end(), detector) == list.end())
            list.push_back(detector);
    }

    // The smallest curve value at the second-derivative peak over the curves.
    static float SmallestPeakValue(const std::vector<std::vector<float>>& curves)
    {
        // Without curves the result is FLT_MAX. The reported peak is a cycle counted from 1, so
        // cycle 20 is read at index 19.
        float smallest = FLT_MAX;
        for (const auto& y : curves) {
            const auto r = kxauto::FindExponentialStart(y.data(), int(y.size()), true);
            smallest = std::min(smallest, y[size_t(r.peakEnd - 1)]);
        }
        return smallest;
    }

    // Prepares all three plates in a fresh engine. The engine keeps working through the fixture's
    // host and must not outlive it.
    std::unique_ptr<CMultiPlateAnalysisManager> Engine()
    {
        auto engine = std::make_unique<CMultiPlateAnalysisManager>(&host);
        for (const char* plate : kPlates)
            engine->PrepareAnalysis(plate);
        return engine;
    }

    // Declared before the host, which is constructed with this document's manager and therefore
    // needs it to exist first.
    TestDocument doc;
    EngineTestHost host;
    std::map<CString, TAGPLATE> wells;
    std::map<CString, CStringList> lists;
    CStringList askedPlates;
    // Records the message boxes. A test that expects one scripts the answer before the run that
    // raises it.
    orvex::testing::StrictPresenter presenter;
};

TEST_F(StudyTest, AutoCTMethodPicksTheStudyCallerOrNone)
{
    // The missing value has to come first, since the later cases write the registry value and
    // nothing removes it between them. Only 2 leaves out the automatic caller; an unlisted number
    // such as 7 behaves like a missing one.
    const struct {
        std::optional<DWORD> method;
        bool study;
    } cases[] = {{std::nullopt, true}, {0, true}, {1, true}, {7, true}, {2, false}};
    for (const auto& c : cases) {
        if (c.method)
            SetMachineDWORD("AutoCTMethod", *c.method);
        const std::string which = c.method ? std::to_string(*c.method) : "missing";
        std::unique_ptr<IKX> made(CreateMultiPlateAnalysis(&host));
        auto* engine = dynamic_cast<CMultiPlateAnalysisManager*>(made.get());
        ASSERT_NE(engine, nullptr);
        engine->PrepareAnalysis("PlateA");
        EXPECT_NE(dynamic_cast<ManualCaller*>(engine->GetManualCaller()), nullptr) << which;
        if (c.study)
            EXPECT_NE(dynamic_cast<CRQSMultiPlateAutoCT*>(engine->GetAutoCaller()), nullptr) << which;
        else
            EXPECT_EQ(engine->GetAutoCaller(), nullptr) << which;
    }
}

TEST_F(StudyTest, CollectingWritesQualifyingWellsOneAfterTheOther)
{
    // Of the six wells on plate A only 1 and 2 qualify. The others drop out for their task, the
    // omitted flag, a curve too short, or a Ct status of -103.
    Store("PlateA", 1, "FAM", Rise(1.0f, 22));
    Store("PlateA", 2, "FAM", Rise(1.0f, 24));
    Store("PlateA", 3, "FAM", Rise(1.0f, 24));
    // Slot 0 is the right one because Store has just put FAM into the first free slot of an empty
    // record.
    wells.at("PlateA").wells[3].task[0] = kTaskNTC;
    Store("PlateA", 4, "FAM", Rise(1.0f, 24));
    wells.at("PlateA").wells[4].omitted = 1;
    Store("PlateA", 5, "FAM", {0.5f}); // one cycle: no value before its rise
    Store("PlateA", 6, "FAM", Rise(1.0f, 24));
    wells.at("PlateA").wells[6].ctStatus[0] = -103;
    Store("PlateB", 7, "FAM", Rise(2.0f, 26));

    CRQSMultiPlateAutoCT caller;
    CString fam = "FAM";
    caller.CollectPlate("PlateA", &fam, &host, Global("FAM"), &doc.Manager());
    // Entries are packed without gaps for skipped wells: six wells of plate A give two entries,
    // and plate B then continues at position 2.
    EXPECT_EQ(caller.GetFillPosition(), 2);
    EXPECT_EQ(caller.GetA().size(), 2u);
    caller.CollectPlate("PlateB", &fam, &host, Global("FAM"), &doc.Manager());
    ASSERT_EQ(caller.GetFillPosition(), 3);
    ASSERT_EQ(caller.GetA().size(), 3u);
    // Well 7's curve is twice as high: its entries come last.
    EXPECT_GT(caller.GetA()[2], caller.GetA()[0]);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NE(caller.GetA()[i], N);
        EXPECT_LE(caller.GetB()[i], 0.05f) << i;
    }
    // An unknown plate lengthens the arrays with empty entries only.
    caller.CollectPlate("PlateZ", &fam, &host, Global("FAM"), &doc.Manager());
    // The arrays grow by one entry for each of 96 wells while the fill position stays at 3, so the
    // position and not the array size tells how many values are real.
    EXPECT_EQ(caller.GetFillPosition(), 3);
    EXPECT_EQ(caller.GetA().size(), 3u + 96u);
    EXPECT_EQ(caller.GetA().back(), N);
    caller.ResetCollection();
    EXPECT_EQ(caller.GetFillPosition(), 0);
    EXPECT_TRUE(caller.GetA().empty());
}

TEST_F(StudyTest, TheCommonThresholdSpansThePlatesThatListTheDetector)
{
    const std::vector<float> a1 = Rise(1.0f, 22), a2 = Rise(1.5f, 25), b1 = Rise(3.0f, 24), c1 = Rise(0.4f, 23);
    Store("PlateA", 1, "FAM", a1);
    Store("PlateA", 2, "FAM", a2);
    Store("PlateB", 1, "FAM", b1);
    // Plate C holds the lowest curve but does not list the detector.
    Store("PlateC", 1, "FAM", c1, false);
    // VIC is on manual Ct: its threshold stays, and no message comes.
    Store("PlateB", 2, "VIC", Rise(1.0f, 20));
    Global("VIC")->m_Threshold = 0.7f;

    auto engine = Engine();
    EXPECT_EQ(kxtest::Id(engine->ComputeGlobalThreshold()), 0);
    const float expected = SmallestPeakValue({a1, a2, b1});
    // Makes sure that plate C would have lowered the threshold, so the next check would notice if
    // its curve were counted.
    EXPECT_GT(expected, SmallestPeakValue({c1}));
    EXPECT_FLOAT_EQ(Global("FAM")->m_Threshold, expected);
    EXPECT_FLOAT_EQ(Global("VIC")->m_Threshold, 0.7f);
    EXPECT_TRUE(presenter.MessageBoxes().empty());

    // Each plate's Ct calling takes the study's threshold and keeps it.
    for (const char* plate : {"PlateA", "PlateB"}) {
        SCOPED_TRACE(plate);
        EXPECT_EQ(kxtest::Id(engine->CallCts(plate)), 0);
        ASSERT_NE(Settings(plate, "FAM"), nullptr);
        EXPECT_FLOAT_EQ(Settings(plate, "FAM")->m_Threshold, expected);
        EXPECT_FLOAT_EQ(Global("FAM")->m_Threshold, expected);
    }
    // Well 1 of plate A crosses the common threshold where its curve does.
    const float ct = doc.Manager().GetCtAt("PlateA", "FAM", 0);
    // Keeps the index below from going negative. A Ct of 20.3, for example, gives below = 19,
    // which is cycle 20, and the value after it is cycle 21: the threshold must lie between the
    // two.
    ASSERT_GT(ct, 1.0f);
    const int below = int(std::floor(ct)) - 1;
    EXPECT_LE(a1[size_t(below)], expected);
    EXPECT_GT(a1[size_t(below + 1)], expected);
}

TEST_F(StudyTest, WithoutAThresholdTheMessageNamesTheDetectorAndTheManualThresholdStands)
{
    // Both plates fail to offer a threshold, yet one message is expected, because it is given per
    // detector and not per plate.
    Store("PlateA", 1, "FAM", Flat());
    Store("PlateB", 1, "FAM", Flat());
    Global("FAM")->m_Threshold = 0.25f;
    presenter.ScriptAnswer(orvex::IDOK);
    auto engine = Engine();
    engine->ComputeGlobalThreshold();
    EXPECT_FLOAT_EQ(Global("FAM")->m_Threshold, 0.25f);
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Unable to automatically compute global threshold in study for FAM \n\nUsing the manual threshold = "
              "0.250000");
    EXPECT_EQ(boxes[0].caption, "K4Q KVR");
    // The mask 0xF0 picks the icon bits out of the message box flags and ignores the buttons.
    EXPECT_EQ(boxes[0].flags & 0xF0u, orvex::mb::ICONINFORMATION);
}

TEST_F(StudyTest, TheCommonThresholdLooksAtTheAmplificationCyclesOnly)
{
    // Forty cycles, then melting readings that step up to a second "rise".
    std::vector<float> a = Rise(1.0f, 22, 70), b = Rise(1.5f, 25, 70);
    // Adds a second logistic step centred on reading 48, as high as 0.9 times the value at cycle
    // 40. The first 40 values stay as they were, so the expected threshold can be taken from them
    // alone.
    for (std::vector<float>* y : {&a, &b})
        for (size_t i = 40; i < y->size(); ++i)
            (*y)[i] += float(0.9 * y->at(39) / (1 + std::exp(-(double(i) + 1 - 48) / 1.5)));
    Store("PlateA", 1, "FAM", a);
    Store("PlateB", 1, "FAM", b);
    const float expected = SmallestPeakValue({std::vector<float>(a.begin(), a.begin() + 40),
                                              std::vector<float>(b.begin(), b.begin() + 40)});
    host.meltingStart = 40;
    auto engine = Engine();
    engine->ComputeGlobalThreshold();
    EXPECT_FLOAT_EQ(Global("FAM")->m_Threshold, expected);
    EXPECT_TRUE(presenter.MessageBoxes().empty());

    // Read as cycles, the melt's step offers only values far above 0.1.
    host.meltingStart = -1;
    // The first run has overwritten the threshold, so a known manual value is put back before the
    // second one.
    Global("FAM")->m_Threshold = 0.25f;
    presenter.ScriptAnswer(orvex::IDOK);
    engine->ComputeGlobalThreshold();
    EXPECT_FLOAT_EQ(Global("FAM")->m_Threshold, 0.25f);
    EXPECT_EQ(presenter.MessageBoxes().size(), 1u);
}

TEST_F(StudyTest, AThresholdOfTenThousandIsRefused)
{
    // Flat at 0 up to cycle 11, then a rise whose peak value lies far above.
    std::vector<float> huge = Rise(100000.0f, 22, 40, 0);
    // Without this the logistic would already read about 65 at cycle 11. At cycle 20 it reads
    // about 20,900, well over the limit of 10,000.
    for (size_t i = 0; i < 11; ++i)
        huge[i] = 0;
    Store("PlateA", 1, "FAM", huge);
    Global("FAM")->m_Threshold = 0.3f;
    presenter.ScriptAnswer(orvex::IDOK);
    auto engine = Engine();
    engine->ComputeGlobalThreshold();
    EXPECT_FLOAT_EQ(Global("FAM")->m_Threshold, 0.3f);
    EXPECT_EQ(presenter.MessageBoxes().size(), 1u);
}

TEST_F(StudyTest, UnknownAndEmptyPlatesAndDetectorsWithoutSettingsAreSkipped)
{
    // Plate B's curve is the lowest of the study, so a threshold below that of a1 would show that
    // a plate without wells had been counted.
    const std::vector<float> a1 = Rise(1.0f, 22);
    Store("PlateA", 1, "FAM", a1);
    // Plate B's wells are unknown to the host; plate C lists a detector
    // without settings and an empty name.
    Store("PlateB", 1, "FAM", Rise(0.3f, 22));
    wells.erase("PlateB");
    lists["PlateC"] = {"", "GHOST"};
    // A plate file without an extension joins the study without a name.
    TestDocument unnamed;
    unnamed.Manager().SafeOpen("/nonexistent/unnamed", 0, 0);
    ASSERT_TRUE(doc.Manager().AddRQPlate(&unnamed.Manager(), ""));
    auto engine = Engine();
    engine->ComputeGlobalThreshold();
    EXPECT_FLOAT_EQ(Global("FAM")->m_Threshold, SmallestPeakValue({a1}));
    EXPECT_TRUE(presenter.MessageBoxes().empty());
    // The plate name reaches the host as the plate's own text.
    EXPECT_EQ(askedPlates, (CStringList{"PlateA", "PlateB", "PlateC"}));
}

TEST_F(StudyTest, WithTheSecondMethodTheStudyCallsTheManualCts)
{
    Store("PlateA", 1, "FAM", Rise(1.0f, 22));
    Store("PlateA", 2, "FAM", Rise(1.0f, 26));
    Global("FAM")->m_Threshold = 0.4f;
    // Builds a new engine on every call, so the Ct mode just set is in force from preparation on,
    // and returns the Cts of wells 1 and 2.
    const auto cts = [&](int autoCt) {
        Global("FAM")->m_AutoCt = autoCt;
        auto engine = Engine();
        engine->ComputeGlobalThreshold();
        engine->CallCts("PlateA");
        return std::vector<float>{doc.Manager().GetCtAt("PlateA", "FAM", 0),
                                  doc.Manager().GetCtAt("PlateA", "FAM", 1)};
    };
    SetMachineDWORD("AutoCTMethod", 2);
    const std::vector<float> automatic = cts(1), manual = cts(0);
    EXPECT_EQ(automatic, manual);
    // Rules out that the two results agree merely because no Ct was called. At a threshold of 0.4
    // the first curve crosses near cycle 21.4.
    EXPECT_GT(automatic[0], 1.0f);
    EXPECT_FLOAT_EQ(Global("FAM")->m_Threshold, 0.4f);
    EXPECT_TRUE(presenter.MessageBoxes().empty());
}

TEST_F(StudyTest, PerPlateThresholdCallingChangesNothing)
{
    CRQSMultiPlateAutoCT caller;
    CAnalysisSettings settings;
    settings.m_Threshold = 0.33f;
    CString fam = "FAM";
    Store("PlateA", 1, "FAM", Rise(1.0f, 22));
    // Called for a single plate the method reports success, but it neither touches the settings
    // nor collects anything: the study's threshold comes from the collected plates.
    EXPECT_TRUE(caller.ComputeThreshold("PlateA", &fam, &host, &settings, &doc.Manager()));
    EXPECT_FLOAT_EQ(settings.m_Threshold, 0.33f);
    EXPECT_EQ(caller.GetFillPosition(), 0);
}

} // namespace

namespace {

TEST_F(StudyTest, WithTheSecondMethodAutomaticBaselinesFallBackToTheManualOne)
{
    SetMachineDWORD("AutoCTMethod", 2);
    Global("FAM")->m_AutoCt = 1;
    Global("FAM")->m_AutoBaseline = 1;
    Global("FAM")->m_Threshold = 0.4f;
    // The plate's settings are those the host copies from the global ones.
    *Settings("PlateA", "FAM") = *Global("FAM");
    // The detector is entered by hand instead of through Store, because the delta curve is to be
    // built by the engine from the multicomponent data.
    std::snprintf(wells.at("PlateA").wells[1].detectorName[0], 256, "%s", "FAM");
    lists["PlateA"] = {"FAM"};
    const std::vector<float> y = Rise(1.0f, 24);
    auto* m = new CMatrix(40, 1);
    // The matrix counts cycles from 1 and the curve from 0. The constant 2 is the baseline level
    // that the correction has to remove.
    for (int f = 1; f <= 40; ++f)
        m->SetAt(f, 1, 2.0f + y[size_t(f - 1)]);
    doc.Manager().SetMCDataAt("PlateA", new CKXMCMatrix(m, {"FAM"}), 1);
    doc.Manager().SetPassiveReference("");

    auto engine = Engine();
    // Has to run before the threshold and the Cts, which work on the delta curves it builds.
    engine->BuildReporterMatrices("PlateA", true);
    IKXClippedMatrix* delta = nullptr;
    ASSERT_TRUE(doc.Manager().GetReporterAt("PlateA", delta, 1, true));
    ASSERT_NE(delta, nullptr);
    const float* corrected = delta->GetClippedValuesByProbeName("FAM");
    ASSERT_NE(corrected, nullptr);
    // The manual window (6 to 15) took the offset away.
    EXPECT_NEAR(corrected[9], y[9], 0.01f);
    engine->ComputeGlobalThreshold();
    engine->CallCts("PlateA");
    const float ct = doc.Manager().GetCtAt("PlateA", "FAM", 0);
    // The curve reaches 0.4 near cycle 23.4, that is 24 - 1.5 * ln(1.5), so the bounds leave room
    // on both sides.
    EXPECT_GT(ct, 20.0f);
    EXPECT_LT(ct, 25.0f);
    EXPECT_TRUE(presenter.MessageBoxes().empty());
}

} // namespace
