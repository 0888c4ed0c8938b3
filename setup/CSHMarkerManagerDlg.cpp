/*
 * Edits the system's library of markers, each a name with two detectors, and moves markers between
 * that library and a plate document. SetDocument comes first: it fetches the detector manager and
 * reads the library file. A tick in the grid goes through OnUseClicked to AssignDetector, which
 * changes the library in memory; Done writes it once every marker is complete. The manager also
 * answers requests with no window open, so the view methods return quietly when there is no grid.
 * The properties dialog goes the other way and brings a marker of the document into the library.
 */
#include "CSHMarkerManagerDlg.h"

#include "CSHDetectorManagerDlg.h"
#include "CSHNotUniqueDlg.h"
#include "CSHSetupDoc.h"
#include "CSHWellInspector.h"
#include "MarkerPairing.h"
#include "RequestIds.h"
#include "SetupText.h"
#include "Util.h"

#include <algorithm>

namespace {

constexpr const char* kCaption = "K4Q KVR";
constexpr unsigned kWarn = orvex::mb::OK | orvex::mb::ICONWARNING;

const struct {
    const char* header;
    int width;
} kColumns[4] = {{"Use", 45}, {"Detector Name", 148}, {"Reporter", 65}, {"Quencher", 65}};

} // namespace

// The initialiser of a static local runs only once, so each of the dialog constructors can call
// this.
void RegisterMarkerDialogs()
{
    static const bool once = [] {
        DialogTemplate manager;
        manager.id = IDD_MARKER_MANAGER;
        manager.caption = "Marker Manager";
        manager.size = CSize(400, 200);
        manager.controls = {
            {ControlKind::GroupBox, -1, "Marker List", CRect(7, 7, 120, 193), 0},
            {ControlKind::ListBox, IDC_MM_LIST, "", CRect(14, 20, 113, 150), ctl::SORT},
            {ControlKind::Button, IDC_MM_CREATE, "Create &Marker...", CRect(14, 155, 113, 169), 0},
            {ControlKind::Button, IDC_MM_DELETE, "&Delete", CRect(14, 173, 113, 187), 0},
            {ControlKind::Custom, IDC_MM_GRID, "", CRect(127, 7, 393, 170), 0},
            {ControlKind::Button, IDC_MM_COPY, "&Copy To Plate Document", CRect(127, 176, 240, 190), 0},
            {ControlKind::Button, IDOK, "D&one", CRect(343, 176, 393, 190), ctl::DEFAULT},
        };
        orvex::fw::RegisterDialogTemplate("setup", manager);

        DialogTemplate prompt;
        prompt.id = IDD_NEW_MARKER;
        prompt.caption = "Create Marker";
        prompt.size = CSize(200, 50);
        prompt.controls = {
            {ControlKind::Static, -1, "Name:", CRect(7, 9, 35, 19), 0},
            {ControlKind::Edit, IDC_NEW_MARKER_NAME, "", CRect(38, 7, 193, 19), 0},
            {ControlKind::Button, IDOK, "OK", CRect(89, 29, 139, 43), ctl::DEFAULT},
            {ControlKind::Button, IDCANCEL, "Cancel", CRect(143, 29, 193, 43), 0},
        };
        orvex::fw::RegisterDialogTemplate("setup", prompt);

        DialogTemplate properties;
        properties.id = IDD_MARKER_PROPERTIES;
        properties.caption = "Marker Properties";
        properties.size = CSize(220, 90);
        properties.controls = {
            {ControlKind::Static, -1, "&Name:", CRect(7, 9, 55, 19), 0},
            {ControlKind::Edit, IDC_MP_NAME, "", CRect(60, 7, 213, 19), ctl::READONLY},
            {ControlKind::Static, -1, "Detector &1:", CRect(7, 27, 55, 37), 0},
            {ControlKind::Edit, IDC_MP_DETECTOR1, "", CRect(60, 25, 213, 37), ctl::READONLY},
            {ControlKind::Static, -1, "Detector &2:", CRect(7, 45, 55, 55), 0},
            {ControlKind::Edit, IDC_MP_DETECTOR2, "", CRect(60, 43, 213, 55), ctl::READONLY},
            {ControlKind::Button, IDC_MP_ADD, "&Add to Marker Manager", CRect(7, 69, 110, 83), 0},
            {ControlKind::Button, IDCANCEL, "Close", CRect(163, 69, 213, 83), 0},
        };
        orvex::fw::RegisterDialogTemplate("setup", properties);
        return true;
    }();
    (void)once;
}

