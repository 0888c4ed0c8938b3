// The inspector's rows: filled from the selected wells, each cell the merge
// of their values, and cell edits written back to every selected well.
#include "CSHWellInspector.h"

#include "CSHSetupDoc.h"
#include "CLocale.h"
#include "RequestIds.h"

#include <QApplication>
#include <QTableView>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// Tasks are compared without regard to case, so "STANDARD" counts as well. FillQuantityCell uses
// this to pick the slots whose quantity is shown.
bool IsStandard(std::string_view task) { return AnsiEqualNoCase(task, "Standard"); }

// A typed quantity in the C locale; what is no number reads as 0, which no
// slot takes.
float ReadQuantity(const std::string& text)
{
    // The scope makes strtod read '.' as the decimal point whatever the user's locale, matching
    // how FillQuantityCell writes it. strtod stops at the first character that fits no number:
    // "2.5x" gives 2.5 and "(mixed)" gives 0.
    CLocaleScope c;
    return static_cast<float>(std::strtod(text.c_str(), nullptr));
}

// Empty slots are passed over before the names are compared, so an empty name gives -1 rather than
// the first free slot.
int SlotOf(const TAGWELL& well, std::string_view name)
{
    for (int s = 0; s < TAGWELL::kSlots; ++s)
        if (well.detectorName[s][0] != 0 && AnsiEqualNoCase(ArrayText(well.detectorName[s]), name))
            return s;
    return -1;
}

// Adding fills the first free slot and RemoveSlot closes gaps, so the result is also the number of
// detectors in the well; ApplyUseToWells counts on that for its limit check. A full well gives
// kSlots, which is no valid index.
int FirstEmptySlot(const TAGWELL& well)
{
    for (int s = 0; s < TAGWELL::kSlots; ++s)
        if (well.detectorName[s][0] == 0)
            return s;
    return TAGWELL::kSlots;
}

// Removes the detector of slot j: the later slots move down one.
void RemoveSlot(TAGWELL& well, int j)
{
    // With A, B, C in slots 0 to 2, removing slot 0 leaves B, C and then empty slots. Name, task,
    // quantity, use and status must move together, or a detector would take over its neighbour's
    // values. The caller passes a valid slot; -1 from SlotOf must be caught before.
    for (int k = j; k < TAGWELL::kSlots - 1; ++k) {
        CopyBounded(well.detectorName[k], ArrayText(well.detectorName[k + 1]));
        well.task[k] = well.task[k + 1];
        // SetQuantity can refuse a value. The slot then gets -999.9, as the emptied last slot
        // does, instead of keeping the quantity of the detector that was there.
        if (!well.SetQuantity(k, well.quantity[k + 1]))
            well.quantity[k] = -999.9f;
        well.detectorUse[k] = well.detectorUse[k + 1];
        well.ctStatus[k] = well.ctStatus[k + 1];
    }
    // The last slot has only been copied down, not moved, so in a full well its detector would
    // stand there twice if it were not emptied.
    const int last = TAGWELL::kSlots - 1;
    well.detectorName[last][0] = 0;
    std::fill(std::begin(well.detectorName[last]), std::end(well.detectorName[last]), '\0');
    well.task[last] = " ";
    well.quantity[last] = -999.9f;
    well.detectorUse[last] = 0;
    well.ctStatus[last] = 0;
}

} // namespace

// ---- the wells -----------------------------------------------------------------

int CSHWellInspector::WellCount() const
{
    // 96 stands when there is no host or the host leaves the count alone. The clamp keeps a
    // negative answer from becoming a huge vector size in SelectedWells.
    int count = 96;
    if (host)
        host->DoCommand(host, SH_CMD_GETWELLCOUNT, 0, reinterpret_cast<intptr_t>(&count));
    return std::clamp(count, 0, 1536);
}

std::vector<int> CSHWellInspector::WellsOf(const ONSELECTWELL& selection) const
{
    std::vector<int> wells;
    const int count = WellCount();
    // Wells are numbered from 1 here, and the same number goes to ReadWell and WriteWell.
    for (int n = 1; n <= count; ++n)
        if (IsWellSelected(selection, n))
            wells.push_back(n);
    return wells;
}

