/*
 * Runs the dialog that keeps the detector library: a sortable grid of records over a
 * CSHDetectorsBlob that is read from and written to one file. A detector change goes to the blob
 * first, then SaveDetectorLibrary writes the file and Refresh rebuilds the grid. The grid holds
 * display text only, so a row is turned back into a record by looking its name up in the blob.
 * Header clicks and double clicks reach the dialog through the grid's owner pointer, and the
 * dialog sets the sort state that the grid reads while filling. SetDocument has to come before the
 * dialog opens, because OnInitDialog closes it at once without a document. ServeRequest gives
 * other code access to the library, even while no window exists.
 */
#include "CSHDetectorManagerDlg.h"

#include "App.h"
#include "CSHDyeManagerDlg.h"
#include "CSHMarkerManagerDlg.h"
#include "CSHNewDetectorDlg.h"
#include "CSHSetupDoc.h"
#include "CSHWellInspector.h"
#include "RequestIds.h"
#include "SetupText.h"
#include "Util.h"

#include <QFontMetrics>

#include <algorithm>
#include <filesystem>

namespace {

constexpr const char* kCaption = "K4Q KVR";
constexpr const char* kSection = "Detector Manager Options";
// These strings are the stored names of the settings, shared by reading and writing. Changing one
// makes sort choices already saved under it unreachable.
const CString kSortColumnName = CString("detector manager") + " sorting column";
const CString kSortAscendingName = CString("detector manager") + " sorting ascending";

// Asks the application object when there is one and otherwise reads the current user's registry.
// The default comes back if the key cannot be opened, and is handed to both queries for an absent
// entry.
int ReadProfileInt(const CString& entry, int defaultValue)
{
    if (CWinApp* app = AfxGetApp())
        return static_cast<int>(app->GetProfileInt(kSection, entry, defaultValue));
    CRegistryKey key;
    if (!key.Open(HKEY_CURRENT_USER, (GetCompanyKey() + "\\" + kSection).c_str(), false, true))
        return defaultValue;
    return static_cast<int>(key.QueryDWORD(entry.c_str(), static_cast<DWORD>(defaultValue)));
}

// Picks the store by the same test as ReadProfileInt, so a value is looked for where it was put.
// If the registry key cannot be opened the setting is dropped silently.
void WriteProfileInt(const CString& entry, int value)
{
    if (CWinApp* app = AfxGetApp()) {
        app->WriteProfileInt(kSection, entry, value);
        return;
    }
    CRegistryKey key;
    if (key.Open(HKEY_CURRENT_USER, (GetCompanyKey() + "\\" + kSection).c_str(), true, false))
        key.SetDWORD(entry.c_str(), static_cast<DWORD>(value));
}

// Grid columns count from 1, so column c is entry c - 1. The order matters beyond this table:
// Populate writes by column number, and 5 (colour) and 7 (date) get special treatment elsewhere.
const struct {
    const char* header;
    int width;
} kColumns[7] = {{"Detector Name", 100}, {"Description", 75}, {"Reporter", 65}, {"Quencher", 65},
                 {"Color", 40},          {"Notes", 84},       {"Last Modified", 125}};

// The widths above were set for a narrower screen font than the grid's
// cells use here: a column grows to show its heading beside the sort mark
// any heading may carry, and the date column a whole "yyyy/mm/dd hh:mm:ss"
// (digits are all one width).
int ColumnWidth(ROWCOL col)
{
    CFont font;
    font.CreateFont(-12, 400, "DejaVu Sans");
    const QFontMetrics fm(font.Font());
    // A heading keeps two pixels more than a cell's text on either side.
    int text = fm.horizontalAdvance(QString::fromUtf8(kColumns[col - 1].header)) + CGXGridWnd::kSortMarkRoom + 4;
    // Only the last column holds dates. The width in the table is a floor, not a limit: a measured
    // text of 125 here gives max(125, 125 + 5) = 130, while one of 100 leaves the column at 125.
    if (col == 7)
        text = std::max(text, fm.horizontalAdvance(QStringLiteral("0000/00/00 00:00:00")));
    // The cell's text is inset 2 pixels each side; the grid line takes one.
    return std::max(kColumns[col - 1].width, text + 5);
}

} // namespace

// ---------------------------------------------------------------- grid

