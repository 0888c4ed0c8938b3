// The instrument panel freed under a running plate (its document window
// closed): the worker goes on polling and posting, and what it posts to the
// panel is dropped instead of reaching the freed panel.
#include "RunBench.h"

#include "Framework.h"
#include "KTCStatusDialog.h"
#include "PanelInstrument.h"
#include "Presenter.h"
#include "RequestIds.h"
#include "TCWrapper.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace runclose_test {

using namespace martentest;

class PanelGoneTest : public orvex::testing::TempRootTest, public ::testing::WithParamInterface<bool> {
public:
    void SetUp() override
    {
        ASSERT_TRUE(martentest::UseSimulationMode(MARTEN2_SIMULATION_DIR));
        previous = SetInstrumentPanelFactory({});
        InstallInstrumentPanel();
        mainWindow.CreateFrame("K4Q KVR", false);
        orvex::fw::SetMainWnd(&mainWindow);
        parent.Create(&mainWindow, CRect(0, 0, 1000, 520), 0, true);
        host = std::make_unique<DocumentHost>((Base() / "run.kvr").string(), kRunKindPCR);
        host->On(SH_CMD_GETTHERMALPROTOCOL, [](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            *reinterpret_cast<TAGTPROTOCOL*>(data) = ShortProfile(5, false);
            return CXErr(0);
        });
        instrument = std::make_unique<CInstrumentKTC>(host.get(), std::make_unique<TCWrapper>(nullptr, false));
        instrument->SetOnline(true);
        panel = dynamic_cast<CPanelInstrument*>(instrument->CreatePanel(&parent, host.get()));
        ASSERT_NE(panel, nullptr);
        ASSERT_EQ(instrument->Panel(), static_cast<IInstrumentPanel*>(panel));
    }
    void TearDown() override
    {
        // The run is left as the program leaves it when the document goes:
        // stopped, the instrument detached, then disposed of.
        clock.Release();
        if (instrument) {
            instrument->Stop(0);
            instrument->Detach();
        }
        instrument.reset();
        orvex::fw::ProcessPosted();
        SetInstrumentPanelFactory(previous);
        orvex::fw::SetMainWnd(nullptr);
    }
    // A click on the panel's Start, and the run until a frame is stored and
    // the panel shows the cycler's status.
    void StartRun()
    {
        auto* start = qobject_cast<QAbstractButton*>(
            panel->StatusDialog()->GetDlgItem(IDC_KTC_START)->GetWidget());
        ASSERT_NE(start, nullptr);
        QTest::mouseClick(start, Qt::LeftButton);
        ASSERT_EQ(instrument->RunPhase(), kPhaseRunning);
        ASSERT_TRUE(DriveRun(clock, *instrument, [&] {
            return host->CountOf(SH_CMD_SETDATAFLAG2) >= 1 &&
                   !panel->StatusDialog()->GetDlgItemText(IDC_KTC_STAGE).empty();
        }, 2000));
    }

    orvex::testing::StrictPresenter presenter;
    RunClock clock;
    orvex::ScopedClock scopedClock{clock};
    CFrameWnd mainWindow;
    CWnd parent;
    std::unique_ptr<DocumentHost> host;
    std::unique_ptr<CInstrumentKTC> instrument;
    CPanelInstrument* panel = nullptr;
    InstrumentPanelFactory previous;
};

// However the panel's window goes (destroyed itself, or with the window it
// lies in, as a closed document window takes it), the instrument no longer
// holds it and the worker's later posts find nothing to draw on.
TEST_P(PanelGoneTest, APanelFreedMidRunTakesTheInstrumentsPostsWithIt)
{
    StartRun();
    QPointer<QWidget> widget = panel->GetWidget();
    if (GetParam())
        delete parent.GetWidget(); // the Qt parent takes its children with it
    else
        panel->DestroyWindow();
    panel = nullptr;
    ASSERT_FALSE(widget);
    EXPECT_EQ(instrument->Panel(), nullptr);
    // The worker goes on polling and posting its status.
    const long entries = clock.Entries();
    EXPECT_TRUE(DriveRun(clock, *instrument, [&] { return clock.Entries() >= entries + 10; }, 100));
    orvex::fw::ProcessPosted();
    EXPECT_EQ(instrument->Panel(), nullptr);
    // Nothing starts a run without a panel.
    EXPECT_FALSE(instrument->CanMenuStart());
}

INSTANTIATE_TEST_SUITE_P(Ways, PanelGoneTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? std::string("WithItsParent") : std::string("ItsOwnWindow");
});

} // namespace runclose_test
