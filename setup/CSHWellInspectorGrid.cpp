/*
 * Lays out the inspector's grid and turns what the user does in its cells into calls on the owning
 * inspector, which carries them to the wells. SetupGrid has to run first: it finds the owner,
 * registers the cell editors and applies the column widths. A click or a stored text then passes
 * the lock test and reaches one of the owner's Apply methods, with a row's task deciding whether
 * its quantity counts. The owner's display modes decide which columns show, under which keys their
 * widths are kept and whether rows can be sorted.
 */
#include "CSHWellInspectorGrid.h"

#include "App.h"
#include "CSHWellInspector.h"
#include "RecordText.h"

#include <QComboBox>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

bool IsStandardText(const std::string& s) { return AnsiEqualNoCase(s, "Standard"); }

// Widths are pixels; anything out of all proportion is a damaged setting.
constexpr int kMaxColumnWidth = 2000;

} // namespace

CSHWellInspectorGridColorEdit::CSHWellInspectorGridColorEdit(CGXGridCore* grid, UINT id)
    : CGridColorEdit(grid, id), owner(grid)
{
}

CSHWellInspectorGrid::~CSHWellInspectorGrid()
{
    if (GetSafeHwnd() && owner)
        SaveColumnWidths();
}

bool CSHWellInspectorGrid::SetupGrid(CWnd* parent)
{
    if (!parent)
        return false;
    // If the parent is not an inspector, owner becomes null and setup still goes on; Locked() then
    // holds for the whole grid.
    owner = dynamic_cast<CSHWellInspector*>(parent);
    // A grid that already has its window skips the subclassing, so a second call only lays the
    // grid out again.
    if (!GetSafeHwnd() && !SubclassDlgItem(kInspectorGridId, parent))
        return false;
    Initialize();
    // Undo stays off until the layout is done, so that none of these steps can be undone by the
    // user.
    EnableUndo(false);
    SetRowCount(0);
    SetColCount(kInspColumns);
    HideCols(0, 0);
    const char* headers[] = {"Use", "Marker", "Detector", "Reporter", "Quencher", "Task", "Quantity", "Color"};
    // Columns count from 1 and the array from 0, so column 1 takes headers[0], "Use".
    for (ROWCOL c = 1; c <= kInspColumns; ++c)
        SetStyleRange(CGXRange(0, c), CGXStyle().SetValue(headers[c - 1]));
    SetStyleRange(CGXRange().SetCols(kInspColUse, kInspColUse),
                  CGXStyle().SetControl(GX_IDS_CTRL_CHECKBOX3D).SetHorizontalAlignment(DT_CENTER).SetVerticalAlignment(DT_VCENTER));
    SetStyleRange(CGXRange().SetCols(kInspColMarker, kInspColQuencher),
                  CGXStyle()
                      .SetReadOnly(true)
                      .SetHorizontalAlignment(DT_LEFT)
                      .SetVerticalAlignment(DT_VCENTER)
                      .SetInterior(GetSysColor(COLOR_BTNFACE)));
    // Each editor is registered under its id before a column style refers to that id.
    RegisterControl(kInspTaskControl, new CSHGridTaskComboBox(this, kInspTaskControl));
    std::string choices;
    if (owner)
        owner->GetTaskChoiceList(choices);
    SetStyleRange(CGXRange().SetCols(kInspColTask, kInspColTask),
                  CGXStyle().SetControl(kInspTaskControl).SetChoiceList(choices));
    m_pQuantity = new CSHGridQuantityEdit(this, kInspQuantityControl);
    RegisterControl(kInspQuantityControl, m_pQuantity);
    SetStyleRange(CGXRange().SetCols(kInspColQuantity, kInspColQuantity),
                  CGXStyle().SetControl(kInspQuantityControl).SetHorizontalAlignment(DT_CENTER).SetVerticalAlignment(DT_VCENTER));
    RegisterControl(kInspColorControl, new CSHWellInspectorGridColorEdit(this, kInspColorControl));
    SetStyleRange(CGXRange().SetCols(kInspColColor, kInspColColor),
                  CGXStyle().SetControl(kInspColorControl).SetReadOnly(true).SetInterior(RGB(255, 255, 255)));
    ApplyColumnWidths();
    EnableUndo(true);
    return true;
}