// ---------------------------------------------------------------- grid

bool CSHMarkerManagerGrid::Initialize(CWnd* parent, CSHMarkersBlob* markers, CSHDetectorManagerDlg* detectors)
{
    if (!parent)
        return false;
    library = markers;
    detectorManager = detectors;
    owner = dynamic_cast<CSHMarkerManagerDlg*>(parent);
    if (!SubclassDlgItem(IDC_MM_GRID, parent))
        return false;
    CGXGridWnd::Initialize();
    SetColCount(4);
    SetRowCount(0);
    HideCols(0, 0);
    for (ROWCOL c = 1; c <= 4; ++c) {
        SetValueRange(CGXRange(0, c), kColumns[c - 1].header);
        SetColWidth(c, c, kColumns[c - 1].width);
    }
    SetStyleRange(CGXRange().SetCols(1, 1), CGXStyle()
                                                .SetControl(GX_IDS_CTRL_CHECKBOX3D)
                                                .SetHorizontalAlignment(DT_CENTER)
                                                .SetVerticalAlignment(DT_VCENTER));
    // These three columns are read-only under the lock, so FillListAndGrid has to lift it to write
    // them. The Use column is left out, which lets OnMarkerSelChange set the ticks with the lock
    // on.
    SetStyleRange(CGXRange().SetCols(2, 4), CGXStyle().SetReadOnly(true));
    SetLockReadOnly(true);
    return true;
}

BOOL CSHMarkerManagerGrid::OnLButtonClickedRowCol(ROWCOL, ROWCOL, UINT, CPoint) { return FALSE; }

void CSHMarkerManagerGrid::OnClickedButtonRowCol(ROWCOL row, ROWCOL col)
{
    if (col == 1 && owner)
        owner->OnUseClicked(row);
}

// ---------------------------------------------------------------- prompt

CSHNewMarkerDlg::CSHNewMarkerDlg(CWnd* parent) : CDialog(IDD_NEW_MARKER, parent) { RegisterMarkerDialogs(); }

BOOL CSHNewMarkerDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_NEW_MARKER_NAME, name);
    return TRUE;
}

void CSHNewMarkerDlg::OnOK()
{
    const CString text = GetDlgItemText(IDC_NEW_MARKER_NAME);
    // A marker holds at most 255 characters: a cut name could name another.
    if (text.size() > 255) {
        MessageBox("Max Marker Name is 255 characters, please try again", kCaption, kWarn);
        return;
    }
    name = text;
    EndDialog(IDOK);
}

// ---------------------------------------------------------------- manager

CSHMarkerManagerDlg::CSHMarkerManagerDlg(CWnd* parent) : CDialog(IDD_MARKER_MANAGER, parent)
{
    RegisterMarkerDialogs();
    MapNotify(BN_CLICKED, IDC_MM_CREATE, [this] { OnCreateMarker(); });
    MapNotify(BN_CLICKED, IDC_MM_DELETE, [this] { OnDeleteMarker(); });
    MapNotify(BN_CLICKED, IDC_MM_COPY, [this] { OnCopyToPlate(); });
    MapNotify(LBN_SELCHANGE, IDC_MM_LIST, [this] { OnMarkerSelChange(); });
}

CSHMarkerManagerDlg::~CSHMarkerManagerDlg() = default;

