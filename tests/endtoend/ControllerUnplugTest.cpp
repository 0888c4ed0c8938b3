// The camera controller pulled out mid-run on the instrument without
// hardware: the run ends with the frames read so far on disk, the user is
// told, and the program stays usable.
#include "EndToEnd.h"
#include "RunDocument.h"

#include "AOIList.h"
#include "AcqData.h"
#include "CSHDoc.h"
#include "CSHThermalProtocol.h"
#include "CalibrationFile.h"
#include "CameraLink.h"
#include "CcdLink.h"
#include "CcdLinkTesting.h"
#include "InstrumentKTC.h"
#include "KVR2FileManager.h"
#include "MartenManager.h"
#include "MartenUtility.h"
#include "Panel.h"
#include "Registry.h"
#include "RunBench.h"
#include "SimulatedInstrument.h"
#include "Util.h"

#include <QLabel>

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>
#include <vector>

namespace controller_unplug_test {

using namespace endtoend;

constexpr int kCycles = 6;
constexpr int kFramesBeforeUnplug = 2;
constexpr char kIncomplete[] =
    "This KVR2 Document contains incomplete data.\nThe data analysis is potentially limited as a result of missing "
    "run data.\nDo you want to continue opening this document for off-line analysis ? ";

class ControllerUnplugTest : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        if (HasFatalFailure())
            return;
        simulated = martentest::UseHardwareFreeInstrument();
        ASSERT_TRUE(simulated);
        clock.readingStepMs = 20;
        // A background calibration of this instrument: no offsets, no slopes.
        CString calibration;
        ASSERT_TRUE(GetSystemFolder(11, calibration, true));
        const std::vector<float> none(96, 0.0f);
        ASSERT_TRUE(SaveBackgroundCalibration(calibration, 96, none.data(), none.data(), none.data(), none.data(),
                                              none.data(), none.data(), none.data(), none.data()));
        // And the document's two dyes, each well alike.
        CDyeList dyes;
        const std::pair<const char*, std::array<float, 4>> spectra[] = {{"FAM", {0.05f, 0.1f, 0.3f, 1.0f}},
                                                                         {"ROX", {1.0f, 0.4f, 0.1f, 0.05f}}};
        for (const auto& [name, values] : spectra)
            for (int w = 0; w < 96; ++w) {
                auto entry = std::make_unique<CDyeListEntry>();
                entry->m_Name = name;
                entry->m_Index = w;
                std::copy(values.begin(), values.end(), entry->m_Values);
                dyes.push_back(std::move(entry));
            }
        ASSERT_TRUE(SavePureDyeCalibration(calibration, dyes));

        CString runs;
        ASSERT_TRUE(GetSystemFolder(8, runs, true));
        document = fs::path(runs) / "Run.kvr";
        WriteRunDocument(document, kCycles);
        // A real camera's reading must fit in the reading step's hold.
        KVR2FileManager fm;
        ASSERT_EQ(fm.ReadFromFile(document.c_str(), false), 0);
        CSHThermalProtocol profile;
        static_cast<TAGTPROTOCOL&>(profile) = martentest::ShortProfile(kCycles, false);
        profile.stages[0].steps[1].holdTime = 20;
        ASSERT_TRUE(profile.Transfer(true, &fm));
        ASSERT_EQ(fm.SaveToFile(document.c_str(), false), 0);
    }
    void TearDown() override
    {
        clock.Release();
        EndToEndTest::TearDown();
        martentest::LeaveHardwareFreeInstrument(simulated);
    }

    // Every text shown under the widget.
    static std::vector<std::string> Texts(QWidget* root)
    {
        std::vector<std::string> texts;
        for (QLabel* label : root->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty())
                texts.push_back(label->text().toStdString());
        return texts;
    }
    int Frames() const { return doc->GetFileManager()->GetDataFrameCount(kRawDataType); }
    bool Drive(const std::function<bool()>& until)
    {
        const int pollMs = static_cast<int>(instrument->Camera()->GetZ500PollInterval());
        return martentest::DriveRun(clock, *instrument, until, 4000, pollMs);
    }

    std::shared_ptr<orvex::sim::SimulatedInstrument> simulated;
    fs::path document;
    CSHDoc* doc = nullptr;
    CInstrumentKTC* instrument = nullptr;
};

TEST_F(ControllerUnplugTest, TheRunEndsWithItsFramesKeptAndTheProgramGoesOn)
{
    ASSERT_TRUE(StartProgram({document.string()}));
    ASSERT_EQ(Documents().size(), 1u);
    doc = Documents().front();
    IPanel* panel = ClickTab(doc, {"Instrument"});
    ASSERT_NE(panel, nullptr);
    instrument = Instrument(doc);
    ASSERT_NE(instrument, nullptr);
    ASSERT_NE(instrument->Camera(), nullptr);
    ASSERT_FALSE(instrument->Camera()->IsSimulationMode());
    ASSERT_TRUE(ClickButton(panel->GetWidget(), "Start"));
    ASSERT_EQ(instrument->RunPhase(), kPhaseRunning) << ::testing::PrintToString(Boxes());
    ASSERT_TRUE(Drive([&] { return Frames() >= kFramesBeforeUnplug; })) << ::testing::PrintToString(Boxes());
    const int read = Frames();

    simulated->Controller()->Unplug();
    // The cycler's link polls the gone controller until its read time-out.
    clock.offThreadLookStepMs = 1;
    ASSERT_TRUE(Drive([&] { return instrument->RunPhase() == kPhaseReady && !instrument->IsWorkerAlive(); }));
    Drain();

    // The run is over, and the instrument tab says why.
    const std::vector<std::string> shown = Texts(panel->GetWidget());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Method Stopped\nError Communicating with Thermal Cycler"),
              shown.end())
        << ::testing::PrintToString(shown);
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    ASSERT_EQ(Documents().size(), 1u);
    EXPECT_EQ(Frames(), read);

    // On disk: the frames read before, whole, in a document that says its
    // run did not finish.
    ExpectFramesOnDisk(document, "PROG", read, read, 7);

    // The program closes without a question about a run, and, with the
    // controller back, opens the document as one with incomplete data.
    CloseProgram();
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    simulated->Controller()->Plug();
    clock.offThreadLookStepMs = 0;
    presenter.ScriptAnswer(orvex::IDYES);
    ASSERT_TRUE(StartProgram({document.string()}));
    EXPECT_EQ(Boxes(), std::vector<std::string>{kIncomplete});
    ASSERT_EQ(Documents().size(), 1u);
    EXPECT_EQ(Documents().front()->GetFileManager()->GetDataFrameCount(kRawDataType), read);
    CloseProgram();
}

} // namespace controller_unplug_test
