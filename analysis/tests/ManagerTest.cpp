/*
 * Google Test cases for the analysis engine, driven through a fake host that counts the requests
 * it gets and serves a test document's file manager, a plate, a detector list and settings. The
 * first tests cover command answers, construction and running with no host. The next ones cover
 * PrepareAnalysis, which builds a manual and an automatic Ct caller and has to run before CallCts.
 * For CallCts a derived engine swaps in callers that log what they are given, so the tests can
 * check order, choice of caller and settings values without computing real Cts.
 */
#include "EngineFixtures.h"
#include "KVRAnalysisManager.h"
#include "RequestIds.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

using kxtest::EngineTestHost;
using kxtest::TestDocument;

namespace {

using kxtest::SetMachineDWORD;

// ---------------------------------------------------------------- DoCommand

TEST(KVRAnalysisManagerDoCommand, AnswersTheDefaultThresholdAndTenForAnythingElse)
{
    KVRAnalysisManager engine(nullptr);
    struct Case {
        int32_t request;
        bool withData;
        int32_t answer;
        float written;
    };
    // Request 1 answers 0 and writes 0.2 when it is given an address; with a null address it still
    // answers 0 and writes nothing. The neighbours 0 and 2 and the negative -1 answer 10 and must
    // leave the float alone.
    const Case cases[] = {
        {1, true, 0, 0.2f}, {1, false, 0, -5.0f}, {0, true, 10, -5.0f}, {2, true, 10, -5.0f}, {-1, true, 10, -5.0f},
    };
    for (const Case& c : cases) {
        // -5 is a marker, set anew for each case: it shows whether the engine wrote through the
        // address, which travels as an integer in the last argument.
        float value = -5.0f;
        const CXErr answer =
            engine.DoCommand(nullptr, c.request, 0, c.withData ? reinterpret_cast<intptr_t>(&value) : 0);
        EXPECT_EQ(kxtest::Id(answer), c.answer) << "request " << c.request;
        EXPECT_FLOAT_EQ(value, c.written) << "request " << c.request;
    }
}

TEST(KVRAnalysisManagerConstruction, AsksTheHostForItsFileManagerOnce)
{
    TestDocument doc;
    EngineTestHost host(&doc.Manager());
    KVRAnalysisManager engine(&host);
    ASSERT_EQ(host.CountOf(SH_CMD_GETFILEMANAGER), 1);
    EXPECT_EQ(host.CallsOf(SH_CMD_GETFILEMANAGER)[0].param, 0);
    EXPECT_EQ(host.CallsOf(SH_CMD_GETFILEMANAGER)[0].sender, &engine);
    EXPECT_EQ(engine.GetFileManager(), &doc.Manager());
    EXPECT_EQ(engine.m_InstInfo.nType, -9999);
    EXPECT_EQ(engine.m_InstInfo.nVersion, -9999);
    EXPECT_STREQ(engine.m_InstInfo.szDescription, "default TAGINSTINFO description: Marten Instrument Plug-in");
    // Neither operation asks again: the count stays at 1, so the engine works with the pointer it
    // got in its constructor.
    engine.PrepareAnalysis(nullptr);
    engine.CallCts(nullptr);
    EXPECT_EQ(host.CountOf(SH_CMD_GETFILEMANAGER), 1);
}

TEST(KVRAnalysisManagerConstruction, WithoutAHostEveryOperationAnswersZero)
{
    orvex::testing::ScopedTempRoots roots;
    std::unique_ptr<IKX> engine(CreateGenericAnalysis(nullptr));
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(kxtest::Id(engine->PrepareAnalysis(nullptr)), 0);
    EXPECT_EQ(kxtest::Id(engine->Multicomponent(nullptr)), 0);
    EXPECT_EQ(kxtest::Id(engine->BuildReporterMatrices(nullptr, true)), 0);
    EXPECT_EQ(kxtest::Id(engine->CallCts(nullptr)), 0);
    EXPECT_EQ(kxtest::Id(engine->ComputeGlobalThreshold()), 0);
    std::unique_ptr<IKX> study(CreateMultiPlateAnalysis(nullptr));
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(kxtest::Id(study->CallCts("Plate 1")), 0);
}

// ---------------------------------------------------------------- PrepareAnalysis

class PrepareAnalysisTest : public orvex::testing::TempRootTest {
protected:
    TestDocument doc;
    EngineTestHost host{&doc.Manager()};
};

TEST_F(PrepareAnalysisTest, AutoCTMethodPicksTheAutomaticCaller)
{
    struct Case {
        std::optional<DWORD> method;
        bool brannock;
    };
    // The missing value must come first: once a case has written AutoCTMethod, it stays for the
    // cases after it. 2 picks AutoCallerBrannock; a missing value, 0, 1 and the unknown 7 fall to
    // AutoCallerM900.
    const Case cases[] = {{std::nullopt, false}, {0, false}, {1, false}, {2, true}, {7, false}};
    for (const Case& c : cases) {
        if (c.method)
            SetMachineDWORD("AutoCTMethod", *c.method);
        KVRAnalysisManager engine(&host);
        engine.PrepareAnalysis(nullptr);
        const std::string which = c.method ? std::to_string(*c.method) : "missing";
        EXPECT_NE(dynamic_cast<ManualCaller*>(engine.GetManualCaller()), nullptr) << which;
        if (c.brannock)
            EXPECT_NE(dynamic_cast<AutoCallerBrannock*>(engine.GetAutoCaller()), nullptr) << which;
        else
            EXPECT_NE(dynamic_cast<AutoCallerM900*>(engine.GetAutoCaller()), nullptr) << which;
    }
}

TEST_F(PrepareAnalysisTest, SetsTheCtStatusOfEveryNamedSlotToZeroAndNoOther)
{
    // Three named slots on the first and last well, the edges of the 1 to 96 range. Well 1 slot 2
    // must go from -103 to 0 while the unnamed slot 1 beside it keeps -103.
    host.Assign(1, 0, "FAM1");
    host.Assign(1, 2, "VIC1");
    host.Assign(96, 3, "FAM1");
    for (int w = 1; w <= 96; ++w)
        for (int s = 0; s < 4; ++s)
            host.plate.wells[w].ctStatus[s] = -103;
    KVRAnalysisManager engine(&host);
    engine.PrepareAnalysis(nullptr);
    for (int w = 1; w <= 96; ++w)
        for (int s = 0; s < 4; ++s) {
            const bool named = host.plate.wells[w].detectorName[s][0] != 0;
            EXPECT_EQ(host.plate.wells[w].ctStatus[s], named ? 0 : -103) << "well " << w << " slot " << s;
        }
    EXPECT_EQ(host.plate.wells[0].ctStatus[0], 0); // element 0 is never touched (cleared)
}

TEST_F(PrepareAnalysisTest, ASecondCallReplacesBothCallersAndSizesThem)
{
    KVRAnalysisManager engine(&host);
    engine.PrepareAnalysis(nullptr);
    // This pointer is dead after the second PrepareAnalysis, which replaces the callers, so it is
    // read before that call and not again.
    auto* firstAuto = dynamic_cast<AutoCallerM900*>(engine.GetAutoCaller());
    ASSERT_NE(firstAuto, nullptr);
    EXPECT_EQ(firstAuto->GetCount(), 96);
    host.Assign(5, 1, "FAM1");
    host.plate.wells[5].ctStatus[1] = -105;
    SetMachineDWORD("AutoCTMethod", 2);
    engine.PrepareAnalysis(nullptr);
    EXPECT_NE(dynamic_cast<AutoCallerBrannock*>(engine.GetAutoCaller()), nullptr);
    EXPECT_NE(engine.GetManualCaller(), nullptr);
    EXPECT_EQ(host.plate.wells[5].ctStatus[1], 0);
}

TEST_F(PrepareAnalysisTest, NoPlateOrFileManagerStillMakesCallers)
{
    // The file manager has to be taken away before the engine is built, since the engine asks for
    // it in its constructor.
    host.answerPlate = false;
    host.fileManager = nullptr;
    KVRAnalysisManager engine(&host);
    EXPECT_EQ(kxtest::Id(engine.PrepareAnalysis(nullptr)), 0);
    EXPECT_NE(engine.GetManualCaller(), nullptr);
    auto* automatic = dynamic_cast<AutoCallerM900*>(engine.GetAutoCaller());
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(automatic->GetCount(), 0); // not sized without a file manager
}

// ---------------------------------------------------------------- CallCts

struct CallRecord {
    // Bare pointers, not copies: they point to string literals that outlive the log, and a null
    // plate stays distinguishable from an empty one.
    const char* op;
    const char* caller;
    const char* plate;
    CString detector;
    CXDispatch* host;
    CAnalysisSettings* settings;
    KVR2FileManager* fileManager;
    // The settings as the caller saw them.
    int baselineStart, baselineEnd, autoBaseline, autoCt, daqf;
    float threshold;
    // Ct of the first list entry at the moment of the call, or 0 for an empty list; it shows
    // whether clearing came before the caller ran.
    float firstCt;
};

// Stands in for a real caller: it computes nothing, logs its arguments under the given name and
// answers true, as a caller that succeeded would.
class RecordingCaller : public BaseCaller {
public:
    RecordingCaller(const char* name, std::vector<CallRecord>& log) : m_Name(name), m_Log(log) {}
    bool ComputeThreshold(const char* plate, CString* detector, CXDispatch* host, CAnalysisSettings* settings,
                          KVR2FileManager* fm) override
    {
        Record("ComputeThreshold", plate, detector, host, settings, fm);
        return true;
    }
    bool ComputeCts(const char* plate, CString* detector, CXDispatch* host, CAnalysisSettings* settings,
                    KVR2FileManager* fm) override
    {
        Record("ComputeCts", plate, detector, host, settings, fm);
        return true;
    }

private:
    void Record(const char* op, const char* plate, CString* detector, CXDispatch* host, CAnalysisSettings* s,
                KVR2FileManager* fm)
    {
        m_Log.push_back({op, m_Name, plate, detector ? *detector : CString("(null)"), host, s, fm, s->m_BaselineStart,
                         s->m_BaselineEnd, s->m_AutoBaseline, s->m_AutoCt, s->m_DAQF, s->m_Threshold,
                         s->m_CtList.empty() ? 0.0f : s->m_CtList.front().m_Ct});
    }
    const char* m_Name;
    std::vector<CallRecord>& m_Log;
};

// Overrides CreateCallers, so that PrepareAnalysis installs recording callers. A test has to call
// PrepareAnalysis before CallCts for this to take effect; the base constructor could not reach the
// override.
class RecordingEngine : public KVRAnalysisManager {
public:
    RecordingEngine(CXDispatch* host, bool withAuto) : KVRAnalysisManager(host), m_WithAuto(withAuto) {}
    // Both callers hold a reference to this vector. It is destroyed before the callers, which live
    // in the base class, so a caller must not log from its destructor.
    std::vector<CallRecord> log;

protected:
    void CreateCallers() override
    {
        m_pManualCaller = std::make_unique<RecordingCaller>("manual", log);
        m_pAutoCaller = m_WithAuto ? std::make_unique<RecordingCaller>("auto", log) : nullptr;
    }

private:
    bool m_WithAuto;
};

class CallCtsTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        TAGPROBE& fam = host.AddDetector("FAM1", "FAM");
        fam.baselineStart = 3;
        TAGPROBE& vic = host.AddDetector("VIC1", "VIC");
        (void)vic;
        fam1 = Settings("FAM1");
        vic1 = Settings("VIC1");
        fam1->m_BaselineStart = 4;
        fam1->m_BaselineEnd = 18;
        fam1->m_Threshold = 0.35f;
        fam1->m_AutoBaseline = 1;
        // m_AutoCt decides the caller: 0 sends FAM1 to the manual one, 1 below sends VIC1 to the
        // automatic one.
        fam1->m_AutoCt = 0;
        fam1->m_DAQF = 9;
        vic1->m_AutoCt = 1;
        fam1->SetCt(0, 21.5f);
        fam1->SetCt(7, 30.0f);
        vic1->SetCt(3, 25.0f);
        // The empty name in the middle must be passed over: three entries give two detectors and
        // so four logged calls.
        host.detectorList = CStringList{"FAM1", "", "VIC1"};
    }
    CAnalysisSettings* Settings(const char* name)
    {
        CAnalysisSettings* s = nullptr;
        doc.Manager().GetAnalysisSettingsDetectorMap(nullptr)->LookupSettings(name, s);
        return s;
    }

    TestDocument doc;
    EngineTestHost host{&doc.Manager()};
    CAnalysisSettings* fam1 = nullptr;
    CAnalysisSettings* vic1 = nullptr;
};