// With all set the selection is ignored and every number from 1 to WellCount() is listed. Without
// a host the list is empty, so loops over it never reach ReadWell or WriteWell, which use the host
// unchecked.
std::vector<int> CSHWellInspector::SelectedWells(bool all) const
{
    if (!host)
        return {};
    if (all) {
        std::vector<int> wells(static_cast<size_t>(WellCount()));
        for (size_t i = 0; i < wells.size(); ++i)
            wells[i] = static_cast<int>(i) + 1;
        return wells;
    }
    ONSELECTWELL selection;
    host->GetWellSelection(selection);
    return WellsOf(selection);
}

// The caller gets its own copy: changes to it reach the plate only through WriteWell. The host
// must be set.
TAGWELL CSHWellInspector::ReadWell(int n) const
{
    TAGWELL well;
    host->DoCommand(host, SH_CMD_GETWELL, n, reinterpret_cast<intptr_t>(&well));
    return well;
}

void CSHWellInspector::WriteWell(int n, TAGWELL& well) const
{
    host->DoCommand(host, SH_CMD_SETWELL, n, reinterpret_cast<intptr_t>(&well));
}

// Writing to a read-only column needs the grid's read-only lock lifted first; the fill and apply
// methods do that around their calls and put the old state back.
void CSHWellInspector::SetCell(ROWCOL row, ROWCOL col, const std::string& text)
{
    grid.SetValueRange(CGXRange(row, col), text);
}

void CSHWellInspector::RedrawGrid()
{
    if (grid.GetSafeHwnd())
        grid.Redraw();
}

// The detector is looked up by the name shown in the row, so the Detector cell must be filled
// first. An empty cell gives false without asking the store.
bool CSHWellInspector::FindRowDetector(ROWCOL row, TAGPROBE& out) const
{
    const std::string name = Cell(row, kInspColDetector);
    return !name.empty() && detectorStore && detectorStore->FindDetector(name, out);
}

// Turns a task's text into the name the store holds for it. The result is empty for a task the
// store does not find, and callers take that as leaving the well's task alone.
std::string CSHWellInspector::PlateTask(const std::string& text) const
{
    CString name;
    if (!detectorStore)
        return {};
    const int index = detectorStore->FindTask(text);
    if (index < 0 || !detectorStore->GetTaskAt(index, name))
        return {};
    return name;
}

// ---- filling ------------------------------------------------------------------------

void CSHWellInspector::Refresh()
{
    // An opened document may have another plate than the one the inspector
    // was made for.
    if (host) {
        host->DoCommand(host, SH_CMD_GETPLATEROWS, 0, reinterpret_cast<intptr_t>(&plateRows));
        host->DoCommand(host, SH_CMD_GETPLATECOLUMNS, 0, reinterpret_cast<intptr_t>(&plateColumns));
        plateWellCount = plateColumns * plateRows;
    }
    // Before the windows exist only the plate's size is brought up to date.
    if (!GetSafeHwnd() || !grid.GetSafeHwnd())
        return;
    grid.ResetRows();
    FillFromSelection();
}

