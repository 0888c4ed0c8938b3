// The well cells of the host's plate grid: the sample name, a coloured box
// per detector with its task's letter ("I+" for "IPC+"), and once analysed
// the slot's call or value.
#include "PMInternal.h"

#include "APCells.h"
#include "DC.h"
#include "KVR2FileManager.h"
#include "OnSelectWell.h"
#include "PMAnalysis.h"
#include "RequestIds.h"
#include "WellRecord.h"

#include <string>

using orvex::ap::WellCell;

namespace {

// The mode arrives in the cell prepared by BeginScreenCell or BeginPrintedCell. Screen drawing
// gives modes other than results and graphs one common layout: the name and the task boxes,
// without values.
enum GridMode { kGridNone = 0, kGridSetup = 1, kGridResults = 2, kGridGraphs = 3 };

// On screen the plus is kept so that IPC and IPC+ can be told apart; on paper both shrink to "I".
// An unset task gives an empty string.
std::string TaskLetter(const TAGWELL& record, int slot, bool printing)
{
    if (!printing && record.task[slot] == kTaskIPCPlus)
        return "I+";
    return record.task[slot].empty() ? std::string() : record.task[slot].substr(0, 1);
}

} // namespace

bool CPMInternal::HasRawData(int well) const
{
    return m_pFileManager && m_pFileManager->GetDataCntInWell(well, kRawDataType) != 0;
}

void CPMInternal::OnDrawWell(intptr_t data)
{
    // data must hold the address of a live WellCell: the cell itself is not tested for null, only
    // its dc.
    const auto& cell = *reinterpret_cast<const WellCell*>(data);
    if (!cell.dc)
        return;
    if (cell.dc->IsPrinting())
        PrintCell(cell);
    else
        DrawCell(cell);
}

// Display mode 1 gives the slot's call, other modes its value with three decimals, so 0.5 reads
// "0.500". The text stays empty until there is an analysis and the well has raw data.
std::string CPMInternal::ResultText(int well, const TAGWELL& record, int slot)
{
    CPMAnalysis* analysis = GetAnalysis();
    if (!analysis || !analysis->IsAnalyzed() || !HasRawData(well))
        return {};
    if (m_nDisplayMode == 1) {
        const char* call = PMCallText(record.markerCall[slot]);
        // FALSE keeps the check from showing a message, which matters because this runs while
        // cells are drawn. A bad plate setup blanks the calls but not the values of the other
        // mode.
        return call && analysis->CheckPlateSetup(FALSE) ? call : "";
    }
    CPMWellResult result;
    const CString name = record.detectorName[slot];
    double value = 0;
    // IsMeasured has to be asked as well: GetValue succeeds with 0 for a known detector that was
    // not read, and the cell would show "0.000".
    if (analysis->GetWellResult(well, result) && result.IsMeasured(name) && result.GetValue(name, value))
        return orvex::ap::FormatValue("%.3f", value);
    return {};
}

void CPMInternal::DrawCell(const WellCell& cell)
{
    if (!m_pShell)
        return;
    TAGWELL record;
    orvex::ap::ScreenCell c;
    if (!BeginScreenCell(cell, record, c))
        return;
    CDC& dc = *cell.dc;
    const int gridMode = c.gridMode;
    const CRect& box = c.box;
    const int W = c.W, H = c.H;
    // Before the first analysis the results grid shows the sample names only.
    const bool analysed = GetAnalysis() && GetAnalysis()->IsAnalyzed();
    int slotCount = 0;
    // Slots are taken in order up to the first without a detector, so a detector behind an empty
    // slot 0 is not drawn.
    while (slotCount < 2 && record.HasDetector(slotCount) && (gridMode != kGridResults || analysed))
        ++slotCount;
    const auto taskBox = [&](int slot, const CRect& b) {
        orvex::ap::DrawTaskBox(dc, b, b, DetectorColour(record.detectorName[slot]), TaskLetter(record, slot, false),
                               false);
    };

    if (gridMode == kGridGraphs) {
        for (int s = 0; s < slotCount; ++s) {
            const int left = box.left + 2 + s * (W + 2);
            taskBox(s, CRect(left, box.top, left + W, box.bottom));
        }
    } else {
        COLORREF lineText = c.text, lineBackground = c.background;
        if (c.selected) {
            orvex::ap::DrawSelectedFrame(dc, box);
            lineText = GetSysColor(COLOR_WINDOWTEXT);
            lineBackground = GetSysColor(COLOR_SCROLLBAR);
        }
        const int x0 = box.left + 1, y0 = box.top + 1;
        dc.SetTextColor(lineText);
        dc.SetBkColor(lineBackground);
        CRect nameRect(x0, y0, box.right, y0 + H);
        dc.DrawText(" " + std::string(record.sampleName), &nameRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        for (int s = 0; s < slotCount; ++s) {
            // With H = 12 the name fills pixels 1 to 12 below the top and the boxes start at 14
            // and 27, which leaves one pixel between the lines.
            const int t = box.top + 1 + (H + 1) * (s + 1);
            taskBox(s, CRect(x0, t, x0 + W, t + H));
            if (gridMode != kGridResults)
                continue;
            // Set again for each value, so the text does not depend on the colours DrawTaskBox
            // leaves in the DC.
            dc.SetTextColor(lineText);
            dc.SetBkColor(lineBackground);
            CRect valueRect(x0 + W + 1, t, box.right, t + H);
            dc.DrawText(" " + ResultText(cell.well, record, s), &valueRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        }
    }
    orvex::ap::EndScreenCell(dc, c, record.omitted);
}

void CPMInternal::PrintCell(const WellCell& cell)
{
    if (!m_pShell)
        return;
    CDC& dc = *cell.dc;
    TAGWELL record;
    orvex::ap::PrintedCell c;
    if (!BeginPrintedCell(cell, 12, record, c))
        return;
    // A fifth of the height less one: a cell 100 high gives 19, so the name starts at 0 and the
    // first boxes at 20, 39 and 58.
    const int rowHeight = static_cast<int>((cell.rect.bottom - cell.rect.top) * 0.2) - 1;
    const int x0 = cell.rect.left;
    CRect nameRect(x0, cell.rect.top, cell.rect.right, cell.rect.top + rowHeight);
    dc.DrawText(" " + std::string(record.sampleName), &nameRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    const bool analysed = GetAnalysis() && GetAnalysis()->IsAnalyzed();
    for (int s = 0; s < TAGWELL::kSlots && record.HasDetector(s) && (c.gridMode != kGridResults || analysed); ++s) {
        const int t = cell.rect.top + (s + 1) * rowHeight + 1;
        const CRect b(x0 + 2, t, x0 + rowHeight, t + rowHeight);
        orvex::ap::DrawTaskBox(dc, b, b, DetectorColour(record.detectorName[s]), TaskLetter(record, s, true), true);
        std::string value;
        // The setup grid prints a value for each slot drawn. The other modes look up a call or
        // value for slots 0 and 1 only and leave later slots blank.
        if (c.gridMode == kGridSetup)
            value = orvex::ap::SetupValue(record, s);
        else if (s < 2)
            value = ResultText(cell.well, record, s);
        dc.SetTextColor(c.windowText);
        dc.SetBkColor(c.windowColour);
        CRect valueRect(x0 + rowHeight, t, cell.rect.right, t + rowHeight);
        dc.DrawText(" " + value, &valueRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
    // Drawn after the texts so that the cross lies over them.
    if (record.omitted)
        orvex::ap::DrawOmittedCross(dc, CRect(cell.rect));
    orvex::ap::EndPrintedCell(dc, c);
}
