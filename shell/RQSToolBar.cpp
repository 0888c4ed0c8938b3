/*
 * Replaces some buttons of an existing tool bar with an Omit button, labels and combo boxes, and
 * passes the user's picks to the active study document. Each handler looks the document up at the
 * moment of the event, so a pick without an active study is dropped. CreateControls needs the
 * bar's buttons to be there already, as it finds its places by their positions. The calibrator
 * names depend on the study and arrive later through FillCalibrators.
 */
#include "RQSToolBar.h"

#include "CSHDoc.h"

#include "Presenter.h"
#include "RequestIds.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFont>
#include <QToolBar>
#include <QWidget>

namespace {

constexpr int kListHeight = 200;
constexpr int kControlHeight = 24;

// One control to be placed: index is the position of the button it replaces, counted in the row
// before any change, and kind selects the way it is created.
struct Place {
    int index;
    UINT id;
    ControlKind kind;
    int width;
    const char* text;
};

} // namespace

CRQSToolBar::CRQSToolBar()
{
    MapNotify(CBN_SELENDOK, ID_RQS_DATATYPE, [this] {
        if (CSHDoc* doc = ActiveStudy())
            doc->SendEventToApplication(AP_EVENT_RQDATATYPECHANGED, 0, RQDataTypeCode(GetDataType()));
    });
    MapNotify(CBN_SELENDOK, ID_RQS_ORIENTATION, [this] {
        if (CSHDoc* doc = ActiveStudy())
            doc->SendEventToApplication(AP_EVENT_RQORIENTATIONCHANGED, 0, RQOrientationCode(GetOrientation()));
    });
    MapNotify(CBN_SELENDOK, ID_RQS_CALIBRATOR, [this] {
        if (CSHDoc* doc = ActiveStudy())
            doc->ChooseCalibrator(GetCalibrator());
    });
    MapNotify(BN_CLICKED, ID_RQS_OMIT, [this] {
        if (CSHDoc* doc = ActiveStudy()) {
            // Lives to the end of the block, so the busy state covers the whole event call.
            orvex::BusyScope busy;
            doc->SendEventToApplication(AP_EVENT_RQOMIT, 0, 0);
        }
    });
}

// Null when no lookup is set, no document is active or the active one is no study, so callers need
// a single test.
CSHDoc* CRQSToolBar::ActiveStudy() const
{
    CSHDoc* doc = m_activeDocument ? m_activeDocument() : nullptr;
    return doc && doc->IsRQS() ? doc : nullptr;
}

int CRQSToolBar::CreateControls()
{
    QToolBar* bar = GetToolBar();
    if (!bar)
        return -1;
    const Place places[] = {
        {14, ID_RQS_OMIT, ControlKind::Button, 40, "Omit"},
        {16, ID_RQS_DATALABEL, ControlKind::Static, 40, "Data:"},
        {17, ID_RQS_DATATYPE, ControlKind::ComboBox, 140, ""},
        {19, ID_RQS_CALIBRATORLABEL, ControlKind::Static, 80, "Calibrator:"},
        {20, ID_RQS_CALIBRATOR, ControlKind::ComboBox, 140, ""},
        {22, ID_RQS_ORIENTATIONLABEL, ControlKind::Static, 90, "Orientation:"},
        {23, ID_RQS_ORIENTATION, ControlKind::ComboBox, 100, ""},
    };
    // Must keep the order of the table above: the pointer is cast according to the kind at the
    // same index, so a swapped pair would be cast to the wrong class.
    CWnd* controls[] = {&m_Omit, &m_DataLabel, &m_DataType, &m_CalibratorLabel, &m_Calibrator, &m_OrientationLabel,
                        &m_Orientation};
    // The buttons the controls take the places of, before any is replaced.
    const QList<QAction*> actions = bar->actions();
    QFont font("Microsoft Sans Serif");
    font.setPointSize(10);
    for (size_t i = 0; i < std::size(places); ++i) {
        const Place& p = places[i];
        // The highest index is 23, so a bar with fewer than 24 actions makes the creation fail.
        if (p.index >= actions.size())
            return -1;
        CWnd* control = controls[i];
        const CRect rect(0, 0, p.width, kControlHeight);
        const int id = static_cast<int>(p.id);
        BOOL made = FALSE;
        if (p.kind == ControlKind::Button)
            made = m_Omit.Create(ControlKind::Button, p.text, 0, rect, this, id);
        else if (p.kind == ControlKind::Static)
            made = static_cast<CRQSLabel*>(control)->Create(p.text, rect, this, id);
        else
            made = static_cast<CRQSCombo*>(control)->Create(rect, this, id);
        QWidget* w = made ? control->GetWidget() : nullptr;
        if (!w)
            return -1;
        w->setFont(font);
        w->setFixedWidth(p.width);
        if (p.kind == ControlKind::Button)
            w->setFixedHeight(kControlHeight);
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            combo->setObjectName(QString("rqsCombo%1").arg(p.id));
            // The view's window is the drop-down itself, so this limits the open list and not the
            // box in the bar.
            combo->view()->window()->setMaximumHeight(kListHeight);
            combo->setProperty("orvexListHeight", kListHeight);
        }
        // The old button marks the spot, so the widget goes in before it and the button is removed
        // afterwards. The positions come from the list copied before the loop, which these changes
        // don't alter.
        bar->insertWidget(actions[p.index], w);
        bar->removeAction(actions[p.index]);
    }
    // These texts are also what GetDataType returns and RQDataTypeCode turns into a code, so a
    // changed wording must be matched there.
    for (const char* text : {"Delta Rn vs Cycle", "Ct vs Well Position", "Rn vs Cycle"})
        m_DataType.AddString(text);
    for (const char* text : {"Detector", "Sample"})
        m_Orientation.AddString(text);
    if (auto* combo = qobject_cast<QComboBox*>(m_Calibrator.GetWidget()))
        combo->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ResetChoices();
    return 0;
}

CString CRQSToolBar::GetDataType() const { return m_DataType.GetWindowText(); }
CString CRQSToolBar::GetCalibrator() const { return m_Calibrator.GetWindowText(); }
CString CRQSToolBar::GetOrientation() const { return m_Orientation.GetWindowText(); }

void CRQSToolBar::FillCalibrators(const CStringList& names, const CString& current)
{
    m_Calibrator.ResetContent();
    for (const CString& name : names)
        m_Calibrator.AddString(name);
    // Keeps the current calibrator if it is still listed. With A, B and C, a current B selects
    // index 1, and an unknown D falls back to 0; an empty list leaves -1, no selection.
    int at = m_Calibrator.FindStringExact(-1, current);
    if (at < 0 && !names.empty())
        at = 0;
    m_Calibrator.SetCurSel(at);
    // The document is told even if the selection is the old one, since the fallback may have
    // changed it. With nothing selected it hears nothing.
    if (at >= 0)
        if (CSHDoc* doc = ActiveStudy())
            doc->ChooseCalibrator(GetCalibrator());
}

// Sets the two fixed boxes back to their first entries without sending the document an event from
// here; the calibrator is left alone.
void CRQSToolBar::ResetChoices()
{
    m_DataType.SetCurSel(0);
    m_Orientation.SetCurSel(0);
}
