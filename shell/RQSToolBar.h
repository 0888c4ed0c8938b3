// The study tool bar of the main frame: "Omit" and the "Data:",
// "Calibrator:" and "Orientation:" choices, placed over the bar's own
// buttons at their indexes. It hands the user's choices to the active
// study document; with no study document active it sends nothing.
#pragma once

#include "Bars.h"
#include "Controls.h"
#include "StudyToolBar.h"

#include <functional>

class CSHDoc;

constexpr UINT ID_RQS_DATATYPE = 6043;
constexpr UINT ID_RQS_CALIBRATOR = 6045;
constexpr UINT ID_RQS_ORIENTATION = 6046;
constexpr UINT ID_RQS_DATALABEL = 6047;
constexpr UINT ID_RQS_CALIBRATORLABEL = 6048;
constexpr UINT ID_RQS_ORIENTATIONLABEL = 6049;
constexpr UINT ID_RQS_OMIT = 6050;

// The bar's own labels and lists, made in code on the bar.
class CRQSLabel : public CStatic {
public:
    BOOL Create(const std::string& text, const CRect& rect, CWnd* parent, int id)
    {
        return CreateControl(ControlKind::Static, text, 0, rect, parent, id);
    }
};

class CRQSCombo : public CComboBox {
public:
    BOOL Create(const CRect& rect, CWnd* parent, int id)
    {
        return CreateControl(ControlKind::ComboBox, "", 0, rect, parent, id);
    }
};

class CRQSToolBar : public CToolBar, public IStudyToolBar {
public:
    CRQSToolBar();

    // The document the bar speaks to: the active document when it is a
    // study, else none.
    void SetActiveDocumentSource(std::function<CSHDoc*()> source) { m_activeDocument = std::move(source); }

    // 0, or -1 when a control cannot be made.
    int CreateControls();

    CString GetDataType() const override;
    CString GetCalibrator() const override;
    CString GetOrientation() const override;
    void FillCalibrators(const CStringList& names, const CString& current) override;
    void ResetChoices() override;

    CButton m_Omit;
    CRQSLabel m_DataLabel;
    CRQSLabel m_CalibratorLabel;
    CRQSLabel m_OrientationLabel;
    CRQSCombo m_DataType;
    CRQSCombo m_Calibrator;
    CRQSCombo m_Orientation;

private:
    CSHDoc* ActiveStudy() const;

    std::function<CSHDoc*()> m_activeDocument;
};
