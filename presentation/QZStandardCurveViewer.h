// The frame of a standard curve page: one graph of Ct over the logarithm
// of the starting quantity, a control strip with a detector choice and
// three legend lines, and a footer repeating them. A plug-in derives its
// page from it and fills the plot buffer and the lines; the members are
// open to it.
#pragma once

#include "Controls.h"
#include "Dialog.h"
#include "QZGraph.h"
#include "QZViewerPanel.h"

#include <cstdint>
#include <vector>

class CQZStandardCurveViewer;

inline constexpr int IDD_QZ_STDCURVE_CONTROL = 911;
inline constexpr int IDC_QZ_STDCURVE_DETECTOR = 8067;
inline constexpr int IDC_QZ_STDCURVE_LINE1 = 8097;
inline constexpr int IDC_QZ_STDCURVE_LINE2 = 8098;
inline constexpr int IDC_QZ_STDCURVE_LINE3 = 8099;
inline constexpr int IDC_QZ_STDCURVE_GRAPH = 130;

class CQZStandardCurveViewerControl : public CDialog {
public:
    CQZStandardCurveViewerControl(CQZStandardCurveViewer* viewer, CWnd* parent);

    CString GetLine1Text() const { return m_strLine1; }
    CString GetLine2Text() const { return m_strLine2; }
    CString GetLine3Text() const { return m_strLine3; }
    // Stored only: the labels show them at the next exchange into the dialog.
    CString SetLine1Text(CString text) { return m_strLine1 = std::move(text); }
    CString SetLine2Text(CString text) { return m_strLine2 = std::move(text); }
    CString SetLine3Text(CString text) { return m_strLine3 = std::move(text); }
    CString GetCurrentDetectorName() const { return m_strCurrentDetector; }
    CString SetCurrentDetectorName(CString name) { return m_strCurrentDetector = std::move(name); }

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    CComboBox m_DetectorCombo;
    CStatic m_Line1Label, m_Line2Label, m_Line3Label;
    CString m_strLine1, m_strLine2, m_strLine3;
    CString m_strCurrentDetector;
    CQZStandardCurveViewer* m_pViewer;

protected:
    void OnSelEndOkDetector();
};

class CQZStandardCurveViewer : public CQZViewerPanel {
public:
    explicit CQZStandardCurveViewer(CXDispatch* qz);
    ~CQZStandardCurveViewer() override;

    bool Populate(POPULATE_REASON reason) override = 0;
    CQZGraph* GetGraphPtr() override { return &m_Graph; }
    IPanel* SearchID(int id) override;
    CDialog* GetViewerControlPtr() override { return m_pControl; }
    // "Detector: " and the detector, then the three lines unless it is "All".
    CString GetFooterDataLine() override;
    CString GetFooterWellsLine() override { return {}; }

    // The buffer's value at column + 2 x wells x row; no value outside the
    // buffer, at the no-point mark or for NaN.
    static int16_t GetDataCallback(int16_t row, int16_t column, double* out, intptr_t client);
    static int16_t GetLabelCallback(int16_t row, int16_t column, char* text, int16_t size, intptr_t client);
    static int16_t GetStringCallback(int16_t code, char* text, int16_t size, intptr_t client);
    void SelEndOkDetectorCombo();

protected:
    int OnCreateViewer();
    void OnDestroyViewer();

    CQZGraph m_Graph;
    // Series after series, two values (x, y) per point, up to the plate's
    // wells per series; the largest float marks no point.
    std::vector<float> m_PlotBuffer;
    CQZStandardCurveViewerControl* m_pControl = nullptr;
};