// Drops all rows and fetches the task choices again, as they may have changed since SetupGrid.
// Undo is on afterwards, whatever it was before.
void CSHWellInspectorGrid::ResetRows()
{
    EnableUndo(false);
    SetRowCount(0);
    std::string choices;
    if (owner)
        owner->GetTaskChoiceList(choices);
    SetStyleRange(CGXRange().SetCols(kInspColTask, kInspColTask),
                  CGXStyle().SetControl(kInspTaskControl).SetChoiceList(choices));
    EnableUndo(true);
}

// Entry 0 only pads the table so that a column number is its own index: column 2 gives 110. A
// column outside the table's range gives 0.
int CSHWellInspectorGrid::DefaultWidth(ROWCOL col)
{
    static const int widths[] = {0, 39, 110, 110, 65, 65, 58, 110, 48};
    return col >= 1 && col <= kInspColumns ? widths[col] : 0;
}

// Marker mode is tested first and wins over plus-minus mode; the alternative plus-minus mode has
// no key of its own and shares the plain one. Column 3 in marker mode gives "well inspector
// (marker-mode) col3 width". The owner's mode must therefore be set before widths are loaded or
// saved, or they go under another mode's key.
std::string CSHWellInspectorGrid::WidthKey(ROWCOL col) const
{
    const char* pattern = "well inspector col%u width";
    if (owner && owner->GetMarkerMode())
        pattern = "well inspector (marker-mode) col%u width";
    else if (owner && owner->GetPosNegMode())
        pattern = "well inspector (plus-minus) col%u width";
    char key[80];
    std::snprintf(key, sizeof key, pattern, col);
    return key;
}

void CSHWellInspectorGrid::ApplyColumnWidths()
{
    const bool marker = owner && owner->GetMarkerMode();
    const bool anyMode = owner && (owner->GetMarkerMode() || owner->GetPosNegMode() || owner->GetAltPosNegMode());
    HideCols(kInspColMarker, kInspColMarker, !marker);
    HideCols(kInspColQuantity, kInspColQuantity, anyMode);
    CWinApp* app = AfxGetApp();
    for (ROWCOL c = 1; c <= kInspColumns; ++c) {
        int width = DefaultWidth(c);
        if (app)
            width = static_cast<int>(app->GetProfileInt(kWellInspectorSection, WidthKey(c), width));
        // A stored 5000 falls back to the column's default, while a stored 0 or -3 is raised to 5,
        // so that a shown column can still be seen and dragged. The task column is then widened to
        // its longest text, even past a width the user saved.
        if (width > kMaxColumnWidth)
            width = DefaultWidth(c);
        width = std::max(width, 5);
        if (c == kInspColTask)
            width = std::max(width, TaskColumnWidth());
        if ((c == kInspColMarker && !marker) || (c == kInspColQuantity && anyMode))
            continue;
        SetColWidth(c, c, width);
    }
}

int CSHWellInspectorGrid::TaskColumnWidth() const
{
    // Every task the cell may show, whole: a task cut to "Unkno..." cannot
    // be told from another.
    std::string choices = "(mixed)\n";
    if (owner) {
        std::string tasks;
        owner->GetTaskChoiceList(tasks);
        choices += tasks;
    }
    int widest = 0;
    // Cuts the list at its newlines. In "(mixed)\nA" the first piece is 0 to 7 and the next starts
    // at 8; a trailing newline adds no empty piece.
    for (size_t at = 0; at < choices.size();) {
        size_t end = choices.find('\n', at);
        if (end == std::string::npos)
            end = choices.size();
        widest = std::max(widest, CellTextWidth(choices.substr(at, end - at)));
        at = end + 1;
    }
    return widest;
}

void CSHWellInspectorGrid::SaveColumnWidths()
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return;
    // Hidden columns are passed over, so the width last stored for them survives until they show
    // again.
    for (ROWCOL c = 1; c <= kInspColumns; ++c)
        if (!IsColHidden(c))
            app->WriteProfileInt(kWellInspectorSection, WidthKey(c), GetColWidth(c));
}

// Each marker takes three rows at the top of the grid: with two markers, rows 1 to 6 are marker
// rows and row 7 is not. The header row 0 passes the test too, so callers rule it out themselves.
bool CSHWellInspectorGrid::IsMarkerRow(ROWCOL row) const
{
    return owner && owner->GetMarkerMode() && static_cast<long>(row) <= 3L * owner->GetMarkerCount();
}