void CSHWellInspector::FillFromSelection()
{
    if (!grid.GetSafeHwnd())
        return;
    const int markers = markerMode && markerStore ? markerStore->GetCount() : 0;
    const int detectors = detectorStore ? detectorStore->GetCount() : 0;
    FillSampleName();
    FillOmitCheck();

    // Filling by the program must not land in the user's undo list, and the lock would keep it out
    // of read-only cells. The lock's earlier state is kept because a caller may already have
    // lifted it.
    grid.EnableUndo(false);
    const bool lock = grid.IsLockReadOnly();
    grid.SetLockReadOnly(false);
    // Marker to Quencher and Color are only ever written by the program. They are opened for the
    // fill and closed again at its end; Use, Task and Quantity stay out of this because the user
    // works in them.
    const CGXRange readOnlyCols[] = {CGXRange().SetCols(kInspColMarker, kInspColQuencher),
                                     CGXRange().SetCols(kInspColColor, kInspColColor)};
    for (const CGXRange& r : readOnlyCols)
        grid.SetStyleRange(r, CGXStyle().SetReadOnly(false));
    // A marker takes three rows, but two of them are detectors already counted in the store. With
    // 2 markers and 7 detectors, 4 of them in markers, that is 6 marker rows and 3 single ones: 9,
    // the same as 7 + 2.
    grid.SetRowCount(static_cast<ROWCOL>(std::max(0, detectors + markers)));
    grid.HideCols(kInspColMarker, kInspColMarker, !markerMode);
    grid.HideCols(kInspColQuantity, kInspColQuantity, markerMode || posNegMode || altPosNegMode);

    // This style is for cells with nothing to choose: the Task cell of a marker's name row and the
    // Use cells of its detector rows, since a marker is used or removed as a whole.
    const CGXStyle grey = CGXStyle()
                              .SetControl(GX_IDS_CTRL_STATIC)
                              .SetReadOnly(true)
                              .SetInterior(GetSysColor(COLOR_BTNFACE))
                              .SetHorizontalAlignment(DT_LEFT)
                              .SetVerticalAlignment(DT_VCENTER);
    auto fillDetector = [&](ROWCOL row, const TAGPROBE& record, bool quantity) {
        SetCell(row, kInspColDetector, std::string(ArrayText(record.name)));
        SetCell(row, kInspColReporter, record.reporter);
        SetCell(row, kInspColQuencher, record.quencher.empty() ? "(none)" : record.quencher);
        FillTaskCell(record, row);
        if (quantity)
            FillQuantityCell(record, row);
        grid.SetStyleRange(CGXRange(row, kInspColColor), CGXStyle().SetInterior(static_cast<COLORREF>(record.color)));
    };
    for (int i = 0; i < markers; ++i) {
        // Marker i = 1 has its name in row 4 and its detectors in rows 5 and 6. ApplyUseToWells
        // and ApplyTaskToWells find the name row again from this step of three.
        const ROWCOL r = static_cast<ROWCOL>(3 * i + 1);
        CSHInspectorMarker marker;
        markerStore->GetMarkerAt(i, marker);
        TAGPROBE first, second;
        if (detectorStore) {
            detectorStore->FindDetector(marker.detector1, first);
            detectorStore->FindDetector(marker.detector2, second);
        }
        // The name goes in first because FillUseCell reads it back from the cell to search the
        // wells.
        SetCell(r, kInspColMarker, marker.name);
        FillUseCell(r);
        grid.SetStyleRange(CGXRange(r, kInspColTask), grey);
        for (int k = 0; k < 2; ++k) {
            const ROWCOL dr = r + 1 + static_cast<ROWCOL>(k);
            grid.SetStyleRange(CGXRange(dr, kInspColUse), grey);
            fillDetector(dr, k == 0 ? first : second, false);
            // Written over what fillDetector put there, so the row still names the marker's
            // detector when the store did not find it and the record is blank.
            SetCell(dr, kInspColDetector, k == 0 ? marker.detector1 : marker.detector2);
        }
    }
    // k runs through the store independently of the row. In marker mode detectors with a locus are
    // skipped, as they belong to the marker rows above, so one row may use up several store
    // entries. When the store runs out the row is filled from a blank record.
    int k = 0;
    for (int row = 3 * markers + 1; row <= markers + detectors; ++row) {
        TAGPROBE record;
        for (;;) {
            TAGPROBE at;
            const bool have = detectorStore && detectorStore->GetDetectorAt(k++, at);
            record = have ? at : TAGPROBE();
            if (!have || !markerMode || record.locus.empty())
                break;
        }
        // FillUseCell takes the name from this cell, so it must be written before that call;
        // fillDetector alone would come too late.
        SetCell(static_cast<ROWCOL>(row), kInspColDetector, std::string(ArrayText(record.name)));
        FillUseCell(static_cast<ROWCOL>(row));
        fillDetector(static_cast<ROWCOL>(row), record, !(posNegMode || altPosNegMode));
    }

    for (const CGXRange& r : readOnlyCols)
        grid.SetStyleRange(r, CGXStyle().SetReadOnly(true));
    grid.SetLockReadOnly(lock);
    grid.EnableUndo(true);
    RedrawGrid();
    FillPassiveReferenceCombo();
}

