// Painting the thermal profile editor's graph: a full profile of 17 stages
// of 9 steps, drawn into an image as a repaint of the view would draw it.
#include "QZThermalEdit.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Times one repaint of the thermal profile editor's graph, drawn off screen. FullProfile() fills
// every stage and step, Populate() hands the profile to the editor, and each pass then paints the
// same graph into the same image through a CDC over a QPainter. App() must run before the editor
// is made, because Qt widgets need a QApplication.
QApplication& App()
{
    // QApplication keeps references to argc and argv, so both are static and live as long as it
    // does.
    static int argc = 1;
    static char name[] = "bench_presentation";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    return app;
}

TAGTPROTOCOL FullProfile()
{
    TAGTPROTOCOL p;
    p.stageCount = kMaxThermalStages;
    p.sampleVolume = 50;
    for (int s = 0; s < kMaxThermalStages; ++s) {
        TAGTCYCLE& c = p.stages[s];
        c.repetitions = 40;
        c.stepCount = kMaxThermalSteps;
        for (int i = 0; i < kMaxThermalSteps; ++i) {
            // Temperatures cycle through 500 to 950 so that neighbouring steps differ: s = 3, i =
            // 8 gives 11 % 10 = 1, hence 550.
            c.steps[i].temperature = static_cast<uint16_t>(500 + 50 * ((s + i) % 10));
            c.steps[i].holdTime = static_cast<uint16_t>(15 + i);
        }
    }
    return p;
}

void BM_PaintFullProfile(benchmark::State& state)
{
    App();
    CQZThermalEdit editor(nullptr, false, nullptr);
    editor.Create(nullptr);
    editor.GetWidget()->resize(800, 500);
    TAGTPROTOCOL p = FullProfile();
    editor.Populate(p, true);
    CQZThermalEditGraph* graph = editor.GetGraph();
    QImage image(17 * 9 * 80, 320, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        CDC dc(&painter);
        graph->OnDraw(&dc);
        benchmark::DoNotOptimize(graph->m_Hotspots.data());
    }
    state.SetItemsProcessed(state.iterations() * kMaxThermalStages * kMaxThermalSteps);
}
BENCHMARK(BM_PaintFullProfile)->Unit(benchmark::kMicrosecond);

} // namespace