bool CSHMarkerManagerDlg::SetDocument(CSHSetupDoc* document)
{
    if (!document)
        return false;
    m_document = document;
    // Cleared first, so that a command nobody answers ends as a failure here and not with the
    // manager of an earlier document.
    m_detectorManager = nullptr;
    document->DoCommand(document, SH_CMD_GETDETECTORMANAGER, 0, reinterpret_cast<intptr_t>(&m_detectorManager));
    if (!m_detectorManager)
        return false;
    m_detectorManager->SetDocument(document);
    LoadMarkers();
    return true;
}

CString CSHMarkerManagerDlg::GetMarkersFilePath()
{
    CString folder, path;
    GetSystemFolder(13, folder, true);
    AppendPath(path, folder, "markers.xxx");
    return path;
}

void CSHMarkerManagerDlg::LoadMarkers() { m_library.ReadFile(GetMarkersFilePath().c_str()); }

bool CSHMarkerManagerDlg::SaveMarkers(bool purge)
{
    const CString path = GetMarkersFilePath();
    if (m_library.WriteFile(purge, path.c_str()))
        return true;
    // The file is read again after a failed write, so that the library and the view show what is
    // really stored; changes made since the last save are lost.
    ShowLibraryNotSaved("marker library", path);
    LoadMarkers();
    RefreshView();
    return false;
}

bool CSHMarkerManagerDlg::GridExists() const { return GetSafeHwnd() && m_grid && m_grid->GetSafeHwnd(); }

bool CSHMarkerManagerDlg::IsLocked() const { return m_document && m_document->IsRunning(); }

int CSHMarkerManagerDlg::AddMarker(const TAGMARKER& marker)
{
    if (m_library.AddMarker(marker)) {
        // The refresh refills the list and loses the highlight, so the new entry is selected after
        // it, by name because the list box sorts. The ticks are then set by a direct call, for the
        // entry now highlighted.
        SaveMarkers(false);
        RefreshView();
        SelectListEntry(marker.name);
        OnMarkerSelChange();
    } else {
        MessageBox("The system does not have room to hold any more markers.\n\nThe marker has not been added to the "
                   "system.",
                   kCaption, kWarn);
    }
    return 1;
}

bool CSHMarkerManagerDlg::GetMarkerAt(int index, TAGMARKER& out) const
{
    return index >= 0 && index < m_library.GetCount() && m_library.GetMarkerAt(index, out);
}

bool CSHMarkerManagerDlg::FindLibraryMarker(const CString& name, TAGMARKER& out) const
{
    return m_library.FindMarker(name, out);
}

bool CSHMarkerManagerDlg::FindMarkerByDetector(const CString& detector, CString& marker) const
{
    TAGMARKER m;
    // GetMarkerAt ends the loop by returning false past the last marker. The first marker that has
    // the detector in either slot wins, and case is ignored.
    for (int i = 0; m_library.GetMarkerAt(i, m); ++i)
        if (AnsiEqualNoCase(m.detector1, detector) || AnsiEqualNoCase(m.detector2, detector)) {
            marker = m.name;
            return true;
        }
    return false;
}

bool CSHMarkerManagerDlg::IsCompleteMarker(const CString& name) const
{
    TAGMARKER m;
    return !name.empty() && m_library.FindMarker(name, m) && !m.detector1.empty() && !m.detector2.empty();
}

bool CSHMarkerManagerDlg::ValidateMarkers(CStringList& invalid) const
{
    invalid.clear();
    TAGMARKER m;
    for (int i = 0; m_library.GetMarkerAt(i, m); ++i)
        if (m.name.empty() || m.detector1.empty() || m.detector2.empty())
            invalid.push_back(m.name);
    return invalid.empty();
}

