// The Well Inspector: a modeless tool window of one plate document that
// shows what the selected wells have in common and writes edits to all of
// them through the document's well requests.
#pragma once

#include "CSHInspectorLists.h"
#include "CSHWellInspectorGrid.h"
#include "Dialog.h"
#include "OnSelectWell.h"
#include "WellRecord.h"

#include <QPoint>

#include <memory>
#include <string>
#include <vector>

class CSHSetupDoc;
class QObject;

// Dialog template and control ids.
enum : int {
    IDD_WELLINSPECTOR = 141,
    IDC_WI_WELLS = 1174,
    IDC_WI_SAMPLELABEL = 1192,
    IDC_WI_SAMPLENAME = 1172,
    IDC_WI_GRID = 1175,
    IDC_WI_OMIT = 1171,
    IDC_WI_ADDMARKER = 1169,
    IDC_WI_ADDDETECTOR = 1222,
    IDC_WI_REMOVE = 1178,
    IDC_WI_PASSIVELABEL = 1193,
    IDC_WI_PASSIVEREF = 1173,
    IDC_WI_CLOSE = 1179,
};

inline constexpr const char* kWellInspectorSection = "Well Inspector Options";

class CSHWellInspector : public CDialog {
public:
    CSHWellInspector();
    ~CSHWellInspector() override;

    bool CreateForDocument(CSHSetupDoc* document);
    void ShowInspector(bool show);
    void SavePlacement();
    void RestorePlacement();
    void Refresh();
    void FillFromSelection();
    void UpdateForSelection(const ONSELECTWELL* selection);
    void SetPlateLocked(int locked);
    int IsPlateLocked() const { return m_bLockUI; }
    void SetMarkerMode(int value);
    void SetPosNegMode(int value);
    void SetAltPosNegMode(int value);
    int GetMarkerMode() const { return markerMode; }
    int GetPosNegMode() const { return posNegMode; }
    int GetAltPosNegMode() const { return altPosNegMode; }
    int GetMarkerCount() const;
    void GetTaskChoiceList(std::string& out) const;
    void DisableForCalibrationPlate();
    void FillPassiveReferenceCombo();
    std::string GetWellText(bool first) const;
    void OmitSelectedWells(int mode);
    int GetOmitCheck() const;
    void OpenDetectorProperties(const std::string& name);
    void OpenMarkerProperties(const std::string& name);
    // What the document's SH_CMD_SHOWWELLINSPECTOR does for this inspector
    // (the other documents' inspectors are the document's business).
    void ShowFromApplication(bool show);

    // Rows and writes.
    int FillUseCell(ROWCOL row);
    std::string FillTaskCell(TAGPROBE record, ROWCOL row);
    float FillQuantityCell(TAGPROBE record, ROWCOL row);
    void ApplyUseToWells(ROWCOL row, bool add, bool allWells);
    void ApplyTaskToWells(ROWCOL row, const std::string& task);
    void ApplyQuantityToWells(ROWCOL row);
    static bool FitsDetectorLimit(int count) { return count < 5; }

    // Placement helpers (screen coordinates).
    void KeepOnScreen(CRect& rect) const;
    // The top left corner of a window of that width placed for the first time.
    QPoint FirstPosition(int width) const;
    void EnsureMinimumHeight(CRect& rect);
    void LayoutControls(int w, int h);

    CSHWellInspectorGrid& Grid() { return grid; }
    CSHDetectorList* DetectorStore() const { return detectorStore; }

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void DoDataExchange(CDataExchange* dx) override;

    // Handlers.
    void OnAddDetector();
    void OnAddMarker();
    void OnRemove();
    void OnClose();
    void OnSampleNameKillFocus();
    void OnPassiveReferenceSelected();
    void FocusSampleName();
    // An activation: the sample name takes the focus, unless the grid was
    // told to keep it (below).
    void FocusOnActivation();

    // Child controls, bound at data exchange.
    CButton m_addDetector, m_addMarker, m_remove, m_close, m_omit;
    CStatic m_passiveLabel, m_sampleLabel, m_wellList;
    CComboBox m_passiveRef;
    CEdit m_sampleName;

    float mixedQuantity = -1.0f;
    float noQuantity = -999.9f;
    CSHWellInspectorGrid grid;
    CSHSetupDoc* host = nullptr;
    CSHDetectorList* detectorStore = nullptr;
    CSHMarkerList* markerStore = nullptr;
    int created = 0;
    int plateColumns = 0, plateRows = 0, plateWellCount = 0;
    int m_bLockUI = 0;
    int markerMode = 0;
    int posNegMode = 0;
    int altPosNegMode = 0;
    std::string wellListText;
    std::string firstWellName;
    // The Omit Well box as last set, for its three-state click order.
    int m_omitState = 0;
    // Set by a box about a grid cell's edit: however the window manager
    // passes the keys on when the box goes, the window's activations give
    // them back to the grid until the focus goes to another of its controls.
    bool m_gridKeepsFocus = false;
    // Turns the window's activations into FocusSampleName.
    std::unique_ptr<QObject> m_activation;

private:
    // The wells an edit or a fill visits, from 1 (every well of the plate
    // with all), and one well read and written through the document.
    std::vector<int> SelectedWells(bool all = false) const;
    std::vector<int> WellsOf(const ONSELECTWELL& selection) const;
    TAGWELL ReadWell(int n) const;
    void WriteWell(int n, TAGWELL& well) const;
    int WellCount() const;
    void BuildWellListText(const ONSELECTWELL* selection, int wellCount);
    void FillSampleName();
    void FillOmitCheck();
    void EnableEditing(bool enable);
    std::string Cell(ROWCOL row, ROWCOL col) const { return grid.GetValueRowCol(row, col); }
    void SetCell(ROWCOL row, ROWCOL col, const std::string& text);
    bool FindRowDetector(ROWCOL row, TAGPROBE& out) const;
    std::string PlateTask(const std::string& text) const;
    void RedrawGrid();
    int ProfileInt(const std::string& key, int def) const;
    void WriteProfile(const std::string& key, int value) const;
    const char* Caption() const;
};