bool CSHDetectorManagerGrid::Initialize(CWnd* parent, CSHDetectorsBlob* library)
{
    if (!parent)
        return false;
    // Borrowed, not owned: the dialog's unique_ptr owns the blob, which must live as long as the
    // grid uses it.
    m_library = library;
    // The grid takes over the control already placed by the dialog template instead of creating a
    // window, so this fails if the template lacks that control.
    if (!SubclassDlgItem(IDC_DM_GRID, parent))
        return false;
    CGXGridWnd::Initialize();
    SetColCount(7);
    SetRowCount(0);
    // Row 0 is the heading row; detectors start at row 1.
    for (ROWCOL c = 1; c <= 7; ++c) {
        SetValueRange(CGXRange(0, c), kColumns[c - 1].header);
        SetColWidth(c, c, ColumnWidth(c));
    }
    // The colour control is registered before the style on the next line refers to it by its id.
    RegisterControl(kColorCellControl, new CGridColorEdit(this, kColorCellControl));
    SetStyleRange(CGXRange().SetCols(5, 5), CGXStyle().SetControl(kColorCellControl).SetInterior(RGB(255, 255, 255)));
    // Users cannot type into the table. Populate's own writes meet the same protection, which is
    // why it lifts the read-only lock first.
    SetStyleRange(CGXRange().SetTable(), CGXStyle().SetReadOnly(true));
    return true;
}

// Copies library entry i into row i + 1 and then sorts the rows. After the sort a row number no
// longer tells the library index, so code that starts from a row must go through the name, as
// GetDetectorAt does.
void CSHDetectorManagerGrid::Populate(bool plateLocked)
{
    (void)plateLocked;
    if (!m_library)
        return;
    // Undo is off during the fill so that a refresh cannot be undone cell by cell. The earlier
    // setting is put back at the end, whatever it was.
    const bool undo = IsUndoEnabled();
    EnableUndo(false);
    SetLockReadOnly(false);
    const ROWCOL rows = static_cast<ROWCOL>(m_library->GetCount());
    SetRowCount(rows);
    for (ROWCOL r = 1; r <= rows; ++r) {
        const TAGPROBE d = m_library->GetDetectorCopy(static_cast<int>(r) - 1);
        SetValueRange(CGXRange(r, 1), std::string(ArrayText(d.name)));
        SetValueRange(CGXRange(r, 2), std::string(ArrayText(d.description)));
        SetValueRange(CGXRange(r, 3), d.reporter);
        SetValueRange(CGXRange(r, 4), d.quencher);
        // A detector without colour shows white.
        SetStyleRange(CGXRange(r, 5), CGXStyle().SetInterior(d.color == -1 ? RGB(255, 255, 255)
                                                                             : static_cast<COLORREF>(d.color)));
        SetValueRange(CGXRange(r, 6), std::string(ArrayText(d.comment)));
        SetValueRange(CGXRange(r, 7), std::string(ArrayText(d.modifiedText)));
    }
    SetLockReadOnly(true);
    // Fewer than two rows need no sorting. Both sort fields must hold valid values by now;
    // OnInitDialog limits the column to 1..7 before the first fill.
    if (rows > 1)
        SortRows(1, rows, static_cast<ROWCOL>(sortColumn), sortAscending);
    EnableUndo(undo);
    Redraw();
}

void CSHDetectorManagerGrid::OnLButtonDown(UINT flags, CPoint pt)
{
    // The base class has to run first, since it sets the selection that is then widened to rows.
    CBaseGridWnd::OnLButtonDown(flags, pt);
    SelectWholeRows();
}

BOOL CSHDetectorManagerGrid::OnKeyDown(UINT key, UINT flags)
{
    const BOOL taken = CBaseGridWnd::OnKeyDown(key, flags);
    // A key the base class did not take leaves the selection as it was.
    if (taken)
        SelectWholeRows();
    return taken;
}

// Widens each selected cell range to full rows, so the row-based commands see what the user
// picked. Ranges that are not cell ranges, or that start at row 0, pass through unchanged.
void CSHDetectorManagerGrid::SelectWholeRows()
{
    // Rows are selected whole.
    std::vector<CGXRange> ranges = GetSelectedRanges();
    bool changed = false;
    for (CGXRange& r : ranges)
        if (r.kind == CGXRange::Cells && r.top > 0) {
            // A range dragged upwards has its ends reversed: from row 5 up to row 2 it arrives as
            // top 5, bottom 2, and becomes rows 2 to 5.
            const ROWCOL top = std::min(r.top, r.bottom), bottom = std::max(r.top, r.bottom);
            r = CGXRange().SetRows(top, bottom);
            changed = true;
        }
    // The selection is set again only when something was widened, which avoids needless work on
    // each click or key.
    if (changed)
        SetSelection(ranges);
}