CString CSHMarkerManagerDlg::GetSelectedMarkerName() const
{
    // No window, no list and no highlighted entry all give an empty name, which the callers take
    // as nothing selected.
    auto* list = dynamic_cast<CListBox*>(GetSafeHwnd() ? GetDlgItem(IDC_MM_LIST) : nullptr);
    if (!list || list->GetCurSel() < 0)
        return {};
    return list->GetText(list->GetCurSel());
}

void CSHMarkerManagerDlg::SelectListEntry(const CString& name)
{
    auto* list = dynamic_cast<CListBox*>(GetSafeHwnd() ? GetDlgItem(IDC_MM_LIST) : nullptr);
    if (!list)
        return;
    for (int i = 0; i < list->GetCount(); ++i)
        if (AnsiEqualNoCase(list->GetText(i), name)) {
            list->SetCurSel(i);
            return;
        }
}

// Puts a detector into a free slot of the marker, or takes it out when use is false. The result is
// 0 for a change, -2 for two detectors with the same reporter, and 1 for the rest: both slots
// full, no such marker, or a detector to take out that is in neither slot. The work is done on a
// copy that the library gets only at the end, so a refused call changes nothing. The file is not
// written here.
int CSHMarkerManagerDlg::AssignDetector(const CString& marker, const CString& detector, bool use)
{
    auto reporterOf = [this](const CString& name) {
        TAGPROBE d;
        return !name.empty() && m_detectorManager && m_detectorManager->FindDetector(name, d) ? d.reporter : CString();
    };
    const int index = m_library.IndexOf(marker);
    TAGMARKER m;
    if (index < 0 || !m_library.GetMarkerAt(index, m))
        return 1;
    if (use) {
        if (!m.detector1.empty() && !m.detector2.empty())
            return 1;
        // The first slot is preferred. With detector1 empty and detector2 "B", the new one goes
        // into detector1 and is compared with B; with only detector1 filled it goes into
        // detector2.
        const bool secondFree = !m.detector1.empty();
        const CString other = secondFree ? m.detector1 : m.detector2;
        // An empty or unknown name has an empty reporter, so the first detector of an empty marker
        // passes as long as it has a reporter itself.
        if (reporterOf(other) == reporterOf(detector))
            return -2;
        (secondFree ? m.detector2 : m.detector1) = detector;
    } else if (AnsiEqualNoCase(m.detector1, detector)) {
        m.detector1.clear();
    } else if (AnsiEqualNoCase(m.detector2, detector)) {
        m.detector2.clear();
    } else {
        return 1;
    }
    m_library.SetMarkerAt(index, m);
    return 0;
}

bool CSHMarkerManagerDlg::ImportMarkers(std::vector<TAGPROBE>& detectors, int count)
{
    if (!m_document || count < 0 || detectors.size() != static_cast<size_t>(count))
        return false;
    if (!::ImportMarkersFromDetectors(m_library, detectors.data(), detectors.size(), count))
        return false;
    SaveMarkers(true);
    return true;
}

bool CSHMarkerManagerDlg::CopyMarkerToDocument(const TAGMARKER& marker)
{
    if (!m_document)
        return false;
    CSHMarkersBlob* store = m_document->GetMarkerStore();
    // The name is checked before the detectors, so a marker already on the plate gets this message
    // and not the one about a detector.
    if (store && store->Contains(marker.name)) {
        MessageBox("The marker '" + marker.name +
                       "' has already been added to the plate document\nCannot add this marker to the plate document",
                   kCaption, kWarn);
        return false;
    }
    CString conflict;
    // 1 means that the detector named in conflict is in the way, 2 that the plate is of the wrong
    // kind; with any other answer the marker is added.
    switch (m_document->CanAddMarker(marker, conflict)) {
    case 1:
        MessageBox("Detector '" + conflict + "' already exists in the plate document. It cannot be copied", kCaption,
                   kWarn);
        return false;
    case 2:
        MessageBox("Cannot add marker to the selected plate.\nYou can only add a marker to an Allelic Discrimination "
                   "plate",
                   kCaption, kWarn);
        return false;
    default: return m_document->AddMarker(marker);
    }
}