TEST_F(CallCtsTest, AnUnfinishedRunChangesNothing)
{
    host.runFinished = 0;
    RecordingEngine engine(&host, true);
    engine.PrepareAnalysis(nullptr);
    EXPECT_EQ(kxtest::Id(engine.CallCts(nullptr)), 0);
    EXPECT_TRUE(engine.log.empty());
    EXPECT_FLOAT_EQ(fam1->GetCt(0), 21.5f);
    EXPECT_FLOAT_EQ(fam1->GetCt(7), 30.0f);
    EXPECT_FLOAT_EQ(vic1->GetCt(3), 25.0f);
    // CallCts gives up before it asks for settings, so the Cts of an earlier calculation survive.
    EXPECT_EQ(host.CountOf(SH_CMD_GETANALYSISSETTINGS), 0);
}

TEST_F(CallCtsTest, AFinishedRunClearsCtsAndCallsThePickedCallerInOrder)
{
    RecordingEngine engine(&host, true);
    engine.PrepareAnalysis(nullptr);
    EXPECT_EQ(kxtest::Id(engine.CallCts(nullptr)), 0);
    // Two detectors with two steps each. The threshold has to come before the Cts, and a detector
    // is finished before the next one starts.
    ASSERT_EQ(engine.log.size(), 4u);
    const struct {
        const char* op;
        const char* caller;
        const char* detector;
        CAnalysisSettings* settings;
    } expected[] = {
        {"ComputeThreshold", "manual", "FAM1", fam1},
        {"ComputeCts", "manual", "FAM1", fam1},
        {"ComputeThreshold", "auto", "VIC1", vic1},
        {"ComputeCts", "auto", "VIC1", vic1},
    };
    for (size_t i = 0; i < 4; ++i) {
        const CallRecord& r = engine.log[i];
        EXPECT_STREQ(r.op, expected[i].op) << i;
        EXPECT_STREQ(r.caller, expected[i].caller) << i;
        EXPECT_EQ(r.detector, expected[i].detector) << i;
        EXPECT_EQ(r.plate, nullptr) << i;
        EXPECT_EQ(r.host, &host) << i;
        EXPECT_EQ(r.settings, expected[i].settings) << i;
        EXPECT_EQ(r.fileManager, &doc.Manager()) << i;
        EXPECT_FLOAT_EQ(r.firstCt, kNoCt) << i; // cleared before the caller runs
    }
    EXPECT_FLOAT_EQ(fam1->GetCt(7), kNoCt);
    EXPECT_FLOAT_EQ(vic1->GetCt(3), kNoCt);
    EXPECT_EQ(fam1->m_CtList.size(), 2u); // the entries stay
}