void CSHWellInspectorGrid::ReinitQuantityEditor(ROWCOL row, ROWCOL col)
{
    if (row == 0 || col != kInspColQuantity)
        return;
    // The second test matters before SetupGrid has made the editor, when both sides of the
    // comparison could be null.
    if (GetControl(row, col) == m_pQuantity && m_pQuantity)
        m_pQuantity->Reinit(row, col);
}

// Acts only if the editor is open on this very cell; Init then makes it take up the value the grid
// now holds.
void CSHWellInspectorGrid::ReloadOpenEditor(ROWCOL row, ROWCOL col)
{
    ROWCOL r = 0, c = 0;
    if (!GetCurrentCell(&r, &c) || r != row || c != col || !IsActiveCurrentCell())
        return;
    if (CGXControl* editor = GetControl(row, col))
        editor->Init(row, col);
}

void CSHWellInspectorGrid::EndQuantityEdit(ROWCOL row)
{
    if (!m_pQuantity || !m_pQuantity->IsActive() || m_pQuantity->m_nRow != row || m_pQuantity->m_nCol != kInspColQuantity)
        return;
    m_pQuantity->Reinit(row, kInspColQuantity);
    m_pQuantity->SetActive(false);
}

bool CSHWellInspectorGrid::CanEditCell(ROWCOL row, ROWCOL col) const
{
    // No editor opens where what is typed would be thrown away: nothing is
    // stored while the plate is locked, and a quantity only for a standard.
    if (Locked())
        return false;
    return col != kInspColQuantity || TaskIsStandard(row);
}

// A grid without an owner counts as locked, so code that has passed this test may use owner
// without checking it.
bool CSHWellInspectorGrid::Locked() const { return !owner || owner->IsPlateLocked(); }

// Any other text, "(mixed)" and an empty cell included, means the row has no quantity to edit or
// apply.
bool CSHWellInspectorGrid::TaskIsStandard(ROWCOL row) const { return IsStandardText(GetValueRowCol(row, kInspColTask)); }

// Changes the grid alone and writes nothing to the wells. The undo setting is put back as found,
// since callers may have it on or off.
void CSHWellInspectorGrid::EmptyQuantity(ROWCOL row)
{
    const bool undo = IsUndoEnabled();
    EnableUndo(false);
    SetValueRange(CGXRange(row, kInspColQuantity), "");
    EnableUndo(undo);
}

void CSHWellInspectorGrid::OnTaskChosen(const std::string& task)
{
    ROWCOL row = 0;
    if (!GetCurrentCell(&row, nullptr) || Locked())
        return;
    if (!IsStandardText(task))
        EmptyQuantity(row);
    owner->ApplyTaskToWells(row, task);
}

// The number passed in is ignored: the owner is given only the row.
void CSHWellInspectorGrid::ChangedQuantity(float)
{
    ROWCOL row = 0;
    if (!GetCurrentCell(&row, nullptr) || Locked())
        return;
    if (!TaskIsStandard(row))
        EmptyQuantity(row);
    else
        owner->ApplyQuantityToWells(row);
}

void CSHWellInspectorGrid::OnClickedButtonRowCol(ROWCOL row, ROWCOL col)
{
    if (col != kInspColUse)
        return;
    const std::string value = GetValueRowCol(row, col);
    // The cell holds "1" for use and "0" for no use; any other value stands for wells that differ.
    // A click on such a cell settles it to "1" and adds the row's detector to the selected wells.
    const bool third = value != "0" && value != "1";
    if (third)
        SetValueRange(CGXRange(row, col), "1");
    if (!Locked())
        owner->ApplyUseToWells(row, third || value == "1", false);
}

void CSHWellInspectorGrid::OnTextStored(ROWCOL row, ROWCOL col, const std::string& text)
{
    // The base class goes first, so that the cell already holds the new text when the code below
    // and the owner read it.
    CGXGridWnd::OnTextStored(row, col, text);
    if (Locked())
        return;
    if (col == kInspColQuantity) {
        if (!TaskIsStandard(row))
            EmptyQuantity(row);
        else
            owner->ApplyQuantityToWells(row);
    } else if (col == kInspColTask) {
        // Read back from the cell rather than taken from the text passed in, so the wells get what
        // the grid holds.
        const std::string task = GetValueRowCol(row, kInspColTask);
        if (!IsStandardText(task))
            EmptyQuantity(row);
        owner->ApplyTaskToWells(row, task);
    }
}