void CSHMarkerManagerDlg::FillListAndGrid()
{
    auto* list = dynamic_cast<CListBox*>(GetSafeHwnd() ? GetDlgItem(IDC_MM_LIST) : nullptr);
    const int detectors = m_detectorManager ? m_detectorManager->Library().GetCount() : 0;
    if (GridExists()) {
        // LockUpdate returns the earlier state, and putting that back below leaves a caller's own
        // lock in force.
        const bool held = m_grid->LockUpdate(true);
        m_grid->SetLockReadOnly(false);
        m_grid->SetRowCount(static_cast<ROWCOL>(detectors));
        // Detector i stands in row i + 1 because row 0 is the header. The ticks all start at 0,
        // and OnMarkerSelChange sets them for the highlighted marker.
        for (int i = 0; i < detectors; ++i) {
            TAGPROBE d;
            m_detectorManager->GetDetectorAt(i, d);
            const ROWCOL r = static_cast<ROWCOL>(i + 1);
            m_grid->SetValueRange(CGXRange(r, 2), std::string(ArrayText(d.name)));
            m_grid->SetValueRange(CGXRange(r, 3), d.reporter);
            m_grid->SetValueRange(CGXRange(r, 4), d.quencher);
            m_grid->SetValueRange(CGXRange(r, 1), "0");
        }
        m_grid->SetLockReadOnly(true);
        m_grid->LockUpdate(held);
        m_grid->Redraw();
    }
    if (list) {
        list->ResetContent();
        TAGMARKER m;
        // The list box sorts, so an entry's position is not its index in the library; that is why
        // the other methods find markers by name.
        for (int i = 0; m_library.GetMarkerAt(i, m); ++i)
            list->AddString(m.name);
    }
    // On a locked plate the button stays as OnInitDialog left it, disabled; without this test the
    // fill would turn it on again.
    if (m_document && !IsLocked())
        if (CWnd* create = GetSafeHwnd() ? GetDlgItem(IDC_MM_CREATE) : nullptr)
            create->EnableWindow(m_library.GetCount() < CSHMarkersBlob::kMaxMarkers);
}

void CSHMarkerManagerDlg::RefreshView()
{
    if (!GridExists())
        return;
    m_grid->SetRowCount(0);
    FillListAndGrid();
}

// True means that the request is one of these three, not that it had an effect: a null data is
// accepted and does nothing, and an index out of range leaves the caller's record as it was.
bool CSHMarkerManagerDlg::ServeRequest(int32_t request, intptr_t param, intptr_t data)
{
    switch (request) {
    case SH_CMD_ADDLIBRARYMARKER:
        if (data) {
            // Read first, so that the marker is added to what the file holds now and not to a list
            // with unsaved changes.
            LoadMarkers();
            AddMarker(*reinterpret_cast<const TAGMARKER*>(data));
            SaveMarkers(true);
        }
        return true;
    case SH_CMD_GETLIBRARYMARKER:
        if (data)
            GetMarkerAt(static_cast<int>(param), *reinterpret_cast<TAGMARKER*>(data));
        return true;
    case SH_CMD_GETLIBRARYMARKERCOUNT:
        if (data)
            *reinterpret_cast<int*>(data) = m_library.GetCount();
        return true;
    default: return false;
    }
}

BOOL CSHMarkerManagerDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (IsLocked()) {
        for (int id : {IDC_MM_CREATE, IDC_MM_DELETE, IDC_MM_COPY})
            if (CWnd* w = GetDlgItem(id))
                w->EnableWindow(FALSE);
        SetWindowText("Marker Manager : Plate Locked");
    }
    if (!m_document) {
        EndDialog(0);
        return TRUE;
    }
    m_grid = std::make_unique<CSHMarkerManagerGrid>();
    if (!m_grid->Initialize(this, &m_library, m_detectorManager)) {
        MessageBox("Grid control failed to initialize.\nMarker Manager cannot open.", kCaption, kWarn);
        EndDialog(0);
        return TRUE;
    }
    m_grid->TakeTabPlaceAfter(GetDlgItem(IDC_MM_DELETE));
    // The file is read at each opening, which is how changes given up on the last close disappear.
    LoadMarkers();
    FillListAndGrid();
    return TRUE;
}

