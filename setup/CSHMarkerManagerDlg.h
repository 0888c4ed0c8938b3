// The Marker Manager: the editor of the installation's marker library. It
// lists the markers, creates and deletes them, pairs two detectors of the
// detector library into a marker, takes markers over from an imported
// detector file and copies a complete marker into an allelic plate. Every
// document embeds one; the hub's marker library requests reach it closed.
#pragma once

#include "CSHMarkersBlob.h"
#include "Dialog.h"
#include "SetupGridControls.h"

#include <vector>

class CSHSetupDoc;
class CSHDetectorManagerDlg;
class CSHMarkerManagerDlg;
struct TAGPROBE;

constexpr int IDD_MARKER_MANAGER = 173;
constexpr int IDD_NEW_MARKER = 174;
constexpr int IDD_MARKER_PROPERTIES = 178;
constexpr int IDC_MM_CREATE = 1215;
constexpr int IDC_MM_DELETE = 1216;
constexpr int IDC_MM_LIST = 1217;
constexpr int IDC_MM_COPY = 1218;
constexpr int IDC_MM_GRID = 1219;
constexpr int IDC_NEW_MARKER_NAME = 1178;
constexpr int IDC_MP_NAME = 1178;
constexpr int IDC_MP_DETECTOR1 = 1235;
constexpr int IDC_MP_DETECTOR2 = 1180;
constexpr int IDC_MP_ADD = 1236;

// Registers the templates 173, 174 and 178 (once).
void RegisterMarkerDialogs();

class CSHMarkerManagerGrid : public CBaseGridWnd {
public:
    bool Initialize(CWnd* parent, CSHMarkersBlob* library, CSHDetectorManagerDlg* detectorManager);
    BOOL OnLButtonClickedRowCol(ROWCOL row, ROWCOL col, UINT flags, CPoint pt) override;
    void OnClickedButtonRowCol(ROWCOL row, ROWCOL col) override;

    CSHMarkersBlob* library = nullptr;
    CSHDetectorManagerDlg* detectorManager = nullptr;
    CSHMarkerManagerDlg* owner = nullptr;
};

// The name prompt of Create Marker: any text is taken, an empty one too.
class CSHNewMarkerDlg : public CDialog {
public:
    explicit CSHNewMarkerDlg(CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    void OnOK() override;

    CString name;
};

class CSHMarkerManagerDlg : public CDialog {
public:
    explicit CSHMarkerManagerDlg(CWnd* parent = nullptr);
    ~CSHMarkerManagerDlg() override;

    bool SetDocument(CSHSetupDoc* document);
    void LoadMarkers();
    // False after a refused write, which was said; the manager then shows
    // the markers as the file holds them.
    bool SaveMarkers(bool purge);
    static CString GetMarkersFilePath();

    int AddMarker(const TAGMARKER& marker);
    bool GetMarkerAt(int index, TAGMARKER& out) const;
    bool FindLibraryMarker(const CString& name, TAGMARKER& out) const;
    bool FindMarkerByDetector(const CString& detector, CString& marker) const;
    bool IsCompleteMarker(const CString& name) const;
    bool ValidateMarkers(CStringList& invalid) const;
    CString GetSelectedMarkerName() const;
    // 0 changed, 1 refused, -2 the reporter of the other detector is the same.
    int AssignDetector(const CString& marker, const CString& detector, bool use);
    bool ImportMarkers(std::vector<TAGPROBE>& detectors, int count);
    bool CopyMarkerToDocument(const TAGMARKER& marker);
    void FillListAndGrid();
    void RefreshView();

    // The hub's library requests (4050, 4051, 4053); false for any other.
    bool ServeRequest(int32_t request, intptr_t param, intptr_t data);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCreateMarker();
    void OnDeleteMarker();
    void OnCopyToPlate();
    void OnMarkerSelChange();
    // The Use box of a grid row was clicked.
    void OnUseClicked(ROWCOL row);

    CSHMarkersBlob& Library() { return m_library; }
    CSHDetectorManagerDlg* DetectorManager() const { return m_detectorManager; }
    // Only while the dialog's window exists.
    CSHMarkerManagerGrid& Grid() { return *m_grid; }
    bool GridExists() const;

private:
    bool IsLocked() const;
    void SelectListEntry(const CString& name);

    CSHSetupDoc* m_document = nullptr;
    CSHMarkersBlob m_library;
    CSHDetectorManagerDlg* m_detectorManager = nullptr;
    // Made with each showing and gone with the window.
    std::unique_ptr<CSHMarkerManagerGrid> m_grid;
};

// A plate's marker, shown with its two detectors, and copied on request into
// this installation's marker and detector libraries.
class CSHMarkerPropertiesDlg : public CDialog {
public:
    CSHMarkerPropertiesDlg(CSHSetupDoc* document, const CString& markerName, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    void OnAddToMarkerManager();

    CString markerName;
    CString detector1Text;
    CString detector2Text;

private:
    CSHSetupDoc* m_document;
    CSHMarkersBlob* m_documentMarkers = nullptr;
    CSHMarkerManagerDlg* m_markerManager = nullptr;
    CSHDetectorManagerDlg* m_detectorManager = nullptr;
};