void CSHDetectorManagerGrid::OnHeaderClick(ROWCOL row, ROWCOL col)
{
    // Column 0 is left out because it is not one of the seven data columns and has nothing to sort
    // by.
    if (row == 0 && col >= 1 && owner)
        owner->OnHeaderSort(col);
}

BOOL CSHDetectorManagerGrid::OnLButtonDblClkRowCol(ROWCOL row, ROWCOL col, UINT flags, CPoint pt)
{
    ROWCOL cr = 0, cc = 0;
    // The test is on the current cell, not on the cell clicked, and OnProperties then works from
    // the selection. The base class handles the double click only when no data row is current.
    if (owner && GetCurrentCell(&cr, &cc) && cr > 0) {
        owner->OnProperties();
        return TRUE;
    }
    return CBaseGridWnd::OnLButtonDblClkRowCol(row, col, flags, pt);
}

// Searches from the row next to the current one and stops at the end of the grid without wrapping
// round. Returns the row found, which also becomes current and selected, or -1 with the selection
// untouched. ASCII case is ignored, and an empty text matches the first row tried.
int CSHDetectorManagerGrid::Find(const CString& text, bool forwards)
{
    const CString needle = AsciiUpper(text);
    const int rows = static_cast<int>(GetRowCount());
    ROWCOL cr = 0, cc = 0;
    int start;
    // Skipping the current row lets repeated searches move on. With row 4 of 10 current, the
    // search starts at 5 downwards or 3 upwards; from row 10 downwards it starts at 11, so the
    // loop never runs and -1 comes back.
    if (GetCurrentCell(&cr, &cc) && cr > 0)
        start = forwards ? static_cast<int>(cr) + 1 : static_cast<int>(cr) - 1;
    else
        start = forwards ? 1 : rows;
    for (int r = start; r >= 1 && r <= rows; r += forwards ? 1 : -1) {
        // Column 5 is left out because it shows a colour and holds no text.
        for (ROWCOL c : {1u, 2u, 3u, 4u, 6u, 7u})
            if (AsciiUpper(GetValueRowCol(static_cast<ROWCOL>(r), c)).find(needle) != CString::npos) {
                // The current cell is what the next search starts from, so it has to move along
                // with the selection.
                SetCurrentCell(static_cast<ROWCOL>(r), 1);
                ClearSelection();
                SelectRange(CGXRange().SetRows(static_cast<ROWCOL>(r), static_cast<ROWCOL>(r)));
                return r;
            }
    }
    return -1;
}

// ---------------------------------------------------------------- duplicate

CSHDuplicateDetectorDlg::CSHDuplicateDetectorDlg(CWnd* parent) : CDialog(IDD_DUPLICATE_DETECTOR, parent)
{
    RegisterLibraryDialogs();
}

BOOL CSHDuplicateDetectorDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The caller may set name before DoModal; OnDuplicate uses this to show a refused name again
    // for editing.
    SetDlgItemText(IDC_DUPLICATE_NAME, name);
    return TRUE;
}

void CSHDuplicateDetectorDlg::OnOK()
{
    const CString text = GetDlgItemText(IDC_DUPLICATE_NAME);
    // A length of 255 passes and 256 is refused. Returning without EndDialog keeps the prompt open
    // with the typed text, and name changes only once the text is accepted.
    if (text.size() > 255) {
        MessageBox("Max Detector Name is 255 characters, please try again", kCaption,
                   orvex::mb::OK | orvex::mb::ICONWARNING);
        return;
    }
    name = text;
    EndDialog(IDOK);
}

// ---------------------------------------------------------------- manager

CSHDetectorManagerDlg::CSHDetectorManagerDlg(CWnd* parent)
    : CDialog(IDD_DETECTOR_MANAGER, parent), m_library(std::make_unique<CSHDetectorsBlob>())
{
    RegisterLibraryDialogs();
    // Buttons call their handlers directly, while choices from the file button's menu go through
    // OnCommand. Adding to the plate can be reached both ways.
    MapNotify(BN_CLICKED, IDC_DM_FIND_UP, [this] { OnFind(false); });
    MapNotify(BN_CLICKED, IDC_DM_FIND_DOWN, [this] { OnFind(true); });
    MapNotify(BN_CLICKED, IDC_DM_FILE, [this] { OnFileButton(); });
    MapNotify(BN_CLICKED, IDC_DM_ADD_TO_PLATE, [this] { OnAddToPlate(); });
    MapNotify(BN_CLICKED, IDC_DM_DONE, [this] { OnDone(); });
}

