// The well cells of the host's plate grid: the sample name, a coloured box
// per detector with its task's initial, and per detector the value the
// display mode asks for.
#include "QUInternal.h"

#include "APCells.h"

#include "AnalysisSettings.h"
#include "DC.h"
#include "KVR2FileManager.h"
#include "KXResults.h"
#include "OnSelectWell.h"
#include "QUAnalysis.h"
#include "RequestIds.h"
#include "WellRecord.h"

#include <cmath>
#include <cstdio>
#include <string>

using orvex::ap::DrawTaskBox;
using orvex::ap::EndScreenCell;
using orvex::qu::WellCell;

namespace {

// These numbers are compared with the gridMode that BeginScreenCell and BeginPrintedCell deliver,
// so they must stay in step with what those two fill in.
enum GridMode { kGridNone = 0, kGridSetup = 1, kGridResults = 2, kGridGraphs = 3 };

std::string Format(const char* format, double value) { return orvex::ap::FormatValue(format, value); }

// A task of "Standard" gives "S"; a slot without a task gives an empty string, so its box has a
// colour but no letter.
std::string TaskInitial(const TAGWELL& record, int slot)
{
    return record.task[slot].empty() ? std::string() : record.task[slot].substr(0, 1);
}

} // namespace

// data is the address of a WellCell and is dereferenced before anything is tested, so it must not
// be 0. A cell without a device context draws nothing.
void CQUInternal::OnDrawWell(intptr_t data)
{
    const auto& cell = *reinterpret_cast<const WellCell*>(data);
    if (!cell.dc)
        return;
    if (cell.dc->IsPrinting())
        PrintCell(cell);
    else
        DrawCell(cell);
}

// The text follows the display mode: 0 quantity, 1 reporter value at one cycle, 2 Ct. Empty means
// that there is nothing to show for the slot, "Undet." that a value was looked for and none found.
// The plate must have been analysed, whatever the mode.
std::string CQUInternal::ResultText(int well, const TAGWELL& record, int slot, bool data, bool printing)
{
    const CQUAnalysis* analysis = GetAnalysis();
    if (!analysis || !analysis->IsAnalyzed())
        return {};
    const CString name(ArrayText(record.detectorName[slot]));
    switch (m_nDisplayMode) {
        case 0: {
            // A standard shows its entered quantity and does not depend on data. A task that is
            // neither standard nor unknown, such as NTC, stays blank.
            if (record.IsTaskStandard(slot))
                return record.quantity[slot] > 0 ? Format("%.2e", record.quantity[slot]) : std::string();
            if (!record.IsTaskUnknown(slot) || !data)
                return {};
            const float q = GetAnalysis()->GetQuantity(well, record, name.c_str());
            return q > 0 ? Format("%.2e", q) : "Undet.";
        }
        case 1: {
            IKXClippedMatrix* matrix = nullptr;
            if (!data || !m_pFileManager || !m_pFileManager->GetReporterAt(matrix, well, true) || !matrix)
                return {};
            const float* values = matrix->GetClippedValuesByProbeName(name.c_str());
            if (!values)
                return {};
            int cycles = matrix->GetCycleCount();
            // On paper the value is that of the matrix's last cycle. On screen the shell writes
            // the document's cycle count through the pointer; it is preset to 0, so a shell that
            // leaves it alone gives index -1 and a blank.
            if (!printing) {
                cycles = 0;
                SendToShell(SH_CMD_GETCYCLECOUNT, 0, reinterpret_cast<intptr_t>(&cycles));
            }
            // During a run the document's count can run ahead of the
            // matrix: an index outside it has no value.
            const int index = cycles - 1;
            if (index < 0 || index >= matrix->GetCycleCount())
                return {};
            return Format("%.2f", values[index]);
        }
        case 2: {
            if (!data)
                return {};
            const char* key = name.c_str();
            CAnalysisSettings* results = nullptr;
            // The shell gets the address of the key pointer and writes the results pointer back
            // through the other argument. name must live until the call returns, and results
            // starts null so that no answer can be told from an answer.
            SendToShell(SH_CMD_LOOKUPRESULTS, reinterpret_cast<intptr_t>(&key), reinterpret_cast<intptr_t>(&results));
            if (!results)
                return {};
            // Wells count from 1 here and GetCt counts from 0: well 1 reads entry 0.
            const float ct = results->GetCt(well - 1);
            // A NaN already fails ct > 0, but infinity passes it, hence the isfinite test.
            return ct > 0 && std::isfinite(ct) ? Format("%.2f", ct) : "Undet.";
        }
        default:
            return {};
    }
}

