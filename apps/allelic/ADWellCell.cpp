// The well cells of the host's plate grid: the sample name, a coloured box
// per detector with its task's initial, and once analysed the allele value
// of each detector or the call of each marker.
#include "ADInternal.h"

#include "ADAnalysis.h"
#include "DC.h"
#include "KVR2FileManager.h"
#include "MarkerRecord.h"
#include "OnSelectWell.h"
#include "ProbeRecord.h"
#include "RequestIds.h"
#include "WellRecord.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <string>

using orvex::ap::CharacterBox;
using orvex::ap::ContrastText;
using orvex::ap::WellCell;

namespace {

// The numbers are what the shell writes for SH_CMD_GETPLATEGRIDMODE, so they must stay in step
// with the host. Setup draws the boxes alone, results adds a value or call to each line, and
// graphs puts the boxes side by side.
enum GridMode { kGridSetup = 1, kGridResults = 2, kGridGraphs = 3 };

// Takes an index that may lie outside the slots and answers an empty string for it. The range is
// tested before the array is read, so the order of the conditions matters. A task "NTC" gives "N".
std::string TaskInitial(const TAGWELL& record, int slot)
{
    return slot >= 0 && slot < TAGWELL::kSlots && !record.task[slot].empty() ? record.task[slot].substr(0, 1) : std::string();
}

} // namespace

// The data is the address of a WellCell that must outlive the call. Whether the cell is printed is
// read from its device context, not passed by the sender.
void CADInternal::OnDrawWell(intptr_t data)
{
    const auto& cell = *reinterpret_cast<const WellCell*>(data);
    if (!cell.dc)
        return;
    DrawCell(cell, cell.dc->IsPrinting());
}

