// endtoend_scaledrunchild PROGRAM SOCKET DOCUMENT MODE: the program
// installed as PROGRAM, on the real clock and its own event loop (SIGTERM
// and all), opens DOCUMENT, starts its run from the Instrument tab and
// reports on stdout what a user would watch, one line each:
//   frame N          the document holds frame N (from 0)
//   panel REP STEP   the status panel's Rep and Step fields changed
//   rss KB           the program's resident memory at the first frame and
//                    at the run's end
//   ended MS         the run has ended (MS since Stop was clicked, or -1)
// MODE "finish" lets the run end by itself and then leaves the program as
// File > Exit does; "stop@N" clicks Stop (and Yes) once frame N is held;
// "wait" only watches (the parent ends the program from outside). With
// ORVEX_SCALEDRUN_SHOT set, the Instrument tab as drawn at the fifth frame
// is saved there as a PNG.
#include "EndToEnd.h"

#include "AcqData.h"
#include "CSHDoc.h"
#include "Framework.h"
#include "InstrumentKTC.h"
#include "KTCStatusDialog.h"
#include "KVR2FileManager.h"
#include "MainFrm.h"
#include "Panel.h"
#include "PanelInstrument.h"
#include "QZTabPanel.h"
#include "RequestIds.h"
#include "SHProgramApp.h"
#include "SHView.h"
#include "Util.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

[[noreturn]] void Fail(int code, const std::string& why)
{
    std::fprintf(stderr, "scaledrunchild: %s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(code);
}

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

IPanel* ClickTab(CQZTabPanel& tabs, const std::string& label)
{
    for (int i = 0; i < tabs.GetTabBeam().GetCount(); ++i) {
        if (tabs.GetTabBeam().GetTabLabel(i) != label)
            continue;
        CRgn region;
        tabs.GetTabBeam().GetTabRgn(i, &region);
        long sx = 0, sy = 0;
        for (const POINT& p : region.Points())
            sx += p.x, sy += p.y;
        const long n = static_cast<long>(region.Points().size());
        if (n == 0)
            return nullptr;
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
    if (argc != 5)
        return 2;
    const std::string mode = argv[4];
    int stopAt = -1;
    if (mode.rfind("stop@", 0) == 0)
        stopAt = std::atoi(mode.c_str() + 5);
    else if (mode != "finish" && mode != "wait")
        return 2;
    QApplication qt(argc, argv);
    orvex::shell::InstallTerminationHandlers();
    orvex::RecordingPresenter presenter;
    presenter.onMessageBox = [](const orvex::RecordingPresenter::Call& call) {
        std::fprintf(stderr, "scaledrunchild: box \"%s\"\n", call.text.c_str());
    };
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
    IDC* idc = nullptr;
    doc->DoCommand(doc, SH_CMD_GETDC, 0, reinterpret_cast<intptr_t>(&idc));
    auto* instrument = static_cast<CInstrumentKTC*>(idc);
    auto* instrumentPanel = instrument ? dynamic_cast<CPanelInstrument*>(instrument->Panel()) : nullptr;
    CKTCStatusDialog* status = instrumentPanel ? instrumentPanel->StatusDialog() : nullptr;
    if (!status)
        Fail(7, "no status panel");
    QTest::mouseClick(start, Qt::LeftButton);
    if (instrument->RunPhase() != kPhaseRunning)
        Fail(8, "the run did not start");

    int reported = 0;
    std::string shown;
    bool stopClicked = false, ended = false;
    std::chrono::steady_clock::time_point stopAtTime;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // A close from outside (SIGTERM) takes the document and its panel.
        const auto docs = app.GetDocuments();
        if (ended || std::find(docs.begin(), docs.end(), doc) == docs.end()) {
            watch.stop();
            return;
        }
        const std::string now = status->GetDlgItemText(IDC_KTC_REP) + " " + status->GetDlgItemText(IDC_KTC_STEP);
        if (now != shown && now != " ") {
            shown = now;
            Say("panel " + now);
        }
        const int frames = doc->GetFileManager() ? doc->GetFileManager()->GetDataFrameCount(kRawDataType) : 0;
        for (; reported < frames; ++reported) {
            Say("frame " + std::to_string(reported));
            if (reported == 0)
                Say("rss " + std::to_string(ResidentKb()));
            if (reported == 4)
                if (const char* shot = std::getenv("ORVEX_SCALEDRUN_SHOT"))
                    panel->GetWidget()->grab().save(QString::fromUtf8(shot));
        }
        if (!stopClicked && stopAt >= 0 && reported > stopAt) {
            stopClicked = true;
            presenter.ScriptAnswer(orvex::IDYES);
            auto* stop = endtoend::FindByText<QAbstractButton>(panel->GetWidget(), "Stop");
            if (!stop || !stop->isEnabled())
                Fail(9, "no Stop button while the run goes");
            stopAtTime = std::chrono::steady_clock::now();
            QTest::mouseClick(stop, Qt::LeftButton);
        }
        if (instrument->RunPhase() == kPhaseReady && !instrument->IsWorkerAlive()) {
            ended = true;
            const auto ms = stopClicked ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - stopAtTime)
                                              .count()
                                        : -1;
            Say("rss " + std::to_string(ResidentKb()));
            Say("ended " + std::to_string(ms));
            if (mode != "wait")
                QTimer::singleShot(200, [&] { app.GetMainFrame()->HandleCloseEvent(); });
        }
    });
    watch.start();
    const int code = app.Run();
    watch.stop();
    return code;
}