void CQUInternal::DrawCell(const WellCell& cell)
{
    TAGWELL record;
    orvex::ap::ScreenCell c;
    if (!BeginScreenCell(cell, record, c))
        return;
    CDC& dc = *cell.dc;
    const int gridMode = c.gridMode;
    const CRect& box = c.box;
    const int W = c.W, H = c.H;
    // Only the slotCount up to the first without a detector.
    int slotCount = 0;
    // A gap ends the list: with detectors in slots 0 and 2 the count is 1 and slot 2 is not drawn.
    while (slotCount < TAGWELL::kSlots && record.detectorName[slotCount][0])
        ++slotCount;
    const bool data = gridMode == kGridResults && HasFrames(cell.well);

    if (gridMode == kGridGraphs) {
        if (c.selected)
            orvex::ap::DrawSelectedFrame(dc, box);
        for (int s = 0; s < slotCount; ++s) {
            // The boxes stand side by side, W + 2 apart: with W = 10 they begin 2, 14 and 26 to
            // the right of the cell's left edge. This mode writes no text.
            const int left = static_cast<int>(box.left + 2 + (W + 2) * s);
            const CRect b(left, box.top + 1, left + W, box.bottom);
            DrawTaskBox(dc, b, CRect(b.left + 1, b.top - 1, b.right + 1, b.bottom - 2),
                        DetectorColour(record.detectorName[s]), TaskInitial(record, s), false);
        }
    } else {
        const int x0 = box.left + 1, y0 = box.top + 1, x1 = x0 + W, y1 = y0 + H;
        COLORREF lineText = c.text, lineBackground = c.background;
        if (c.selected) {
            orvex::ap::DrawSelectedFrame(dc, box);
            lineText = GetSysColor(COLOR_WINDOWTEXT);
            lineBackground = GetSysColor(COLOR_SCROLLBAR);
        }
        dc.SetTextColor(lineText);
        dc.SetBkColor(lineBackground);
        CRect nameRect(x0, y0, box.right, y1);
        dc.DrawText(" " + std::string(ArrayText(record.sampleName)), &nameRect, DT_VCENTER | DT_SINGLELINE);
        for (int s = 0; s < slotCount; ++s) {
            // Row 0 is the sample name, so slot s takes row s + 1. With H = 12 the name begins 1
            // below the top, slot 0 at 14 and slot 1 at 27.
            const int t = (H + 1) * (s + 1) + box.top + 1, b = t + H;
            DrawTaskBox(dc, CRect(x0, t, x1, b), CRect(x0 + 1, t, x1 + 1, b), DetectorColour(record.detectorName[s]),
                        TaskInitial(record, s), false);

            const std::string value = gridMode == kGridSetup ? orvex::ap::SetupValue(record, s)
                                                             : ResultText(cell.well, record, s, data, false);
            // The colours are set again after each task box, which is drawn on the same device
            // context. The background follows the selection while the text keeps the cell's own
            // colour.
            dc.SetTextColor(c.text);
            dc.SetBkColor(lineBackground);
            CRect valueRect(x1 + 1, t, box.right, b);
            dc.DrawText(" " + value, &valueRect, DT_VCENTER | DT_SINGLELINE);
        }
    }
    EndScreenCell(dc, c, record.omitted);
}

void CQUInternal::PrintCell(const WellCell& cell)
{
    CDC& dc = *cell.dc;
    TAGWELL record;
    orvex::ap::PrintedCell c;
    if (!BeginPrintedCell(cell, 10, record, c))
        return;
    const bool data = c.gridMode == kGridResults && HasFrames(cell.well);
    const int cellHeight = cell.rect.bottom - cell.rect.top;
    // The cast cuts toward zero, so H is a fifth of the cell height, rounded down, less 1: a
    // height of 64 gives 12.8, then 12, then 11.
    const int H = -1 - static_cast<int>(-0.2 * cellHeight);
    const int x0 = cell.rect.left, y0 = cell.rect.top, x1 = x0 + H, y1 = y0 + H;
    CRect nameRect(x0, y0, cell.rect.right - 5, y1 + 1);
    dc.DrawText(" " + std::string(ArrayText(record.sampleName)), &nameRect, DT_VCENTER | DT_SINGLELINE);
    for (int s = 0; s < TAGWELL::kSlots && record.detectorName[s][0]; ++s) {
        // With H = 11 slot 0 runs from y0 + 12 to y0 + 24 and slot 1 starts at y0 + 23, so
        // neighbouring rows overlap by one unit.
        const int t = static_cast<int>(H * (s + 1) + y0) + 1, b = t + H + 1;
        const CRect detectorBox(x0 + 2, t, x1, b);
        DrawTaskBox(dc, detectorBox, detectorBox, DetectorColour(record.detectorName[s]), TaskInitial(record, s), true);
        const std::string value = c.gridMode == kGridSetup ? orvex::ap::SetupValue(record, s)
                                                           : ResultText(cell.well, record, s, data, true);
        dc.SetTextColor(c.windowText);
        dc.SetBkColor(c.windowColour);
        CRect valueRect(x1, t, cell.rect.right, b);
        dc.DrawText(" " + value, &valueRect, DT_VCENTER | DT_SINGLELINE);
    }
    // Reached only after BeginPrintedCell has succeeded; the early return above skips both the
    // drawing and this call.
    orvex::ap::EndPrintedCell(dc, c);
}