// A study plate's settings take the six values of the global settings.
TEST_F(CallCtsTest, CopiesTheSixGlobalValuesIntoThePlatesSettings)
{
    CAnalysisSettingsDetectorMap plateHolder;
    auto plateFam = std::make_unique<CAnalysisSettings>();
    plateFam->m_AutoCt = 1; // overwritten by the global 0: manual caller
    plateFam->SetCt(2, 19.0f);
    // The raw pointer is taken before the move, which empties plateFam; the map then owns the
    // object.
    CAnalysisSettings* plateSettings = plateFam.get();
    plateHolder.GetSettingsMap()->emplace("FAM1", std::move(plateFam));
    // A null plate gets the global settings, a named one plateHolder. The lambda refers to a
    // local, so the host must not be asked for settings once this test body has ended.
    host.settingsHolder = [&](const char* plate) {
        return plate ? &plateHolder : doc.Manager().GetAnalysisSettingsDetectorMap(nullptr);
    };
    RecordingEngine engine(&host, true);
    engine.PrepareAnalysis("Plate 2");
    engine.CallCts("Plate 2");
    ASSERT_EQ(engine.log.size(), 2u); // VIC1 has no settings on that plate
    const CallRecord& r = engine.log[1];
    EXPECT_STREQ(r.caller, "manual");
    EXPECT_STREQ(r.plate, "Plate 2");
    EXPECT_EQ(r.settings, plateSettings);
    EXPECT_EQ(r.baselineStart, 4);
    EXPECT_EQ(r.baselineEnd, 18);
    EXPECT_FLOAT_EQ(r.threshold, 0.35f);
    EXPECT_EQ(r.autoBaseline, 1);
    EXPECT_EQ(r.autoCt, 0);
    EXPECT_EQ(r.daqf, 9);
    EXPECT_FLOAT_EQ(plateSettings->GetCt(2), kNoCt);
    EXPECT_FLOAT_EQ(fam1->GetCt(0), 21.5f); // the global Cts are not the plate's
}