CSHDetectorManagerDlg::~CSHDetectorManagerDlg() = default;

// Refuses null and then keeps the earlier document. The pointer is kept without ownership. Loading
// here makes the library available to ServeRequest before the dialog is ever opened.
bool CSHDetectorManagerDlg::SetDocument(CSHSetupDoc* document)
{
    if (!document)
        return false;
    m_document = document;
    LoadDetectorLibrary();
    return true;
}

CString CSHDetectorManagerDlg::GetDetectorLibraryPath()
{
    CString folder, path;
    GetSystemFolder(12, folder, true);
    AppendPath(path, folder, "detectors.xxx");
    return path;
}

void CSHDetectorManagerDlg::LoadDetectorLibrary() { m_library->ReadFile(GetDetectorLibraryPath().c_str()); }

// When the write fails, the user is told, the library is read back from the file and the grid is
// redrawn, so that the dialog goes by what is on disk and not by a change that was not stored.
bool CSHDetectorManagerDlg::SaveDetectorLibrary()
{
    const CString path = GetDetectorLibraryPath();
    if (m_library->WriteFile(path.c_str()))
        return true;
    ShowLibraryNotSaved("detector library", path);
    LoadDetectorLibrary();
    Refresh();
    return false;
}

// The dialog object is also used while closed, so the grid may not have been made yet, or its
// window may be gone while the object remains. Code that touches the grid checks this first.
bool CSHDetectorManagerDlg::GridExists() const { return GetSafeHwnd() && m_grid && m_grid->GetSafeHwnd(); }

int CSHDetectorManagerDlg::AddDetector(const TAGPROBE& detector)
{
    // The blob's code is passed on: 0 means added, and OnDuplicate reads 2 as a name already in
    // use and other codes as a full library. File and grid are touched only after a success.
    const int result = m_library->AddDetector(detector);
    if (result == 0) {
        SaveDetectorLibrary();
        Refresh();
    }
    return result;
}

int CSHDetectorManagerDlg::UpdateDetector(const TAGPROBE& detector)
{
    m_library->ReplaceDetector(detector);
    SaveDetectorLibrary();
    Refresh();
    return 1;
}

// The index counts from 0 and means different things by state: with the grid open it is a position
// in the sorted rows, otherwise a position in the library. Index 0 is thus the top row on screen,
// whichever record the sort put there.
bool CSHDetectorManagerDlg::GetDetectorAt(int index, TAGPROBE& out)
{
    if (index < 0 || index >= m_library->GetCount())
        return false;
    if (GridExists()) {
        // The grid can hold fewer rows than the library has entries, for example before it is
        // refilled, so the row is checked before its cell is read.
        if (static_cast<ROWCOL>(index) + 1 > m_grid->GetRowCount())
            return false;
        return m_library->FindDetector(m_grid->GetValueRowCol(static_cast<ROWCOL>(index) + 1, 1), out);
    }
    return m_library->GetDetectorAt(index, out);
}

bool CSHDetectorManagerDlg::FindDetector(const CString& name, TAGPROBE& out) const
{
    return m_library->FindDetector(name, out);
}

int CSHDetectorManagerDlg::RegisterTask(CString* name)
{
    m_library->AddTask(name);
    // Without a document or a name the task goes no further than the library, and the result is 1;
    // otherwise the document's own result is returned.
    if (!m_document || !name)
        return 1;
    return m_document->AddTask(*name);
}

bool CSHDetectorManagerDlg::GetTaskAt(int index, CString& out) const
{
    if (index >= m_library->GetTaskCount())
        return false;
    CString name = " ";
    if (m_library->GetTaskAt(index, name))
        out = name;
    return true;
}

// Called on each lock change and again from OnInitDialog, because the lock can be set while there
// is no window to show it. The Done button is not in the list, so a locked dialog can still be
// closed.
void CSHDetectorManagerDlg::ApplyLock()
{
    if (!GetSafeHwnd())
        return;
    SetWindowText(m_plateLocked ? "Detector Manager : Plate Locked" : "Detector Manager");
    for (int id : {IDC_DM_FIND_UP, IDC_DM_FIND, IDC_DM_FILE, IDC_DM_FIND_DOWN, IDC_DM_ADD_TO_PLATE})
        if (CWnd* w = GetDlgItem(id))
            w->EnableWindow(!m_plateLocked);
}

