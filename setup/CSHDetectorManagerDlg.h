// The Detector Manager: the dialog in which users browse, find, create,
// duplicate, clear, import and export the detectors of the library and put
// them on the plate. Every document holds one, with that document's copy of
// the library; it also serves the hub's library requests while closed.
#pragma once

#include "CSHDetectorsBlob.h"
#include "Dialog.h"
#include "LibraryControls.h"

#include <memory>
#include <vector>

class CSHSetupDoc;
class CSHDetectorManagerDlg;

constexpr int IDD_DETECTOR_MANAGER = 144;
constexpr int IDD_DUPLICATE_DETECTOR = 176;
constexpr int IDC_DM_GRID = 1004;
constexpr int IDC_DM_ADD_TO_PLATE = 1168;
constexpr int IDC_DM_FILE = 1179;
constexpr int IDC_DM_FIND = 1181;
constexpr int IDC_DM_FIND_UP = 1182;
constexpr int IDC_DM_FIND_DOWN = 1183;
constexpr int IDC_DM_DONE = 1233;
constexpr int IDC_DUPLICATE_NAME = 1178;
constexpr int kColorCellControl = 0xF012;

enum : UINT {
    ID_DM_NEW = 6023,
    ID_DM_DUPLICATE = 6024,
    ID_DM_ADD_TO_PLATE = 6025,
    ID_DM_IMPORT = 6026,
    ID_DM_EXPORT = 6027,
    ID_DM_CLEAR = 6028,
    ID_DM_CLEAR_ALL = 6029,
    ID_DM_PROPERTIES = 6031,
};

class CSHDetectorManagerGrid : public CBaseGridWnd {
public:
    bool Initialize(CWnd* parent, CSHDetectorsBlob* library);
    // Row of the next match (no wrap), or -1.
    int Find(const CString& text, bool forwards);
    void Populate(bool plateLocked);

    void OnLButtonDown(UINT flags, CPoint pt) override;
    // Keys move as in every grid; the rows touched are selected whole.
    BOOL OnKeyDown(UINT key, UINT flags) override;
    void OnHeaderClick(ROWCOL row, ROWCOL col) override;
    BOOL OnLButtonDblClkRowCol(ROWCOL row, ROWCOL col, UINT flags, CPoint pt) override;

    int sortColumn = 1;
    bool sortAscending = true;
    CSHDetectorManagerDlg* owner = nullptr;

private:
    void SelectWholeRows();
    CSHDetectorsBlob* m_library = nullptr;
};

class CSHDuplicateDetectorDlg : public CDialog {
public:
    explicit CSHDuplicateDetectorDlg(CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    void OnOK() override;
    const CString& GetName() const { return name; }

    CString name;
};

class CSHDetectorManagerDlg : public CDialog {
public:
    explicit CSHDetectorManagerDlg(CWnd* parent = nullptr);
    ~CSHDetectorManagerDlg() override;

    bool SetDocument(CSHSetupDoc* document);
    void LoadDetectorLibrary();
    // False after a refused write, which was said; the manager then shows
    // the library as the file holds it.
    bool SaveDetectorLibrary();
    static CString GetDetectorLibraryPath();

    int AddDetector(const TAGPROBE& detector);
    int UpdateDetector(const TAGPROBE& detector);
    // Grid rows in display order while the grid window exists, table order
    // otherwise.
    bool GetDetectorAt(int index, TAGPROBE& out);
    bool FindDetector(const CString& name, TAGPROBE& out) const;
    bool HasTask(const CString& name) const { return m_library->HasTask(name); }
    void GetDefaultTask(CString& out) const { m_library->GetDefaultTask(out); }
    int RegisterTask(CString* name);
    bool GetTaskAt(int index, CString& out) const;
    void SetPlateLocked(bool locked);
    int IsPlateLocked() const { return m_plateLocked; }
    void Refresh();
    bool SetPlateDetectors(std::vector<TAGPROBE>& detectors);
    void AddToPlate(const TAGPROBE& detector);
    void SelectRow(int row);
    // Selects the grid row that shows the detector of that name (the
    // rows are sorted, so a new detector's row is not the last one).
    void SelectDetector(const CString& name);

    // The hub's library requests (4000, 4001, 4003, 4070, 4071, 4073,
    // 4275, 4278, 4352); false for any other.
    bool ServeRequest(int32_t request, intptr_t param, intptr_t data);

    BOOL OnInitDialog() override;
    // Enter does not close the Detector Manager: Done does.
    void OnOK() override {}
    void DoDataExchange(CDataExchange* dx) override;
    void OnCommand(UINT id);
    void OnDone();
    void OnFind(bool forwards);
    void OnFileButton();
    void OnDuplicate();
    void OnAddToPlate();
    void OnClear();
    void OnClearAll();
    void OnImport();
    void OnExport();
    void OnProperties();
    void OnHeaderSort(ROWCOL col);

    CSHDetectorsBlob& Library() { return *m_library; }
    // Only while the dialog's window exists.
    CSHDetectorManagerGrid& Grid() { return *m_grid; }
    bool GridExists() const;

private:
    // The first selected row's detector name; empty when none is selected.
    CString SelectedName();
    std::vector<ROWCOL> SelectedRows() const;
    void WriteSortProfile();
    void ApplyLock();
    // The document's well inspector shows the plate's detectors again.
    void RefreshInspector();

    CUpDownArrowButton m_findUp;
    CDropArrowButton m_file;
    CUpDownArrowButton m_findDown;
    // Made with each showing and gone with the window, before its widget.
    std::unique_ptr<CSHDetectorManagerGrid> m_grid;
    CSHSetupDoc* m_document = nullptr;
    std::unique_ptr<CSHDetectorsBlob> m_library;
    int m_plateLocked = 0;
};
