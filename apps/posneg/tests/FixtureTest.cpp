// The plus/minus plates of the plate-read builder analysed by the
// application through the real engine: every slot's call as the plate's
// ground truth says. (The independent numpy reference checks the same
// plates as saved documents the hub analysed: shell/hub/tests.)
#include "PMAnalysis.h"
#include "PMInternal.h"
#include "PMResultsViewer.h"

#include "KVRAnalysisManager.h"
#include "PlusMinus.h"
#include "RequestIds.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using aptest::PlusMinusKind;
using aptest::PlusMinusPlate;

namespace {

// Runs once for each plate kind in the suite below. The presenter is declared before the scope
// because members are built in order and the scope takes a reference to it.
class PlusMinusPlateTest : public orvex::testing::TempRootTest,
                           public ::testing::WithParamInterface<PlusMinusKind> {
protected:
    orvex::RecordingPresenter presenter;
    orvex::ScopedPresenter scope{presenter};
};

TEST_P(PlusMinusPlateTest, CallsMatchTheGroundTruth)
{
    PlusMinusPlate plate(GetParam());
    // Engine and host point at each other: the engine is built on the host, and the host's kx must
    // be set before the application is created and told to analyze.
    KVRAnalysisManager engine{&plate.Host()};
    plate.Host().kx = &engine;
    auto* app = new CPMInternal(&plate.Host(), nullptr);
    ASSERT_EQ(0, app->CreateApplication().GetID());
    EXPECT_EQ(0, app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, AP_CMD_ANALYZE, 0).GetID());
    CPMAnalysis* analysis = app->GetAnalysis();
    ASSERT_NE(nullptr, analysis);
    ASSERT_TRUE(analysis->IsAnalyzed());
    // Any kind other than the first two is expected to be IPC, so a new kind needs its own branch
    // here.
    EXPECT_EQ(GetParam() == PlusMinusKind::SingleTarget ? CPMAnalysis::kModeSingle
              : GetParam() == PlusMinusKind::TwoTargets ? CPMAnalysis::kModeDual
                                                        : CPMAnalysis::kModeIPC,
              analysis->GetPlateMode());
    EXPECT_EQ(0, analysis->GetPreReadIndex());
    EXPECT_EQ(1, analysis->GetPostReadIndex());
    EXPECT_TRUE(presenter.MessageBoxes().empty());

    // Indexed directly by call code; only codes 2 to 4 are counted, so entries 0 and 1 stay zero.
    int calls[5] = {0, 0, 0, 0, 0};
    for (const aptest::PlusMinusWell& w : plate.Wells()) {
        // The call is checked in the host's own well record, while the analysis result only tells
        // whether the slot was measured.
        const TAGWELL& record = plate.Host().plate.wells[static_cast<size_t>(w.well)];
        CPMWellResult result;
        ASSERT_TRUE(analysis->GetWellResult(w.well, result));
        for (int s = 0; s < 2; ++s) {
            const aptest::PlusMinusSlot& slot = w.slot[s];
            if (slot.detector.empty())
                continue;
            EXPECT_EQ(slot.call, record.markerCall[s])
                << aptest::PlusMinusKindName(GetParam()) << " well " << w.well << " (" << w.sample << ") slot " << s;
            if (slot.call >= 2)
                ++calls[slot.call];
            // A well left unread or omitted must not count as measured, yet its call is still
            // compared above.
            EXPECT_EQ(!w.unread && !w.omitted, result.IsMeasured(slot.detector.c_str())) << w.well;
        }
    }
    // Every plate has positives, negatives and an undetermined slot.
    EXPECT_GT(calls[2], 0);
    EXPECT_GT(calls[3], 0);
    EXPECT_GT(calls[4], 0);

    {
        // The block destroys the viewer before the application it points to is destroyed.
        CPMResultsViewer viewer(app, &plate.Host());
        std::ostringstream text;
        viewer.WriteResults(text);
        // Position 0 means the header opens the text; a missing header gives npos and fails too.
        EXPECT_EQ(0u, text.str().find("Well,Sample Name,Detector,Task,Call,Delta Rn,"));
    }
    app->DestroyApplication();
}

INSTANTIATE_TEST_SUITE_P(Plates, PlusMinusPlateTest,
                         ::testing::Values(PlusMinusKind::SingleTarget, PlusMinusKind::TwoTargets,
                                           PlusMinusKind::IPC),
                         [](const auto& info) {
                             // Test names may not hold blanks, so "A B" would become "AB".
                             std::string name = aptest::PlusMinusKindName(info.param);
                             std::string out;
                             for (char c : name)
                                 if (c != ' ')
                                     out += c;
                             return out;
                         });

} // namespace