// Leaves without touching the device context when the mode or the well gives nothing to draw. Past
// that point the text and background colours, and the font when printing, are put back before each
// return.
void CADInternal::DrawCell(const WellCell& cell, bool printing)
{
    CDC& dc = *cell.dc;
    int gridMode = 0;
    // The shell answers through the pointer. If it writes nothing the mode stays 0, which matches
    // no GridMode, and the test below ends the drawing.
    SendToShell(SH_CMD_GETPLATEGRIDMODE, 0, reinterpret_cast<intptr_t>(&gridMode));
    // Graph mode is drawn on the screen only, so a printed cell in mode 3 stays blank.
    if (gridMode != kGridSetup && gridMode != kGridResults && (printing || gridMode != kGridGraphs))
        return;
    TAGWELL record;
    // Wells count from 1. A non-zero answer means the record cannot be relied on, and the cell is
    // left as it was.
    if (cell.well < 1 || SendToShell(SH_CMD_GETWELL, cell.well, reinterpret_cast<intptr_t>(&record)).GetID() != 0)
        return;

    // Declared at function level because the font must live until oldFont is selected again at the
    // very end.
    CFont font;
    CFont* oldFont = nullptr;
    if (printing) {
        font.CreateFont(10, 400, "Arial");
        oldFont = dc.SelectObject(&font);
    }
    const COLORREF text = dc.GetTextColor();
    // SetBkColor hands back the previous colour, so setting 0 and then restoring it is how the
    // current background is read.
    const COLORREF background = dc.SetBkColor(0);
    dc.SetBkColor(background);
    dc.FillSolidRect(cell.rect, background);

    const auto colourOf = [this](const char* detector) {
        TAGPROBE probe;
        SendToShell(SH_CMD_GETDETECTORBYNAME, reinterpret_cast<intptr_t>(detector), reinterpret_cast<intptr_t>(&probe));
        return static_cast<COLORREF>(probe.color);
    };
    // Counts up to the first empty name, so a detector stored after a gap is not drawn.
    int slotCount = 0;
    while (slotCount < TAGWELL::kSlots && record.detectorName[slotCount][0])
        ++slotCount;

    // Geometry: x0..x1 the box column, H the line height, top the name line.
    int x0, y0, x1, H, W, right, top;
    COLORREF lineText = text, lineBackground = background;
    if (printing) {
        CBrush window;
        window.CreateSolidBrush(GetSysColor(COLOR_WINDOW));
        CPen white;
        white.CreatePen(PS_SOLID, 2, RGB(255, 255, 255));
        CPen* oldPen = dc.SelectObject(&white);
        CBrush* oldBrush = dc.SelectObject(&window);
        dc.Rectangle(cell.rect.left - 1, cell.rect.top - 1, cell.rect.right, cell.rect.bottom);
        // The old pen and brush go back in before the local ones are destroyed at the end of this
        // block.
        dc.SelectObject(oldPen);
        dc.SelectObject(oldBrush);
        lineText = GetSysColor(COLOR_WINDOWTEXT);
        lineBackground = GetSysColor(COLOR_WINDOW);
        const int cellHeight = cell.rect.bottom - cell.rect.top;
        // A fifth of the cell's height, less one, the cast cutting towards zero: a height of 52
        // gives -10.4, then -10, then 9. The name line and four lines below it then end 47 units
        // down.
        H = -1 - static_cast<int>(-0.2 * cellHeight);
        W = H;
        x0 = cell.rect.left;
        y0 = cell.rect.top;
        x1 = x0 + H;
        right = cell.rect.right;
        top = y0;
    } else {
        ONSELECTWELL selection;
        // Cleared before the request, so a host that writes nothing does not leave the test below
        // reading uninitialised memory.
        ClearWellSelection(selection, 96);
        SendToShell(SH_CMD_GETWELLSELECTION, 0, reinterpret_cast<intptr_t>(&selection));
        const CRect box(cell.rect.left + 1, cell.rect.top + 1, cell.rect.right - 1, cell.rect.bottom - 1);
        if (IsWellSelected(selection, cell.well)) {
            CPen pen;
            pen.CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
            CBrush fill;
            fill.CreateSolidBrush(GetSysColor(COLOR_SCROLLBAR));
            CPen* oldPen = dc.SelectObject(&pen);
            CBrush* oldBrush = dc.SelectObject(&fill);
            dc.Rectangle(box.left + 1, box.top + 1, box.right, box.bottom);
            dc.SelectObject(oldPen);
            dc.SelectObject(oldBrush);
            lineText = GetSysColor(COLOR_WINDOWTEXT);
            // The background of the text follows the fill, otherwise each text would stand in a
            // patch of the unselected colour.
            lineBackground = GetSysColor(COLOR_SCROLLBAR);
        }
        int cw = 0, ch = 0;
        CharacterBox(dc, cw, ch);
        W = cw + 7;
        H = ch;
        x0 = box.left + 1;
        y0 = box.top + 1;
        x1 = x0 + W;
        right = box.right;
        top = box.top;
        if (gridMode == kGridGraphs) {
            for (int s = 0; s < slotCount; ++s) {
                // With W 15 and box.left 1 the boxes start at 3, 20 and 37: a pitch of W + 2
                // leaves two pixels between them.
                const int left = box.left + 2 + (W + 2) * s;
                CRect b(left, box.top + 1, left + W, box.bottom);
                const COLORREF colour = colourOf(record.detectorName[s]);
                dc.FillSolidRect(b, colour);
                dc.SetTextColor(ContrastText(colour, false));
                dc.SetBkColor(colour);
                CRect t(b.left + 1, b.top - 1, b.right + 1, b.bottom - 2);
                dc.DrawText(TaskInitial(record, s), &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            }
            // This branch returns before the shared cross at the end of the method, so it draws
            // its own. No font needs restoring here, as the branch is not reached when printing.
            if (record.omitted) {
                dc.MoveTo(box.left, box.top);
                dc.LineTo(box.right, box.bottom);
                dc.MoveTo(box.right, box.top);
                dc.LineTo(box.left, box.bottom);
            }
            dc.SetTextColor(text);
            dc.SetBkColor(background);
            return;
        }
    }

    dc.SetTextColor(lineText);
    dc.SetBkColor(lineBackground);
    CRect nameRect(x0, y0, printing ? right - 5 : right, y0 + H + (printing ? 1 : 0));
    dc.DrawText(" " + std::string(ArrayText(record.sampleName)), &nameRect, DT_VCENTER | DT_SINGLELINE);

    // The top and bottom of line k under the name line.
    const auto lineTop = [&](int k) { return printing ? H * (k + 1) + y0 + 1 : (H + 1) * (k + 1) + top + 1; };
    // Printed lines are one unit taller than their pitch, so neighbours overlap by one. Screen
    // lines are one shorter than theirs and leave a gap: with H 13 and top 1 they start at 16 and
    // 30.
    const int lineHeight = printing ? H + 1 : H;
    // Leaves the box's colours set in the device context, which is why drawText sets both colours
    // again before it measures or draws.
    const auto drawBox = [&](const CRect& b, COLORREF colour, const std::string& initial) {
        dc.FillSolidRect(b, colour);
        dc.SetTextColor(ContrastText(colour, printing));
        dc.SetBkColor(colour);
        CRect t = printing ? b : CRect(b.left + 1, b.top, b.right + 1, b.bottom);
        dc.DrawText(initial, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    };
    const auto drawText = [&](int left, int t, const std::string& value) {
        dc.SetTextColor(printing ? lineText : text);
        dc.SetBkColor(lineBackground);
        CRect r(left, t, right, t + lineHeight);
        const std::string shown = " " + value;
        // A call cut at the cell's edge ("Undetermine") reads as a word it
        // is not: a text too long for the room is drawn smaller, whole.
        CFont smaller;
        CFont* before = nullptr;
        bool swapped = false;
        if (!value.empty() && dc.GetTextExtent(shown).cx > r.Width() && r.Width() > 0) {
            const QFont base = dc.GetPainter() ? dc.GetPainter()->font() : QFont();
            const std::string face = printing ? std::string("Arial") : base.family().toStdString();
            // Tries sizes downwards from one below the current height and stops at the first that
            // fits. A height of 10 tries 9, 8, 7 and 6; if even 6 is too wide, the text is drawn
            // at that size.
            for (int px = std::max(7, static_cast<int>(dc.GetTextHeight())) - 1; px >= 6; --px) {
                smaller.CreateFont(-px, 400, face);
                CFont* previous = dc.SelectObject(&smaller);
                // Only the first swap returns the caller's font. Later rounds get back the smaller
                // font itself, which must not be kept as the one to restore.
                if (!swapped)
                    before = previous;
                swapped = true;
                if (dc.GetTextExtent(shown).cx <= r.Width())
                    break;
            }
        }
        dc.DrawText(shown, &r, DT_VCENTER | DT_SINGLELINE);
        if (swapped)
            dc.SelectObject(before);
    };

    const CADAnalysis* analysis = GetAnalysis();
    const bool analysed = analysis && analysis->IsAnalyzed();
    // A well without frames keeps its boxes, but its values and calls are left blank.
    const bool read = FrameCount(cell.well) != 0;
    const int boxLeft = printing ? x0 + 2 : x0;

    // Setup mode takes this branch whatever the display mode. In results mode before an analysis
    // neither branch runs, and only the name line is drawn.
    if (gridMode == kGridSetup || (analysed && m_nDisplayMode == 0)) {
        CADWellResult result;
        // Results mode reaches this line only with analysed true, so the pointer is not null. In
        // setup mode the first condition keeps it from being used.
        const bool hasResult = gridMode == kGridResults && analysis->GetWellResult(cell.well, result);
        for (int s = 0; s < slotCount; ++s) {
            const int t = lineTop(s);
            const CRect b(boxLeft, t, x1, t + lineHeight);
            drawBox(b, colourOf(record.detectorName[s]), TaskInitial(record, s));
            if (gridMode == kGridSetup)
                continue;
            std::string value;
            TAGPROBE probe;
            probe.Clear();
            SendToShell(SH_CMD_GETDETECTORBYNAME, reinterpret_cast<intptr_t>(record.detectorName[s]),
                        reinterpret_cast<intptr_t>(&probe));
            float x = kADNoValue, y = kADNoValue;
            // Both values must be present: a marker with x 6.0 but no y shows neither number, on
            // either detector's line.
            if (read && hasResult && !probe.locus.empty() && result.GetMarkerValues(probe.locus.c_str(), x, y) &&
                x != kADNoValue && y != kADNoValue) {
                CString alleleX, alleleY;
                GetAlleleNames(probe.locus.c_str(), alleleX, alleleY);
                // The axis is chosen by detector name, not by slot. If allele X is "D2", the slot
                // holding D2 shows x even when it comes first.
                if (alleleX == record.detectorName[s])
                    value = FormatADValue(x);
                else if (alleleY == record.detectorName[s])
                    value = FormatADValue(y);
            }
            drawText(b.right + 1, t, value);
        }
    } else if (analysed && m_nDisplayMode == 1) {
        for (int k = 0; k < TAGWELL::kMarkerSlots && record.markerName[k][0]; ++k) {
            const int t = lineTop(k);
            TAGMARKER marker;
            SendToShell(SH_CMD_GETWELLMARKER, reinterpret_cast<intptr_t>(record.markerName[k]),
                        reinterpret_cast<intptr_t>(&marker));
            const int width = printing ? H : W;
            const CRect b1(x0, t, x0 + width, t + lineHeight);
            // Printed boxes touch, while on the screen one pixel separates the pair.
            const CRect b2(printing ? b1.right : b1.right + 1, t, (printing ? b1.right : b1.right + 1) + width,
                           t + lineHeight);
            drawBox(b1, colourOf(marker.detector1.c_str()), TaskInitial(record, k));
            drawBox(b2, colourOf(marker.detector2.c_str()), TaskInitial(record, k));
            std::string call;
            if (read) {
                CString alleleX, alleleY;
                GetAlleleNames(record.markerName[k], alleleX, alleleY);
                call = orvex::ad::CallText(record.markerCall[k], alleleX, alleleY, false);
            }
            drawText(b2.right + 1, t, call);
        }
    }

    if (!printing && record.omitted) {
        const CRect box(cell.rect.left + 1, cell.rect.top + 1, cell.rect.right - 1, cell.rect.bottom - 1);
        dc.MoveTo(box.left, box.top);
        dc.LineTo(box.right, box.bottom);
        dc.MoveTo(box.right, box.top);
        dc.LineTo(box.left, box.bottom);
    }
    dc.SetTextColor(text);
    dc.SetBkColor(background);
    if (oldFont)
        dc.SelectObject(oldFont);
}