void CSHMarkerManagerDlg::OnOK()
{
    CStringList invalid;
    // One incomplete marker holds back the whole save. Yes then closes without writing, and No
    // returns to the dialog so that the marker can be completed.
    if (ValidateMarkers(invalid)) {
        SaveMarkers(true);
        EndDialog(IDOK);
        return;
    }
    CString text = "All markers must have exactly 2 detectors before saving,\nthe following markers are invalid:\n\n";
    for (const CString& name : invalid)
        text += name + "\n";
    text += "\nDo you want to close dialog and discard changes ?";
    if (MessageBox(text, kCaption, orvex::mb::YESNO | orvex::mb::ICONQUESTION) == orvex::IDYES)
        EndDialog(IDCANCEL);
}

void CSHMarkerManagerDlg::OnCreateMarker()
{
    CString typed;
    // Goes round until the name is new or the user cancels; the last text is put back into the
    // prompt, so it can be corrected instead of typed again.
    for (;;) {
        CSHNewMarkerDlg prompt(this);
        prompt.name = typed;
        if (prompt.DoModal() != IDOK)
            return;
        typed = prompt.name;
        if (!m_library.Contains(typed))
            break;
        MessageBox("\"" + typed + "\" already exists.  Please use a different name for the marker.", kCaption, kWarn);
    }
    // Starts without detectors; the user ticks them afterwards, and Done does not save until there
    // are two.
    TAGMARKER marker;
    marker.name = typed;
    AddMarker(marker);
}

void CSHMarkerManagerDlg::OnDeleteMarker()
{
    auto* list = dynamic_cast<CListBox*>(GetDlgItem(IDC_MM_LIST));
    if (!list || list->GetCurSel() < 0)
        return;
    const CString name = list->GetText(list->GetCurSel()).substr(0, 1023);
    if (MessageBox("Delete \"" + name + "\"?\n\nYou cannot undo this operation.", kCaption,
                   orvex::mb::YESNO | orvex::mb::ICONQUESTION) != orvex::IDYES)
        return;
    // Taken out in memory only: the file keeps the marker until the next save.
    m_library.RemoveMarker(name);
    const int at = list->GetCurSel();
    // The list is refilled without the entry (the control keeps its sort).
    std::vector<CString> rest;
    for (int i = 0; i < list->GetCount(); ++i)
        if (i != at)
            rest.push_back(list->GetText(i));
    list->ResetContent();
    for (const CString& s : rest)
        list->AddString(s);
    list->SetCurSel(list->GetCount() > 0 ? 0 : -1);
    OnMarkerSelChange();
}

void CSHMarkerManagerDlg::OnCopyToPlate()
{
    const CString name = GetSelectedMarkerName().substr(0, 1023);
    if (name.empty()) {
        MessageBox("Please select a marker to add to the document.", kCaption, kWarn);
        return;
    }
    TAGMARKER marker;
    if (!FindLibraryMarker(name, marker))
        return;
    // Only markers with both detectors go to the plate, so a half-filled one stops here although
    // the library allows it during editing.
    if (!IsCompleteMarker(name)) {
        MessageBox("Please select a valid marker to add to the document", kCaption, kWarn);
        return;
    }
    if (!CopyMarkerToDocument(marker))
        return;
    // The document is known to exist here, because CopyMarkerToDocument returns false without one.
    // The inspector pointer stays null unless the command fills it in.
    CSHWellInspector* inspector = nullptr;
    m_document->DoCommand(m_document, SH_CMD_GETWELLINSPECTOR, 0, reinterpret_cast<intptr_t>(&inspector));
    if (inspector)
        inspector->Refresh();
}

