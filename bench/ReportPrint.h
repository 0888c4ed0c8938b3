// A results viewer's printed report into an A4 PDF at 300 dpi through the
// panel print protocol (begin, page set-up, page, end), as File > Print on
// the Report tab runs it, timed as a benchmark.
#pragma once

#include <benchmark/benchmark.h>

class IPanel;
class RptSettings;

namespace orvexbench {

// Text pages only: the graph pages are other panels' own prints.
void TextPagesOnly(RptSettings& settings);
// One print job into pdf; the pages printed (0 when nothing was written).
int PrintReport(IPanel& panel, const char* pdf);
// Runs print jobs into a PDF of the temporary folder named name; pages and
// PDF bytes as counters, wells per second as items.
void MeasureReport(benchmark::State& state, IPanel& panel, const char* name, int wells);

} // namespace orvexbench