BOOL CSHWellInspectorGrid::OnLButtonClickedRowCol(ROWCOL row, ROWCOL col, UINT, CPoint pt)
{
    // Tested ahead of the marker mode return below, so task lists open in that mode too, while
    // sorting, which would tear a marker's three rows apart, does not happen there.
    if (row > 0 && col == kInspColTask) {
        OpenTaskList(row);
        return FALSE;
    }
    if (!owner || owner->GetMarkerMode())
        return FALSE;
    if (row == 0 && col > 0) {
        // A first click on a header sorts ascending, a second on the same header descending, a
        // third ascending again; another header starts ascending.
        const bool ascending = !(GetLastSortCol() == col && GetLastSortAscending());
        SortRows(1, GetRowCount(), col, ascending);
        return FALSE;
    }
    if (row > 0 && col == kInspColQuantity) {
        if (TaskIsStandard(row)) {
            if (!owner->IsPlateLocked() && GetControl(row, col) == m_pQuantity) {
                SetCurrentCell(row, col);
                m_pQuantity->StartEditing(pt);
            }
        } else {
            // A row that is not a standard has no quantity to edit, so the current cell moves to
            // the read-only Color column of that row.
            SetCurrentCell(row, kInspColColor);
        }
    }
    return FALSE;
}

void CSHWellInspectorGrid::OpenTaskList(ROWCOL row)
{
    // A click on a task opens its list at once; a grey cell (a marker's
    // name row) has no list.
    auto* tasks = dynamic_cast<CGXComboBoxWnd*>(GetRegisteredControl(kInspTaskControl));
    if (!owner || owner->IsPlateLocked() || !tasks || GetControl(row, kInspColTask) != tasks)
        return;
    // The cell is made current first, because both calls below act on the current cell.
    SetCurrentCell(row, kInspColTask);
    if (!CanActivateCurrentCell() || !SetActiveCurrentCell(true))
        return;
    if (auto* box = qobject_cast<QComboBox*>(tasks->GetWidget())) {
        box->setFocus(Qt::MouseFocusReason);
        box->showPopup();
    }
}

void CSHWellInspectorGrid::OnDrawItem(CDC* dc, ROWCOL row, ROWCOL col, const CRect& rect, const CGXStyle& style)
{
    CGXGridWnd::OnDrawItem(dc, row, col, rect, WithEndEllipsis(style));
}

BOOL CSHWellInspectorGrid::OnKeyDown(UINT key, UINT flags)
{
    ROWCOL row = 0;
    // Enter opens the marker's properties only where the current cell cannot be edited; an
    // editable cell keeps the key. A marker row without a name passes it to the base class.
    if (key == VK_RETURN && !flags && owner && GetCurrentCell(&row, nullptr) && row > 0 && IsMarkerRow(row) &&
        !CanActivateCurrentCell()) {
        const std::string marker = GetValueRowCol(row, kInspColMarker);
        if (!marker.empty()) {
            owner->OpenMarkerProperties(marker);
            return TRUE;
        }
    }
    return CGXGridWnd::OnKeyDown(key, flags);
}

void CSHWellInspectorGrid::OnLButtonDblClk(UINT flags, CPoint pt)
{
    ROWCOL row = 0;
    // The row comes from the current cell, not from the point clicked. Without a current cell, or
    // on the header, the base class handles the double click.
    if (!GetCurrentCell(&row, nullptr) || row == 0) {
        CGXGridWnd::OnLButtonDblClk(flags, pt);
        return;
    }
    if (!owner)
        return;
    if (IsMarkerRow(row)) {
        // Only a marker's name row names one; its detector rows open nothing.
        const std::string marker = GetValueRowCol(row, kInspColMarker);
        if (!marker.empty())
            owner->OpenMarkerProperties(marker);
        return;
    }
    const std::string detector = GetValueRowCol(row, kInspColDetector);
    if (!detector.empty())
        owner->OpenDetectorProperties(detector);
}