void CSHDetectorManagerDlg::SetPlateLocked(bool locked)
{
    m_plateLocked = locked ? 1 : 0;
    ApplyLock();
}

void CSHDetectorManagerDlg::Refresh()
{
    if (!GridExists())
        return;
    m_grid->SetRowCount(0);
    m_grid->Populate(m_plateLocked);
    // While the plate is locked the button must stay disabled as ApplyLock left it, so the
    // library's size decides only when unlocked.
    if (!m_plateLocked)
        if (CWnd* add = GetDlgItem(IDC_DM_ADD_TO_PLATE))
            add->EnableWindow(m_library->GetCount() < CSHDetectorsBlob::kMaxDetectors);
}

void CSHDetectorManagerDlg::SelectRow(int row)
{
    // The test for row < 1 comes before the cast; otherwise a negative row could turn into a huge
    // unsigned one.
    if (!GridExists() || row < 1 || static_cast<ROWCOL>(row) > m_grid->GetRowCount())
        return;
    m_grid->ClearSelection();
    m_grid->SetCurrentCell(static_cast<ROWCOL>(row), 1);
    m_grid->SelectRange(CGXRange().SetRows(static_cast<ROWCOL>(row), static_cast<ROWCOL>(row)));
}

void CSHDetectorManagerDlg::SelectDetector(const CString& name)
{
    if (!GridExists())
        return;
    // Takes the first row whose name matches, ignoring case. Without a match the present selection
    // stays.
    for (ROWCOL r = 1; r <= m_grid->GetRowCount(); ++r)
        if (AnsiEqualNoCase(m_grid->GetValueRowCol(r, 1), name)) {
            SelectRow(static_cast<int>(r));
            return;
        }
}

// Replaces all detectors on the plate with the given list. The caller's vector is changed too:
// each entry gets its colour here, and the coloured entries are what the marker import receives.
bool CSHDetectorManagerDlg::SetPlateDetectors(std::vector<TAGPROBE>& detectors)
{
    CSHDetectorsBlob* plate = m_document ? m_document->GetDetectorsBlob(0) : nullptr;
    if (!plate)
        return false;
    plate->RemoveAll();
    bool ok = true;
    const int entry = static_cast<int>(detectors.size());
    for (size_t i = 0; i < detectors.size(); ++i) {
        TAGPROBE& d = detectors[i];
        TAGPROBE library;
        // A detector known to the library takes the library's colour. Others get a default picked
        // by place in the list, counting known ones too: an unknown entry in third place uses
        // index 2 even if the first two were known.
        d.color = m_library->FindDetector(d.name, library) ? library.color
                                                           : DefaultDetectorColor(static_cast<int>(i));
        // One refused detector makes the result false but does not stop the rest from being added.
        if (plate->AddDetector(d) != 0)
            ok = false;
        m_document->AddDetectorToAnalysisSettingsMap(d, nullptr);
        m_document->NotifyDetectorsChanged();
    }
    int count = entry;
    // Markers are imported once all detectors are on the plate, and the wells and the inspector
    // are updated after that, so that they show the finished state.
    m_document->ImportMarkersFromDetectors(detectors, count);
    m_document->UpdateWellMarkers();
    RefreshInspector();
    return ok;
}

void CSHDetectorManagerDlg::AddToPlate(const TAGPROBE& detector)
{
    if (m_document)
        m_document->AddDetector(detector);
}

// Returns true for each request it knows, even if data was null and nothing was done, and false
// for others. The request decides what type data points to, so the caller must pass the matching
// one; the casts cannot check it.
bool CSHDetectorManagerDlg::ServeRequest(int32_t request, intptr_t param, intptr_t data)
{
    switch (request) {
    case SH_CMD_ADDLIBRARYDETECTOR:
        if (data) {
            // The file is read again first, so that the new detector is added to what is stored
            // now and not to an older copy in memory.
            LoadDetectorLibrary();
            AddDetector(*reinterpret_cast<const TAGPROBE*>(data));
            SaveDetectorLibrary();
        }
        return true;
    case SH_CMD_GETLIBRARYDETECTOR:
        // The index follows GetDetectorAt, so it runs in the grid's sorted order while the dialog
        // is open. The true returned below does not tell whether a detector was found.
        if (data)
            GetDetectorAt(static_cast<int>(param), *reinterpret_cast<TAGPROBE*>(data));
        return true;
    case SH_CMD_GETLIBRARYDETECTORCOUNT:
        if (data)
            *reinterpret_cast<int*>(data) = m_library->GetCount();
        return true;
    case SH_CMD_ADDTASK:
        RegisterTask(reinterpret_cast<CString*>(data));
        return true;
    case SH_CMD_GETTASK:
        if (data)
            GetTaskAt(static_cast<int>(param), *reinterpret_cast<CString*>(data));
        return true;
    case SH_CMD_GETTASKCOUNT:
        if (data)
            *reinterpret_cast<int*>(data) = m_library->GetTaskCount();
        return true;
    case SH_CMD_RUNSTARTED: SetPlateLocked(true); return true;
    case SH_CMD_RUNFINISHED: SetPlateLocked(false); return true;
    case SH_CMD_GETDETECTORMANAGER:
        // Hands out a plain pointer to this dialog; ownership stays where it was.
        if (data)
            *reinterpret_cast<CSHDetectorManagerDlg**>(data) = this;
        return true;
    default: return false;
    }
}

