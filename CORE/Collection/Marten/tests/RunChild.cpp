// marten2_runchild DOCUMENT: runs a simulated real-time run into DOCUMENT
// (the settings come from the parent's roots) and prints each stored
// frame's number once the frame is committed. The tests kill it midway.
#include "RunBench.h"

#include "Presenter.h"
#include "RequestIds.h"
#include "TCWrapper.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    QApplication app(argc, argv);
    martentest::RunClock clock;
    orvex::ScopedClock scopedClock(clock);
    orvex::RecordingPresenter presenter;
    orvex::ScopedPresenter scopedPresenter(presenter);
    martentest::DocumentHost host(argv[1], kRunKindPCR);
    martentest::HeadlessPanel* panel = nullptr;
    SetInstrumentPanelFactory([&panel](CWnd*, CXDispatch* h, CInstrumentKTC* i, int runType) {
        panel = new martentest::HeadlessPanel(h, i, runType);
        panel->profile = martentest::ShortProfile(40, false);
        return panel;
    });
    int result = 1;
    {
        CInstrumentKTC instrument(&host, std::make_unique<TCWrapper>(nullptr, false));
        instrument.SetOnline(true);
        instrument.CreatePanel(nullptr, &host);
        int frames = 0;
        if (panel && instrument.ConnectThermalCycler().GetID() == 0) {
            panel->frameStored = [&frames] {
                std::printf("%d\n", frames++);
                std::fflush(stdout);
            };
            if (instrument.DoCommand(nullptr, DC_CMD_STARTRUN, 0, kStartRealTime).GetID() == 0)
                result = martentest::DriveRun(clock, instrument, *panel, 100000) ? 0 : 1;
            // A run that did not end leaves its worker asleep on a clock
            // nobody moves: leave without joining it.
            if (result != 0)
                std::_Exit(1);
        }
    }
    delete panel;
    return result;
}