void CSHMarkerManagerDlg::OnMarkerSelChange()
{
    if (!GridExists())
        return;
    // The boxes show the highlighted marker's detectors, and none while no
    // marker is highlighted: what they show is what a tick changes.
    const CString name = GetSelectedMarkerName();
    // Stays empty when nothing is highlighted or the name is not found, so that every box is
    // cleared.
    TAGMARKER marker;
    if (!name.empty())
        FindLibraryMarker(name, marker);
    for (ROWCOL r = 1; r <= m_grid->GetRowCount(); ++r) {
        const CString detector = m_grid->GetValueRowCol(r, 2);
        // Without the test for an empty name, a row with no detector name would match a marker's
        // empty slot and be ticked.
        const bool used = !detector.empty() &&
                          (AnsiEqualNoCase(detector, marker.detector1) || AnsiEqualNoCase(detector, marker.detector2));
        m_grid->SetValueRange(CGXRange(r, 1), used ? "1" : "0");
    }
}

void CSHMarkerManagerDlg::OnUseClicked(ROWCOL row)
{
    if (!GridExists())
        return;
    const CString name = GetSelectedMarkerName();
    // The box has already changed when this runs, so value is the new state: 1 asks to add the
    // detector, 0 to take it out. A refusal from AssignDetector therefore has to turn the box
    // back.
    const CString value = m_grid->GetValueRowCol(row, 1);
    auto flipBack = [&] { m_grid->SetValueRange(CGXRange(row, 1), value != "0" ? "0" : "1"); };
    if (name.empty()) {
        flipBack();
        MessageBox("Please select a marker first,\nthen select the detectors to add", kCaption,
                   orvex::mb::OK | orvex::mb::ICONINFORMATION);
        return;
    }
    if (m_detectorManager && m_detectorManager->IsPlateLocked())
        return;
    const int rc = AssignDetector(name, m_grid->GetValueRowCol(row, 2), value == "1");
    if (rc == 0)
        return;
    flipBack();
    if (rc == 1)
        MessageBox("You may select only two detectors for a marker", kCaption, kWarn);
    else if (rc == -2)
        MessageBox("You must select detectors with unique reporters", kCaption, kWarn);
}

// ---------------------------------------------------------------- properties

CSHMarkerPropertiesDlg::CSHMarkerPropertiesDlg(CSHSetupDoc* document, const CString& name, CWnd* parent)
    : CDialog(IDD_MARKER_PROPERTIES, parent), markerName(name), m_document(document)
{
    RegisterMarkerDialogs();
    if (m_document) {
        m_documentMarkers = m_document->GetMarkerStore();
        m_markerManager = m_document->GetMarkerManager();
        m_document->DoCommand(m_document, SH_CMD_GETDETECTORMANAGER, 0,
                              reinterpret_cast<intptr_t>(&m_detectorManager));
    }
    MapNotify(BN_CLICKED, IDC_MP_ADD, [this] { OnAddToMarkerManager(); });
}

BOOL CSHMarkerPropertiesDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    TAGMARKER m;
    // The texts come from the document's marker, not from one of the same name in the library,
    // which may have other detectors.
    if (m_documentMarkers && m_documentMarkers->FindMarker(markerName, m)) {
        detector1Text = m.detector1;
        detector2Text = m.detector2;
    }
    SetDlgItemText(IDC_MP_NAME, markerName);
    SetDlgItemText(IDC_MP_DETECTOR1, detector1Text);
    SetDlgItemText(IDC_MP_DETECTOR2, detector2Text);
    return TRUE;
}

