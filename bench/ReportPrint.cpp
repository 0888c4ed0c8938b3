/*
 * Prints a panel into a PDF by mapping its print calls onto the begin and page callbacks of
 * PrintToPdf, and times that as a benchmark.
 */
#include "ReportPrint.h"

#include "DC.h"
#include "Panel.h"
#include "RptSettings.h"

#include <filesystem>
#include <string>

namespace orvexbench {

void TextPagesOnly(RptSettings& settings)
{
    for (BOOL& graph : settings.m_bGraphSelected)
        graph = FALSE;
}

int PrintReport(IPanel& panel, const char* pdf)
{
    int pages = 0;
    const orvex::fw::PrintFn begin = [&](CDC& dc, CPrintInfo& info) {
        panel.OnPreparePrinting(&info);
        panel.OnBeginPrinting(&dc, &info);
    };
    const orvex::fw::PrintFn page = [&](CDC& dc, CPrintInfo& info) {
        panel.OnPreparePrintDC(&dc, &info);
        panel.OnPrint(&dc, &info);
        ++pages;
        // Ending belongs to the last page because OnEndPrinting needs the DC, which is at hand
        // only inside a callback.
        if (info.m_nCurPage == info.GetMaxPage())
            panel.OnEndPrinting(&dc, &info);
    };
    return orvex::fw::PrintToPdf(pdf, page, QPageSize::A4, 300, begin) ? pages : 0;
}

void MeasureReport(benchmark::State& state, IPanel& panel, const char* name, int wells)
{
    const std::string pdf = (std::filesystem::temp_directory_path() / name).string();
    int pages = 0;
    for (auto _ : state)
        pages = PrintReport(panel, pdf.c_str());
    // The count is that of the last job; a failed print gives 0 and marks the benchmark as failed.
    if (pages == 0)
        state.SkipWithError("nothing printed");
    // With an error code, a PDF that was never written does not throw here or at the removal.
    std::error_code error;
    state.counters["pages"] = pages;
    state.counters["pdf_bytes"] = static_cast<double>(std::filesystem::file_size(pdf, error));
    state.SetItemsProcessed(state.iterations() * wells);
    std::filesystem::remove(pdf, error);
}

} // namespace orvexbench