BOOL CSHDetectorManagerDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    ApplyLock();
    if (!m_document) {
        EndDialog(0);
        return TRUE;
    }
    // Each opening makes a new grid. The owner is set before Initialize so that the grid's
    // handlers have a dialog to call from the start.
    m_grid = std::make_unique<CSHDetectorManagerGrid>();
    m_grid->owner = this;
    if (!m_grid->Initialize(this, m_library.get())) {
        MessageBox("Grid control failed to initialize.\nDetector Manager cannot open.", kCaption,
                   orvex::mb::OK | orvex::mb::ICONWARNING);
        EndDialog(0);
        return TRUE;
    }
    m_grid->TakeTabPlaceAfter(GetDlgItem(IDC_DM_FIND_DOWN));
    m_findUp.SetDirection(1);
    m_findDown.SetDirection(2);
    m_file.Decorate();
    // Read again on each opening, so that the grid starts from the stored library.
    LoadDetectorLibrary();
    int column = ReadProfileInt(kSortColumnName, 1);
    // A column the grid does not have sorts by the name.
    if (column < 1 || column > 7)
        column = 1;
    // The sort state must be in place before Refresh, because Populate sorts by it.
    m_grid->sortColumn = column;
    m_grid->sortAscending = ReadProfileInt(kSortAscendingName, 1) != 0;
    Refresh();
    return TRUE;
}

// CDialog::OnInitDialog runs this exchange, so the button members are tied to their windows before
// OnInitDialog sets their directions and look.
void CSHDetectorManagerDlg::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_DM_FIND_UP, m_findUp);
    DDX_Control(dx, IDC_DM_FIND_DOWN, m_findDown);
    DDX_Control(dx, IDC_DM_FILE, m_file);
}

void CSHDetectorManagerDlg::WriteSortProfile()
{
    WriteProfileInt(kSortColumnName, m_grid->sortColumn);
    WriteProfileInt(kSortAscendingName, m_grid->sortAscending ? 1 : 0);
}

void CSHDetectorManagerDlg::OnDone()
{
    // Saved while the window is still open, since a failed save shows a message and redraws the
    // grid.
    SaveDetectorLibrary();
    WriteSortProfile();
    EndDialog(IDOK);
}

void CSHDetectorManagerDlg::OnHeaderSort(ROWCOL col)
{
    // A click on the sorted column flips the order; a click on another starts ascending. From
    // column 1 ascending, clicking 1 gives descending, 1 again ascending, and then 3 ascending.
    // This line must come before sortColumn is changed, as it compares with the old column.
    m_grid->sortAscending = !(static_cast<int>(col) == m_grid->sortColumn && m_grid->sortAscending);
    m_grid->sortColumn = static_cast<int>(col);
    WriteSortProfile();
    Refresh();
}

void CSHDetectorManagerDlg::OnFind(bool forwards)
{
    const CString text = GetDlgItemText(IDC_DM_FIND);
    if (m_grid->Find(text, forwards) < 0)
        MessageBox("No match found.", kCaption, orvex::mb::OK | orvex::mb::ICONWARNING);
}

void CSHDetectorManagerDlg::OnFileButton()
{
    CMenu menu;
    if (!orvex::setup::LoadSetupMenu(150, menu))
        return;
    CRect r;
    if (CWnd* button = GetDlgItem(IDC_DM_FILE))
        button->GetWindowRect(&r);
    // The menu opens just below the button's left edge. An id of 0 means that nothing was chosen.
    const UINT id = orvex::setup::TrackPopup(*menu.GetSubMenu(0), CPoint(r.left - 1, r.bottom), this);
    if (id)
        OnCommand(id);
}