TEST_F(CallCtsTest, WithoutAnAutomaticCallerTheManualOneServes)
{
    RecordingEngine engine(&host, false);
    // VIC1 asks for the automatic caller with m_AutoCt 1, but that pointer is null, so the manual
    // one takes all four calls.
    engine.PrepareAnalysis(nullptr);
    engine.CallCts(nullptr);
    ASSERT_EQ(engine.log.size(), 4u);
    for (const CallRecord& r : engine.log)
        EXPECT_STREQ(r.caller, "manual");
}

TEST_F(CallCtsTest, DetectorsWithoutSettingsAndMissingHostAnswersAreSkipped)
{
    // NOSUCH has no settings, so its name adds no calls: FAM1 and VIC1 still give two each.
    host.detectorList = CStringList{"FAM1", "NOSUCH", "VIC1"};
    {
        RecordingEngine engine(&host, true);
        engine.PrepareAnalysis(nullptr);
        engine.CallCts(nullptr);
        EXPECT_EQ(engine.log.size(), 4u);
    }
    host.settingsHolder = [](const char*) { return nullptr; };
    RecordingEngine engine(&host, true);
    engine.PrepareAnalysis(nullptr);
    EXPECT_EQ(kxtest::Id(engine.CallCts(nullptr)), 0);
    EXPECT_TRUE(engine.log.empty());
    host.detectorList = CStringList{};
    EXPECT_EQ(kxtest::Id(engine.CallCts(nullptr)), 0);
}

} // namespace
