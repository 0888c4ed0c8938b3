// marten2_platereadchild DOCUMENT: the pre-read of a plate read into
// DOCUMENT on the "Simulation Mode" replay, with the settings of the
// parent's roots. It prints 0 on a line once the pre-read's frame is
// committed and then stops itself, every thread at once, before it handles
// anything posted after the commit (the run's end and its save): the tests
// kill it there, however long the kill takes to come.
// Anything else it prints goes to standard error.
#include "RunBench.h"

#include "Presenter.h"
#include "RequestIds.h"
#include "TCWrapper.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    FILE* reports = ::fdopen(::dup(1), "w");
    if (!reports || ::dup2(2, 1) < 0)
        return 2;

    QApplication app(argc, argv);
    martentest::RunClock clock;
    orvex::ScopedClock scopedClock(clock);
    orvex::RecordingPresenter presenter;
    orvex::ScopedPresenter scopedPresenter(presenter);
    martentest::DocumentHost host(argv[1], kRunKindPlateRead);
    martentest::HeadlessPanel* panel = nullptr;
    SetInstrumentPanelFactory([&panel](CWnd*, CXDispatch* h, CInstrumentKTC* i, int runType) {
        panel = new martentest::HeadlessPanel(h, i, runType);
        panel->profile = martentest::ShortProfile(1, false);
        return panel;
    });
    int result = 1;
    {
        CInstrumentKTC instrument(&host, std::make_unique<TCWrapper>(nullptr, false));
        instrument.SetOnline(true);
        instrument.CreatePanel(nullptr, &host);
        bool reported = false;
        if (panel && instrument.ConnectThermalCycler().GetID() == 0) {
            panel->frameStored = [&] {
                if (!reported) {
                    std::fprintf(reports, "0\n");
                    std::fflush(reports);
                    ::raise(SIGSTOP);
                }
                reported = true;
            };
            if (instrument.DoCommand(nullptr, DC_CMD_STARTRUN, 0, kStartPreRead).GetID() == 0)
                result = martentest::DriveRun(clock, instrument, *panel, 4000) ? 0 : 1;
            if (result != 0)
                std::_Exit(1);
            martentest::WaitForWorker(instrument);
        }
    }
    delete panel;
    return result;
}