void CSHDetectorManagerDlg::OnCommand(UINT id)
{
    switch (id) {
    case ID_DM_NEW: {
        CSHNewDetectorDlg dlg(this);
        // A null name asks for a blank detector, where OnProperties passes the name of the one to
        // edit. If Prepare fails, no dialog is shown.
        if (dlg.Prepare(m_document, m_library.get(), nullptr, false))
            dlg.DoModal();
        break;
    }
    case ID_DM_DUPLICATE: OnDuplicate(); break;
    case ID_DM_ADD_TO_PLATE: OnAddToPlate(); break;
    case ID_DM_IMPORT: OnImport(); break;
    case ID_DM_EXPORT: OnExport(); break;
    case ID_DM_CLEAR: OnClear(); break;
    case ID_DM_CLEAR_ALL: OnClearAll(); break;
    case ID_DM_PROPERTIES: OnProperties(); break;
    default: break;
    }
}

std::vector<ROWCOL> CSHDetectorManagerDlg::SelectedRows() const
{
    return GridExists() ? m_grid->GetSelectedRows() : std::vector<ROWCOL>{};
}

// Gives the first selected row that still resolves to a library record. An empty result means no
// usable selection, and the callers test for that.
CString CSHDetectorManagerDlg::SelectedName()
{
    for (ROWCOL r : SelectedRows()) {
        TAGPROBE d;
        if (GetDetectorAt(static_cast<int>(r) - 1, d))
            return CString(ArrayText(d.name));
    }
    return {};
}

void CSHDetectorManagerDlg::OnProperties()
{
    const CString name = SelectedName();
    if (name.empty())
        return;
    CSHNewDetectorDlg dlg(this);
    if (dlg.Prepare(m_document, m_library.get(), name.c_str(), false))
        dlg.DoModal();
}

void CSHDetectorManagerDlg::OnDuplicate()
{
    const unsigned warn = orvex::mb::OK | orvex::mb::ICONWARNING;
    const CString name = SelectedName();
    if (name.empty()) {
        MessageBox("You must have a detector selected in order to duplicate it.\n\nSelect a detector and then try "
                   "again.",
                   kCaption, warn);
        return;
    }
    // The whole record is copied and only its name replaced, so the duplicate keeps the other
    // fields of the original.
    TAGPROBE copy;
    if (!FindDetector(name, copy))
        return;
    CString tried;
    // Asks until the name is accepted, the user cancels or the library refuses for another reason.
    // Each round builds a new prompt, and tried carries the refused name into it.
    for (;;) {
        CSHDuplicateDetectorDlg prompt(this);
        prompt.name = tried;
        if (prompt.DoModal() != IDOK)
            return;
        tried = prompt.GetName();
        copy.SetName(tried);
        switch (AddDetector(copy)) {
        case 0: return;
        case 2:
            MessageBox("A detector named " + tried + " already exists.\n\nRename the detector.", kCaption, warn);
            // Inside the switch, continue applies to the surrounding loop and so brings the prompt
            // back.
            continue;
        default:
            MessageBox("The maximum number of detectors has been reached.\n\nYou must remove one before you can add "
                       "another.",
                       kCaption, warn);
            return;
        }
    }
}

void CSHDetectorManagerDlg::OnAddToPlate()
{
    const std::vector<ROWCOL> rows = SelectedRows();
    if (rows.empty()) {
        MessageBox("No detector(s) selected!\n\nYou must select at least one detector (row).\n\nFailed to add "
                   "detector to document.",
                   kCaption, orvex::mb::OK | orvex::mb::ICONWARNING);
        return;
    }
    for (ROWCOL r : rows) {
        TAGPROBE d;
        if (GetDetectorAt(static_cast<int>(r) - 1, d))
            AddToPlate(d);
    }
    // Done once after the loop, so that adding many rows costs a single redraw.
    RefreshInspector();
}

void CSHDetectorManagerDlg::RefreshInspector()
{
    // The inspector is asked for each time rather than remembered. The pointer stays null if the
    // request is not answered, and then there is nothing to redraw.
    CSHWellInspector* inspector = nullptr;
    if (m_document)
        m_document->DoCommand(m_document, SH_CMD_GETWELLINSPECTOR, 0, reinterpret_cast<intptr_t>(&inspector));
    if (inspector)
        inspector->Refresh();
}

