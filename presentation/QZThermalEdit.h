// The thermal profile editor: a tab control over the profile graph, with a
// strip of controls below it for adding stages and steps and for the sample
// volume, the dissociation segment and Z400 emulation. The editor owns the
// stage list; the graph draws it, edits single values in place and prints
// it; every change is reported to the host document as "modified".
#pragma once

#include "CXDispatch.h"
#include "Framework.h"
#include "TProtocol.h"

#include <cstdint>
#include <string>
#include <vector>

#if defined(__GNUC__)
#define QZ_EXPORT __attribute__((visibility("default")))
#else
#define QZ_EXPORT
#endif

// Dialog templates and control ids of the editor.
inline constexpr int IDD_QZ_THERMALEDIT_CONTROLS = 907;
inline constexpr int IDD_QZ_THERMALEDIT = 908;
inline constexpr int IDC_QZ_ADDCYCLE = 8046;
inline constexpr int IDC_QZ_ADDHOLD = 8047;
inline constexpr int IDC_QZ_ADDSTEP = 8049;
inline constexpr int IDC_QZ_THERMALEDIT_TAB = 8051;
inline constexpr int IDC_QZ_SAMPLEVOLUME = 8052;
inline constexpr int IDC_QZ_DISSOCIATION = 8053;
inline constexpr int IDC_QZ_MELTSTART = 8054;
inline constexpr int IDC_QZ_Z400 = 8055;
inline constexpr int IDC_QZ_HELP = 8108;
// The message the strip posts to the editor for every change of its values.
inline constexpr UINT WM_QZ_CHANGEPROTOCOL = WM_USER + 510;
inline constexpr int kQZHelpContextThermalEdit = 1070;

class CQZThermalEdit;
class CQZThermalEditGraph;

// The values of the in-place edit as they are typed: sign, whole part and
// fraction (tenths, or minutes and seconds). ok false when the text is not
// of the kind's form.
struct QZTypedValue {
    bool ok = false;
    bool negative = false;
    int whole = 0; // whole degrees, minutes, or the plain number
    int part = 0;  // tenths, or seconds
};
// kind: 2 repetitions, 3 and 4 temperature-like, 5 and 6 time-like.
QZ_EXPORT QZTypedValue QZParseTyped(int kind, const std::string& text);
// The melting start temperature as typed ("55" or "55.5"), in tenths, and
// whether it lies within 200..600.
QZ_EXPORT int QZParseMeltingStart(const std::string& text, bool* valid);

class QZ_EXPORT CQZThermalEditControls : public CDialog {
public:
    explicit CQZThermalEditControls(CQZThermalEdit* owner = nullptr);
    ~CQZThermalEditControls() override;

    virtual void WinHelp(uintptr_t data, UINT command = 1);
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    // The buttons' state after each repaint of the graph.
    void UpdateButtons();

    CButton m_Z400Check;
    CButton m_AddStep;
    CEdit m_MeltStart;
    CButton m_Dissociation;
    CEdit m_SampleVolumeEdit;
    CButton m_AddHold;
    CButton m_AddCycle;
    int m_nZ400Emulation = 0;
    int m_nAppendMelting = 0;
    int m_nTCControlsEnabled = 1;
    int m_nDissociationAllowed = 1;
    int m_nStartTempMsgShown = 0;
    int m_nSampleVolume = 50;
    int m_nMeltingStartTemp = 600;
    bool m_bReady = false;
    bool m_bNotify = true;

    CQZThermalEdit* m_pOwner;

    // Validates the typed start temperature for GetThermalProtocol.
    bool CheckMeltingStart(int* value);
    void ShowMeltingStart();

private:
    void OnAddStage(bool cycle);
    void OnAddStep();
    void OnKillfocusSampleVolume();
    void OnChangeSampleVolume();
    void OnDissociation();
    void OnKillfocusMeltStart();
    void OnChangeMeltStart();
    void OnZ400();
    void PostChange();
    void ShowStartTempMessage(const std::string& typed);
};

// One clickable region of the graph.
struct Hotspot {
    uint16_t kind = 0;
    RECT rect{};
    uint16_t stage = 0;
    uint16_t step = 0;
};

class QZ_EXPORT CQZThermalEditEdit : public CEdit {
public:
    CQZThermalEditEdit();
    ~CQZThermalEditEdit() override;
};

class QZ_EXPORT CQZThermalEditGraph : public CScrollView {
public:
    static constexpr uint16_t kNone = 32767;

    CQZThermalEditGraph();
    ~CQZThermalEditGraph() override;

    void OnDraw(CDC* dc) override;
    // The listing of the profile (the editor's Print).
    void Print(CDC* dc, CPrintInfo* info);
    // The edit box lost the focus: take over or refuse its value, and
    // close the box. True when a value was taken over.
    bool CommitEdit();
    // Tab (forward) or Shift+Tab in the edit box: its value taken over,
    // the next value box (or the previous one) opened; a refused value
    // opens its own box again.
    void TabEdit(bool forward);