// Returns 1 when all selected wells have the row's detector or marker, 0 when none has it, and 2
// when they differ. For 2 the cell is left as it is, so a caller that wants it changed must do so
// itself.
int CSHWellInspector::FillUseCell(ROWCOL row)
{
    const bool markerRow = grid.IsMarkerRow(row);
    const std::string name = Cell(row, markerRow ? kInspColMarker : kInspColDetector);
    if (name.empty()) {
        SetCell(row, kInspColUse, "0");
        return 0;
    }
    // The first well decides All or None and the first one that disagrees makes it Mixed, which
    // ends the reading. Yes, yes, no gives All, All, Mixed. With no wells selected it stays
    // Undecided and the cell gets "0".
    enum { Undecided, All, None, Mixed } state = Undecided;
    for (int n : SelectedWells()) {
        const TAGWELL well = ReadWell(n);
        bool contained = false;
        if (markerRow) {
            for (int s = 0; s < TAGWELL::kMarkerSlots; ++s)
                contained = contained || AnsiEqualNoCase(ArrayText(well.markerName[s]), name);
        } else {
            contained = SlotOf(well, name) >= 0;
        }
        if (state == Undecided)
            state = contained ? All : None;
        else if ((state == All && !contained) || (state == None && contained))
            state = Mixed;
        if (state == Mixed)
            break;
    }
    if (state == All) {
        SetCell(row, kInspColUse, "1");
        return 1;
    }
    if (state == Mixed)
        return 2;
    SetCell(row, kInspColUse, "0");
    return 0;
}

// Merges the detector's task over the selected wells that contain it; wells without it have no
// say. A blank record, as a marker's name row has, empties the cell.
std::string CSHWellInspector::FillTaskCell(TAGPROBE record, ROWCOL row)
{
    std::string text;
    const std::string name(ArrayText(record.name));
    if (!name.empty()) {
        for (int n : SelectedWells()) {
            const TAGWELL well = ReadWell(n);
            const int s = SlotOf(well, name);
            if (s < 0)
                continue;
            if (text.empty())
                text = well.task[s];
            else if (well.task[s] != text)
                text = "(mixed)";
            if (text == "(mixed)")
                break;
        }
        // No selected well gave a task, so the cell offers the store's first one. ApplyUseToWells
        // reads this cell when the detector is then added, which makes it the default task.
        if (text.empty()) {
            CString first;
            if (!detectorStore || !detectorStore->GetTaskAt(0, first))
                first = " ";
            text = first;
        }
        RedrawGrid();
    }
    SetCell(row, kInspColTask, text);
    // The task list stays open over its cell after a choice: left as it was
    // loaded, it would show the wells chosen before, and its end would
    // store that task into the wells chosen now.
    grid.ReloadOpenEditor(row, kInspColTask);
    return text;
}

// Merges the quantity over the wells where the detector's task is Standard. Other tasks are passed
// over, so a detector that is Standard in none of them gives an empty cell. Returns the quantity,
// or noQuantity or mixedQuantity, which also serve as states during the loop.
float CSHWellInspector::FillQuantityCell(TAGPROBE record, ROWCOL row)
{
    float q = noQuantity;
    const std::string name(ArrayText(record.name));
    if (!name.empty()) {
        for (int n : SelectedWells()) {
            const TAGWELL well = ReadWell(n);
            for (int s = 0; s < TAGWELL::kSlots; ++s) {
                if (well.detectorName[s][0] == 0 || !AnsiEqualNoCase(ArrayText(well.detectorName[s]), name) ||
                    !IsStandard(well.task[s]))
                    continue;
                if (q == noQuantity)
                    q = well.quantity[s];
                else if (well.quantity[s] != q)
                    q = mixedQuantity;
                // One Standard slot speaks for the well; the outer loop then goes on to the next
                // well.
                break;
            }
            if (q == mixedQuantity)
                break;
        }
        RedrawGrid();
    }
    ROWCOL cur = 0, curCol = 0;
    if (grid.GetCurrentCell(&cur, &curCol) && cur == row && curCol == kInspColQuantity && grid.IsActiveCurrentCell())
        grid.ReinitQuantityEditor(row, kInspColQuantity);
    if (q == noQuantity)
        SetCell(row, kInspColQuantity, "");
    else if (q == mixedQuantity)
        SetCell(row, kInspColQuantity, "(mixed)");
    else {
        char buf[32];
        CLocaleScope c;
        // Seven significant digits hide the noise of widening a float: 0.1f is 0.10000000149 as a
        // double and prints as "0.1". The C locale keeps the text readable for ReadQuantity.
        std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(q));
        grid.SetStyleRange(CGXRange(row, kInspColQuantity), CGXStyle().SetValue(std::string(buf)).SetNumeric(true));
    }
    return q;
}