void CSHDetectorManagerDlg::OnClear()
{
    // Names are gathered before anything is removed, because GetDetectorAt checks the index
    // against the library's count. With three detectors and one already removed, row 3 would give
    // index 2 against a count of 2 and be missed.
    std::vector<CString> names;
    for (ROWCOL r : SelectedRows()) {
        TAGPROBE d;
        if (GetDetectorAt(static_cast<int>(r) - 1, d))
            names.emplace_back(ArrayText(d.name));
    }
    if (names.empty()) {
        MessageBox("Please select a detector to clear.\n\nTo select a detector, click on the row containing the "
                   "detector.",
                   kCaption, orvex::mb::OK | orvex::mb::ICONINFORMATION);
        return;
    }
    CSHMarkerManagerDlg* markers = m_document ? m_document->GetMarkerManager() : nullptr;
    bool removed = false;
    // Each name is decided separately: one that a marker uses, or that the user declines, is
    // skipped and the rest are still offered.
    for (const CString& name : names) {
        if (CString marker; markers && markers->FindMarkerByDetector(name, marker)) {
            MessageBox("\"" + name + "\" is part of the system marker \"" + marker +
                           "\".\n\nYou must remove that marker from the system via the marker manager before you "
                           "can remove the \"" + name + "\" detector.",
                       kCaption, orvex::mb::OK | orvex::mb::ICONINFORMATION);
            continue;
        }
        if (MessageBox("Clear \"" + name + "\"?\n\nYou cannot undo this action.", kCaption,
                       orvex::mb::YESNO | orvex::mb::ICONQUESTION) != orvex::IDYES)
            continue;
        if (m_library->RemoveDetector(name) == 0) {
            // Saved after each removal, so the ones already confirmed are stored before the next
            // question appears.
            SaveDetectorLibrary();
            removed = true;
        }
    }
    if (removed)
        Refresh();
}

void CSHDetectorManagerDlg::OnClearAll()
{
    // A single marker in the library blocks the whole command, without checking which detectors it
    // uses.
    if (CSHMarkerManagerDlg* markers = m_document ? m_document->GetMarkerManager() : nullptr;
        markers && markers->Library().GetCount() > 0) {
        MessageBox("There are still system markers that are dependent upon some of these detectors.\n\nYou must "
                   "remove all the markers from the system via the marker manager before you can clear all the "
                   "detectors.",
                   kCaption, orvex::mb::OK | orvex::mb::ICONINFORMATION);
        return;
    }
    if (MessageBox("Clear all detectors?\n\nYou cannot undo this action.", kCaption,
                   orvex::mb::YESNO | orvex::mb::ICONQUESTION) != orvex::IDYES)
        return;
    m_library->RemoveAll();
    SaveDetectorLibrary();
    Refresh();
}

void CSHDetectorManagerDlg::OnImport()
{
    CString path, folder, fileName;
    const CString initial = GetUserCSVDirectory();
    if (!ShowFileDialogEx(GetSafeHwnd(), path, folder, fileName, "Detector Files (*.txt)\0*.txt\0All Files\0*.*\0\0",
                          nullptr, "txt", true, "Import Detectors", initial.c_str(), false, nullptr))
        return;
    std::error_code ec;
    // The error_code form of exists does not throw on a file system error; it returns false, and
    // the import ends quietly as for an absent file.
    if (path.empty() || !std::filesystem::exists(path, ec))
        return;
    std::vector<TAGPROBE> imported;
    int parsed = 0;
    if (m_library->ImportGlobalFile(m_document, path.c_str(), imported, parsed))
        SaveDetectorLibrary();
    else
        MessageBox("Import Detectors failed.\n\nImport file may be corrupt.", kCaption,
                   orvex::mb::OK | orvex::mb::ICONWARNING);
    // Markers refer to detectors by name, so they are imported after the detectors. The same list
    // and count that the file import filled in are passed on.
    if (CSHMarkerManagerDlg* markers = m_document ? m_document->GetMarkerManager() : nullptr)
        markers->ImportMarkers(imported, parsed);
    Refresh();
}

void CSHDetectorManagerDlg::OnExport()
{
    CString path, folder, fileName;
    const CString initial = GetUserCSVDirectory();
    if (!ShowFileDialogEx(GetSafeHwnd(), path, folder, fileName, "Detector Files (*.txt)\0*.txt\0All Files\0*.*\0\0",
                          nullptr, "txt", false, "Export Detectors", initial.c_str(), false, nullptr))
        return;
    // The export is made from the library in memory, in the text form that OnImport reads, and not
    // by copying the library file.
    if (!path.empty() && VerifySavePath(path))
        m_library->ExportGlobalFile(path.c_str());
}