    // y of a temperature (tenths) in a drawing of usable height h.
    static int TempY(int h, int tenths) { return h - 10 - ((4 * h / 5 - 20) * tenths) / 1000; }

    uint16_t m_nSelStartStage = 0, m_nSelStartStep = 0;
    uint16_t m_nSelEndStage = 0, m_nSelEndStep = 0;
    uint16_t m_nInsertMode = 1;
    int m_nUsableHeight = 0;
    int m_nStepWidth = 80;
    std::vector<Hotspot> m_Hotspots;
    int m_nEditIndex = -1;
    CQZThermalEditEdit m_Edit;
    CQZThermalEdit* m_pOwner = nullptr;
    CFont m_FontNormal, m_FontBold;
    int m_nScrollBarHeight = 0;
    int m_nPrintLine = 0;
    bool m_bPlateReadMode = false;

    void ClearSelection();

private:
    LRESULT OnCreate();
    void OnSizeView();
    void OnLButtonDown(WPARAM keys, LPARAM point);
    void OnKeyDown(UINT vk);
    void Repaint();
    void PrintLine(CDC* dc, const std::string& text, int perPage, int& onPage);
    std::string ValueText(const Hotspot& spot) const;
    int StoredValue(const Hotspot& spot) const;
    // Opens the edit box over the value box of that index.
    void OpenEdit(size_t index);
    // The index of the value box of that kind, stage and step as drawn now.
    int FindSpot(const Hotspot& spot) const;

    Hotspot m_EditSpot;
    // The value boxes as the user saw them while typing, and whether a box
    // has just closed: a click that took the focus from the box closes it
    // (and may move the drawing) before the click itself arrives.
    std::vector<Hotspot> m_SeenHotspots;
    bool m_bJustClosed = false;
    bool m_bEditing = false;
    bool m_bClosing = false;
};

class QZ_EXPORT CQZThermalEdit : public CDialog {
public:
    CQZThermalEdit(CXDispatch* host = nullptr, bool plateReadMode = false, CWnd* parent = nullptr);
    ~CQZThermalEdit() override;

    int Create(CWnd* parent);
    void Populate(TAGTPROTOCOL& protocol, bool quiet);
    int GetThermalProtocol(TAGTPROTOCOL& protocol);
    int InsertStage(uint16_t index, TAGTCYCLE& stage);
    int DeleteStage(uint16_t index);
    int GetStageData(uint16_t index, TAGTCYCLE& stage);
    int SetStageData(uint16_t index, TAGTCYCLE& stage);
    uint16_t GetNumStages() const { return static_cast<uint16_t>(m_Stages.size()); }
    int GetInsertionLocation(uint16_t& stage, uint16_t& step, int& before);
    int GetSampleVolume() const { return m_Controls.m_nSampleVolume; }
    void SetSampleVolume(int volume);
    int GetMeltingStartTemp() const { return m_Controls.m_nMeltingStartTemp; }
    void SetMeltingStartTemp(int tenths, bool show);
    int GetAppendMeltingProtocol() const { return m_Controls.m_nAppendMelting; }
    void SetAppendMeltingProtocol(int on);
    void SetZ400Emulation(int on);
    void EnableTCControls(int enable);
    void EnableDissociationControls(bool allowed) { m_Controls.m_nDissociationAllowed = allowed ? 1 : 0; }
    void SetPlateReadMode(bool on) { m_bPlateReadMode = on; }
    int GetIdleSetpoint() const { return 25; }
    int GetViewMode() const;
    bool IsThermalEditMode() const { return GetViewMode() == 0; }
    bool IsAutoIncrementMode() const { return GetViewMode() == 1; }
    bool IsDataCollectionMode() const { return GetViewMode() == 2; }
    void Print(CDC* dc, CPrintInfo* info);

    CXDispatch* GetHost() const { return m_pHost; }
    CQZThermalEditGraph* GetGraph() const { return m_pGraph; }
    CQZThermalEditControls& GetControls() { return m_Controls; }
    CTabCtrl& GetTab() { return m_Tab; }

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    // Where a stage template may go for the graph's insertion point: the
    // index, or -1 when the point is not at a stage boundary.
    int StageInsertIndex();

    int DeleteSteps(uint16_t firstStage, uint16_t firstStep, uint16_t lastStage, uint16_t lastStep);
    void ManageGeometry();
    void OnSize();
    void OnDestroy();
    void OnSelchangeThermalEditorTab();
    long OnChangeProtocol(unsigned int wParam, long lParam);

private:
    void ReportModified();
    void RepaintGraph();

    CQZThermalEditGraph* m_pGraph = nullptr;
    CQZThermalEditControls m_Controls;
    std::vector<TAGTCYCLE> m_Stages;
    CXDispatch* m_pHost;
    bool m_bPlateReadMode;
    bool m_bNotify = true;
    CTabCtrl m_Tab;
};