// Brings the existing rows in line with a new selection without rebuilding them. The Use cells
// follow the selection passed in, while FillTaskCell and FillQuantityCell ask the host for its
// own, so the host must already hold the same one.
void CSHWellInspector::UpdateForSelection(const ONSELECTWELL* selection)
{
    if (!selection)
        return;
    grid.EnableUndo(false);
    const bool lock = grid.IsLockReadOnly();
    grid.SetLockReadOnly(false);
    const int detectors = detectorStore ? detectorStore->GetCount() : 0;
    const int markers = markerMode && markerStore ? markerStore->GetCount() : 0;
    const int wellCount = WellCount();
    BuildWellListText(selection, wellCount);
    const std::vector<int> wells = WellsOf(*selection);
    // The stores may count more rows than the grid has; only rows that exist are touched.
    const ROWCOL rows = std::min<ROWCOL>(static_cast<ROWCOL>(detectors + markers), grid.GetRowCount());
    for (ROWCOL row = 1; row <= rows; ++row) {
        const std::string name = Cell(row, kInspColDetector);
        const std::string marker = markerMode ? Cell(row, kInspColMarker) : std::string();
        TAGPROBE record;
        // For a marker's name row the record stays blank, so its Task cell comes out empty.
        if (marker.empty() && detectorStore && !name.empty())
            detectorStore->FindDetector(name, record);
        enum { Undecided, All, None, Mixed } state = Undecided;
        for (int n : wells) {
            const TAGWELL well = ReadWell(n);
            const bool contained = (!marker.empty() && well.HasMarkerNamed(marker)) ||
                                   (!name.empty() && well.HasDetectorNamed(name));
            if (state == Undecided)
                state = contained ? All : None;
            else if ((state == All && !contained) || (state == None && contained))
                state = Mixed;
            if (state == Mixed)
                break;
        }
        // A marker's detector rows have no check box: their grey Use cell
        // stays empty rather than showing the state as text.
        const bool markerDetectorRow = grid.IsMarkerRow(row) && marker.empty();
        // Differing wells empty the check box cell. With no wells selected the state is Undecided
        // and the cell keeps its last value.
        if (state != Undecided && !markerDetectorRow)
            SetCell(row, kInspColUse, state == All ? "1" : state == None ? "0" : "");
        FillTaskCell(record, row);
        if (!markerMode && !posNegMode && !altPosNegMode)
            FillQuantityCell(record, row);
    }
    FillSampleName();
    FillOmitCheck();
    grid.SetLockReadOnly(lock);
    grid.EnableUndo(true);
    RedrawGrid();
}

// ---- writing --------------------------------------------------------------------------