// Brings the document's marker and its detectors into the library. It first compares, then asks
// for new names where they clash, and stores only after the last answer, so that Cancel in a
// prompt leaves the library as it was.
void CSHMarkerPropertiesDlg::OnAddToMarkerManager()
{
    if (!m_markerManager || !m_detectorManager)
        return;
    CSHDetectorsBlob& library = m_detectorManager->Library();
    const CSHDetectorsBlob* plate = m_document ? m_document->GetDetectorsBlob(0) : nullptr;
    TAGMARKER m;
    if (m_documentMarkers)
        m_documentMarkers->FindMarker(markerName, m);

    struct Slot {
        CString* text = nullptr; // the slot of m the detector came from
        CString original; // its name in the document
        // New: the library has no detector of this name. Same: it has one with equal reporter and
        // quencher. Different: the name is taken by a detector with another reporter or quencher.
        enum { New, Same, Different } state = New;
        bool add = false;
        TAGPROBE record;
    };
    Slot sides[2];
    sides[0].text = &m.detector1, sides[0].original = m.detector1;
    sides[1].text = &m.detector2, sides[1].original = m.detector2;
    // Ordered by name so that slots do not matter in the comparison with the stored marker: "B",
    // "A" on the plate and "A", "B" in the library count as the same pair. Each text pointer moves
    // along with its side, so a later rename still lands in the right slot.
    if (sides[1].original < sides[0].original)
        std::swap(sides[0], sides[1]);
    for (Slot& s : sides) {
        if (plate)
            plate->FindDetector(s.original, s.record);
        TAGPROBE known;
        if (!library.FindDetector(s.original, known))
            s.state = Slot::New;
        else if (known.reporter == s.record.reporter && known.quencher == s.record.quencher)
            s.state = Slot::Same;
        else
            s.state = Slot::Different;
    }

    TAGMARKER stored;
    if (m_markerManager->FindLibraryMarker(m.name, stored)) {
        CString a = stored.detector1, b = stored.detector2;
        if (b < a)
            std::swap(a, b);
        // The import is skipped only when the pair is the same and the library has both detectors
        // with equal reporters and quenchers. If one of these fails, the marker needs another
        // name.
        if (a == sides[0].original && b == sides[1].original && sides[0].state == Slot::Same &&
            sides[1].state == Slot::Same) {
            MessageBox("The identical marker \"" + m.name +
                           " \" already exists on this system.\n\nThe marker import will be skipped",
                       kCaption, orvex::mb::OK | orvex::mb::ICONINFORMATION);
            return;
        }
        CString typed = m.name;
        do {
            CSHNotUniqueDlg prompt(typed, 1, this);
            if (prompt.DoModal() != IDOK)
                return;
            typed = prompt.GetNewName();
        } while (m_markerManager->FindLibraryMarker(typed, stored));
        m.name = typed;
    }

    // Cancel for one detector only sets this flag, so the other may still be asked about before
    // everything is given up.
    bool abandoned = false;
    for (Slot& s : sides) {
        if (s.state == Slot::Same)
            continue;
        if (s.state == Slot::New) {
            // A detector the plate does not hold has no record to give.
            s.add = s.record.name[0] != 0;
            continue;
        }
        CString typed = s.original;
        TAGPROBE existing;
        bool cancelled = false;
        do {
            CSHNotUniqueDlg prompt(typed, 0, this);
            if (prompt.DoModal() != IDOK) {
                cancelled = true;
                break;
            }
            typed = prompt.GetNewName();
        } while (library.FindDetector(typed, existing));
        if (cancelled) {
            abandoned = true;
            continue;
        }
        // Suppose "P1" reports FAM on the plate and VIC in the library, and the user types "P2":
        // the record is stored as P2, the marker's slot says P2, and the library's P1 stays as it
        // is.
        s.record.SetName(typed);
        *s.text = typed;
        s.add = true;
    }
    if (abandoned)
        return;
    m_markerManager->AddMarker(m);
    for (Slot& s : sides)
        if (s.add)
            m_detectorManager->AddDetector(s.record);
}
