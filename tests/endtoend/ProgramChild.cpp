// endtoend_programchild PROGRAM SOCKET DOCUMENT: the program installed as
// PROGRAM (its plug-ins beside it), on the data and settings roots of the
// environment and a manual clock, opens DOCUMENT from its command line,
// starts the run from the Instrument tab as a user does, and prints the
// number of each frame once the document holds it. The killed-run scenario
// kills it midway; a run that ends on its own leaves the program as File >
// Exit does.
#include "EndToEnd.h"

#include "AcqData.h"
#include "CSHDoc.h"
#include "Framework.h"
#include "InstrumentKTC.h"
#include "KVR2FileManager.h"
#include "MainFrm.h"
#include "Panel.h"
#include "QZTabPanel.h"
#include "RequestIds.h"
#include "SHProgramApp.h"
#include "SHView.h"
#include "Util.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(int code, const std::string& why)
{
    std::fprintf(stderr, "programchild: %s\n", why.c_str());
    std::fflush(stderr);
    // Whatever runs is left as it is: the parent reads what reached the disk.
    std::_Exit(code);
}

// The tab with this label chosen by a click inside its label.
IPanel* ClickTab(CQZTabPanel& tabs, const std::string& label)
{
    for (int i = 0; i < tabs.GetTabBeam().GetCount(); ++i) {
        if (tabs.GetTabBeam().GetTabLabel(i) != label)
            continue;
        CRgn region;
        tabs.GetTabBeam().GetTabRgn(i, &region);
        if (region.Points().empty())
            return nullptr;
        long sx = 0, sy = 0;
        for (const POINT& p : region.Points())
            sx += p.x, sy += p.y;
        const long n = static_cast<long>(region.Points().size());
        QTest::mouseClick(tabs.GetTabBeam().GetWidget(), Qt::LeftButton, {},
                          QPoint(static_cast<int>(sx / n), static_cast<int>(sy / n)));
        endtoend::Drain();
        return tabs.GetCurrentTab() == i ? tabs.GetTabPanel(i) : nullptr;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    QApplication qt(argc, argv);
    martentest::RunClock clock;
    orvex::ScopedClock useClock(clock);
    orvex::RecordingPresenter presenter;
    presenter.onUnexpected = [](const std::string& what) { Fail(3, "unexpected " + what); };
    orvex::ScopedPresenter usePresenter(presenter);
    orvex::util::SetProgramPathForTesting(argv[1]);

    CSHProgramApp app(std::vector<std::string>{argv[3]});
    app.m_bRegisterAutomation = false;
    app.m_instancePath = argv[2];
    if (!app.InitInstance())
        Fail(4, "the program did not start");
    endtoend::Drain();
    app.CloseSplash();
    if (app.GetDocuments().size() != 1)
        Fail(5, "the document did not open");
    CSHDoc* doc = app.GetDocuments().front();
    auto* view = dynamic_cast<CSHView*>(doc->GetFirstView());
    auto* tabs = view ? dynamic_cast<CQZTabPanel*>(view->GetMainPanel()) : nullptr;
    IPanel* panel = tabs ? ClickTab(*tabs, "Instrument") : nullptr;
    auto* start = panel ? endtoend::FindByText<QAbstractButton>(panel->GetWidget(), "Start") : nullptr;
    if (!start || !start->isEnabled())
        Fail(6, "no Start button on the Instrument tab");
    QTest::mouseClick(start, Qt::LeftButton);
    endtoend::Drain();

    IDC* idc = nullptr;
    doc->DoCommand(doc, SH_CMD_GETDC, 0, reinterpret_cast<intptr_t>(&idc));
    auto* instrument = static_cast<CInstrumentKTC*>(idc);
    if (!instrument || instrument->RunPhase() != kPhaseRunning)
        Fail(7, "the run did not start");

    // A frame is reported once its reading has been processed whole, which
    // is when the instrument has committed it to the file.
    int reported = 0;
    const auto ended = [&] {
        const int frames = doc->GetFileManager() ? doc->GetFileManager()->GetDataFrameCount(kRawDataType) : 0;
        for (; reported < frames; ++reported) {
            std::printf("%d\n", reported);
            std::fflush(stdout);
        }
        return instrument->RunPhase() == kPhaseReady && !instrument->IsWorkerAlive();
    };
    if (!martentest::DriveRun(clock, *instrument, ended, 1000000))
        Fail(8, "the run did not end");
    endtoend::Drain();
    app.GetMainFrame()->HandleCloseEvent();
    app.ExitInstance();
    return 0;
}