void CSHWellInspector::ApplyUseToWells(ROWCOL row, bool add, bool allWells)
{
    if (!host || !detectorStore)
        return;
    const bool markerRow = grid.IsMarkerRow(row);
    TAGPROBE first, second;
    std::string label;
    ROWCOL taskRow1 = row, taskRow2 = row;
    if (markerRow) {
        // Goes back to the marker's name row from any of its three rows: row 6 gives 6 - (5 % 3) =
        // 4, and row 4 gives itself.
        const ROWCOL section = row - ((row - 1) % 3);
        label = Cell(section, kInspColMarker);
        CSHInspectorMarker marker;
        if (!markerStore || !markerStore->FindMarker(label, marker) ||
            !detectorStore->FindDetector(marker.detector1, first) || !detectorStore->FindDetector(marker.detector2, second))
            return;
        taskRow1 = section + 1, taskRow2 = section + 2;
    } else {
        if (!FindRowDetector(row, first))
            return;
        label = ArrayText(first.name);
    }
    const std::string name1(ArrayText(first.name)), name2(ArrayText(second.name));
    const bool lock = grid.IsLockReadOnly();
    grid.SetLockReadOnly(false);
    std::string error;
    for (int n : SelectedWells(allWells)) {
        TAGWELL well = ReadWell(n);
        if (add) {
            const bool has1 = SlotOf(well, name1) >= 0;
            // A single detector counts its missing partner as present, so the one test and the sum
            // below serve both kinds of row.
            const bool has2 = !markerRow || SlotOf(well, name2) >= 0;
            if (!(has1 && has2)) {
                // Both detectors of a marker are checked together before either is added, so that
                // the limit cannot leave half a marker. A well with 3 detectors that lacks both
                // asks for 2 + 3 = 5.
                const int needed = (has1 ? 0 : 1) + (has2 ? 0 : 1);
                const int f = FirstEmptySlot(well);
                if (f == TAGWELL::kSlots || !FitsDetectorLimit(needed + f)) {
                    char text[600];
                    std::snprintf(text, sizeof text,
                                  "Unable to add %s %s to one or more wells.\n\nIt would exceed the maximum number of "
                                  "detectors (4) allowed in a well.",
                                  markerRow ? "marker" : "detector", label.c_str());
                    error = text;
                } else {
                    // Searches for the free slot again on each call, because the marker's first
                    // detector has just taken the one found before.
                    auto put = [&](const TAGPROBE& det, ROWCOL taskRow) {
                        const int s = FirstEmptySlot(well);
                        if (s >= TAGWELL::kSlots)
                            return;
                        CopyBounded(well.detectorName[s], ArrayText(det.name));
                        const std::string task = PlateTask(Cell(taskRow, kInspColTask));
                        if (!task.empty())
                            well.task[s] = task;
                        // A cell without a number reads as 0, which SetQuantity refuses, so the
                        // slot's quantity stays. Marker rows carry no quantity.
                        if (!markerRow && well.IsTaskStandard(s))
                            well.SetQuantity(s, ReadQuantity(Cell(row, kInspColQuantity)));
                    };
                    if (!has1)
                        put(first, taskRow1);
                    if (!has2)
                        put(second, taskRow2);
                }
            }
        } else {
            auto remove = [&](const std::string& name, ROWCOL taskRow, bool quantityCell) {
                // "(mixed)" is no task that a later add could store. The cell takes the task of
                // the first well the detector is removed from, read before RemoveSlot overwrites
                // the slot; later wells then no longer find it mixed.
                const bool mixed = Cell(taskRow, kInspColTask) == "(mixed)";
                const int j = SlotOf(well, name);
                if (j < 0)
                    return;
                if (mixed) {
                    SetCell(taskRow, kInspColTask, well.task[j]);
                    if (quantityCell && !well.IsTaskStandard(j))
                        SetCell(taskRow, kInspColQuantity, "");
                }
                RemoveSlot(well, j);
            };
            remove(name1, taskRow1, !markerRow);
            if (markerRow)
                remove(name2, taskRow2, false);
        }
        WriteWell(n, well);
    }
    grid.SetLockReadOnly(lock);
    if (markerMode)
        host->UpdateWellMarkers();
    // The message waits until all wells are done, so it appears once however many were full. Wells
    // with room have been changed by then, and Refresh brings the cells back in line with them.
    if (!error.empty()) {
        MessageBox(error, "K4Q KVR", orvex::mb::OK | orvex::mb::ICONWARNING);
        Refresh();
    } else {
        RedrawGrid();
    }
}

// The task goes only to selected wells that already contain the detector. For a marker a well must
// hold both of its detectors, and both get the task.
void CSHWellInspector::ApplyTaskToWells(ROWCOL row, const std::string& task)
{
    if (!host || !detectorStore)
        return;
    const bool markerRow = grid.IsMarkerRow(row);
    TAGPROBE first, second;
    if (markerRow) {
        const ROWCOL section = row - ((row - 1) % 3);
        CSHInspectorMarker marker;
        if (!markerStore || !markerStore->FindMarker(Cell(section, kInspColMarker), marker) ||
            !detectorStore->FindDetector(marker.detector1, first) || !detectorStore->FindDetector(marker.detector2, second))
            return;
    } else if (!FindRowDetector(row, first)) {
        return;
    }
    const std::string name = PlateTask(task);
    for (int n : SelectedWells()) {
        TAGWELL well = ReadWell(n);
        const int h = SlotOf(well, ArrayText(first.name));
        // 0 stands for "nothing missing" on a single detector's row, so that the test below
        // passes; h2 is used as a slot only for markers.
        const int h2 = markerRow ? SlotOf(well, ArrayText(second.name)) : 0;
        if (h < 0 || h2 < 0 || name.empty())
            continue;
        well.task[h] = name;
        if (markerRow)
            well.task[h2] = name;
        if (!markerMode && well.IsTaskStandard(h))
            well.SetQuantity(h, ReadQuantity(Cell(row, kInspColQuantity)));
        WriteWell(n, well);
    }
    if (markerRow) {
        const bool lock = grid.IsLockReadOnly();
        grid.SetLockReadOnly(false);
        // The marker's other detector row shows the same task. Detector rows are 2 and 3, 5 and 6
        // and so on: row 5 has remainder 2 and sets row 6, row 6 sets row 5.
        SetCell(row % 3 == 2 ? row + 1 : row - 1, kInspColTask, task);
        grid.SetLockReadOnly(lock);
    }
    RedrawGrid();
}

void CSHWellInspector::ApplyQuantityToWells(ROWCOL row)
{
    if (!host)
        return;
    TAGPROBE record;
    if (!FindRowDetector(row, record))
        return;
    const std::string text = Cell(row, kInspColQuantity);
    // The merged text stored back as it was (an editor opened and left on
    // it) is no quantity of anyone's: the wells keep theirs.
    if (text == "(mixed)")
        return;
    // An emptied cell takes the quantity away; anything else must be a
    // quantity a well can hold, or nothing is written and the user is told.
    const bool clear = text.find_first_not_of(" \t") == std::string::npos;
    const float q = clear ? kQuantityNotSet : ReadQuantity(text);
    // Tried on a scratch well first, so an unusable number is turned down before any real well is
    // touched.
    if (!clear && !TAGWELL().SetQuantity(0, q)) {
        // The cell gets the wells' value back before the editor ends, because the editor ends with
        // what the cell holds. Both come before the message box, so the refused text is gone when
        // it opens.
        FillQuantityCell(record, row);
        grid.EndQuantityEdit(row);
        RedrawGrid();
        char message[400];
        std::snprintf(message, sizeof message,
                      "The quantity \"%.100s\" was not stored: a quantity is a number from 1e-12 to 1e12.", text.c_str());
        m_gridKeepsFocus = true;
        MessageBox(message, "K4Q KVR", orvex::mb::OK | orvex::mb::ICONWARNING);
        // The window manager may hand the keys to the main window when the
        // box goes: they belong to the cell the user was typing into.
        QWidget* w = GetWidget();
        if (w && w->isVisible() && QApplication::activeWindow() != w) {
            w->activateWindow();
        } else {
            if (QWidget* view = grid.View(); view && w && w->isVisible())
                view->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    const std::string name(ArrayText(record.name));
    for (int n : SelectedWells()) {
        TAGWELL well = ReadWell(n);
        for (int j = 0; j < TAGWELL::kSlots; ++j) {
            if (well.detectorName[j][0] == 0 || !AnsiEqualNoCase(ArrayText(well.detectorName[j]), name) ||
                !well.IsTaskStandard(j))
                continue;
            // When SetQuantity does not take the value for "not set", it is stored directly, so
            // that clearing works either way.
            if (!well.SetQuantity(j, q))
                well.quantity[j] = kQuantityNotSet;
        }
        WriteWell(n, well);
    }
    // The cell shows what the wells now hold ("12abc" was stored as 12).
    FillQuantityCell(record, row);
    // An editor still open would go on showing the typed text; it is loaded again after the cell
    // has its final value.
    grid.ReloadOpenEditor(row, kInspColQuantity);
    RedrawGrid();
}
