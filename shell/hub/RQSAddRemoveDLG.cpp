/*
 * Lets the user change a study's plates and collect detector and sample pairs for its application.
 * Button and list events go to lambdas set up in the constructor; plate changes go through the
 * document, after which Refill reads the plates back from the file manager and the detectors from
 * the director. The chosen detector decides which samples are listed, and every way of adding a
 * pair ends in AddQueryEntry. The pairs gather in m_Entries, which the dialog owns, lends to the
 * document by address on OK and then frees.
 */
#include "RQSAddRemoveDLG.h"

#include "CSHDoc.h"
#include "PlateDirector.h"
#include "StudyToolBar.h"

#include "KVR2FileManager.h"
#include "RQSQueryEntry.h"
#include "RequestIds.h"

namespace {

// The static initialiser runs on the first call alone, so building the dialog again does not
// register the template twice.
void RegisterTemplate()
{
    static const bool once = [] {
        DialogTemplate t;
        t.id = IDD_RQS_ADDREMOVE;
        t.caption = "Add/Remove Plates";
        t.size = CSize(340, 232);
        t.controls = {
            {ControlKind::Static, -1, "Plates", CRect(7, 7, 127, 16), 0},
            {ControlKind::ListBox, IDC_RQS_PLATES, "", CRect(7, 18, 127, 190), 0},
            {ControlKind::Button, IDC_RQS_ADDPLATES, "Add &Plates ...", CRect(7, 194, 65, 208), 0},
            {ControlKind::Button, IDC_RQS_REMOVE, "&Remove", CRect(69, 194, 127, 208), 0},
            {ControlKind::Static, -1, "Detectors", CRect(135, 7, 230, 16), 0},
            {ControlKind::ListBox, IDC_RQS_DETECTORS, "", CRect(135, 18, 230, 110), 0},
            {ControlKind::Static, -1, "Samples", CRect(237, 7, 333, 16), 0},
            {ControlKind::ListBox, IDC_RQS_SAMPLES, "", CRect(237, 18, 333, 110), 0},
            {ControlKind::Button, IDC_RQS_ADDQUERY, "Add &Query", CRect(135, 114, 195, 128), 0},
            {ControlKind::Button, IDC_RQS_ADDDETECTORSAMPLES, "Add Selected &Detector's Samples",
             CRect(199, 114, 333, 128), 0},
            {ControlKind::Button, IDC_RQS_ADDALLSAMPLES, "Add &All Samples", CRect(135, 132, 230, 146), 0},
            {ControlKind::ListBox, IDC_RQS_QUERY, "", CRect(135, 150, 333, 208), 0},
            {ControlKind::Button, IDOK, "OK", CRect(283, 212, 333, 226), ctl::DEFAULT},
        };
        orvex::fw::RegisterDialogTemplate("", t);
        return true;
    }();
    (void)once;
}

} // namespace

RQSAddRemoveDLG::RQSAddRemoveDLG(CSHDoc* document, KVR2FileManager* study, CWnd* parent)
    : CDialog(IDD_RQS_ADDREMOVE, parent), m_pFileManager(study), m_pDocument(document)
{
    RegisterTemplate();
    MapNotify(BN_CLICKED, IDC_RQS_ADDPLATES, [this] {
        if (m_pDocument)
            m_pDocument->AddStudyPlates();
        Refill();
    });
    MapNotify(BN_CLICKED, IDC_RQS_REMOVE, [this] {
        const CString plate = Selected(m_Plates);
        if (plate.empty() || !m_pDocument)
            return;
        m_pDocument->RemoveStudyPlate(plate);
        Refill();
    });
    MapNotify(LBN_SELCHANGE, IDC_RQS_DETECTORS, [this] { ShowSamples(); });
    MapNotify(LBN_DBLCLK, IDC_RQS_SAMPLES, [this] { AddSelectedQuery(); });
    MapNotify(BN_CLICKED, IDC_RQS_ADDQUERY, [this] { AddSelectedQuery(); });
    MapNotify(BN_CLICKED, IDC_RQS_ADDDETECTORSAMPLES, [this] {
        const CString detector = Selected(m_Detectors);
        if (!detector.empty())
            AddSamplesOf(detector);
    });
    MapNotify(BN_CLICKED, IDC_RQS_ADDALLSAMPLES, [this] {
        for (int i = 0; i < m_Detectors.GetCount(); ++i)
            AddSamplesOf(m_Detectors.GetText(i));
    });
}

// Closing through OnOK or OnCancel has already freed the entries, so FreeObList must leave the
// list empty for this second pass. The destructor covers a dialog destroyed without either.
RQSAddRemoveDLG::~RQSAddRemoveDLG() { DeleteEntries(); }

void RQSAddRemoveDLG::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_RQS_QUERY, m_Query);
    DDX_Control(dx, IDC_RQS_SAMPLES, m_Samples);
    DDX_Control(dx, IDC_RQS_DETECTORS, m_Detectors);
    DDX_Control(dx, IDC_RQS_PLATES, m_Plates);
}

BOOL RQSAddRemoveDLG::OnInitDialog()
{
    // The list members must be bound to their controls before Refill writes to them; as in MFC,
    // the base class does this by calling DoDataExchange.
    CDialog::OnInitDialog();
    Refill();
    return TRUE;
}

// The query list and m_Entries are left alone, so pairs gathered earlier outlast adding or
// removing plates. The samples stay empty until a detector is chosen again.
void RQSAddRemoveDLG::Refill()
{
    m_Plates.ResetContent();
    m_Detectors.ResetContent();
    m_Samples.ResetContent();
    CStringList plates;
    CStringList modified;
    if (m_pFileManager)
        m_pFileManager->GetMultiPlateList(plates, modified);
    for (const CString& plate : plates)
        m_Plates.AddString(plate);
    CStringList detectors;
    if (PlateDirector* director = m_pDocument ? m_pDocument->GetPlateDirector() : nullptr)
        director->GetStudyDetectors(detectors, nullptr, false, false);
    for (const CString& detector : detectors)
        m_Detectors.AddString(detector);
}

CStringList RQSAddRemoveDLG::SamplesOf(const CString& detector) const
{
    CStringList samples;
    if (PlateDirector* director = m_pDocument ? m_pDocument->GetPlateDirector() : nullptr)
        director->GetDetectorSamples(detector, samples, true);
    return samples;
}

// No selection gives an empty string, which the callers take as nothing to do. The text is a copy,
// so it outlasts a later ResetContent.
CString RQSAddRemoveDLG::Selected(const CListBox& list) const
{
    const int at = list.GetCurSel();
    return at >= 0 ? CString(list.GetText(at)) : CString();
}

void RQSAddRemoveDLG::ShowSamples()
{
    m_Samples.ResetContent();
    const CString detector = Selected(m_Detectors);
    if (detector.empty())
        return;
    for (const CString& sample : SamplesOf(detector))
        m_Samples.AddString(sample);
}

void RQSAddRemoveDLG::AddSelectedQuery() { AddQueryEntry(Selected(m_Detectors), Selected(m_Samples)); }

// The detector list is filled without asking for samples, so SamplesOf may give nothing here and
// no pair is added.
void RQSAddRemoveDLG::AddSamplesOf(const CString& detector)
{
    for (const CString& sample : SamplesOf(detector))
        AddQueryEntry(detector, sample);
}

void RQSAddRemoveDLG::AddQueryEntry(const CString& detector, const CString& sample)
{
    if (detector.empty() || sample.empty())
        return;
    // The entry is stored before the text is compared, so m_Entries can hold more pairs than the
    // list shows. Detector "A_B" with sample "C" and detector "A" with sample "B_C" both read
    // "A_B_C": one line, two entries.
    m_Entries.push_back(new CRQSQueryEntry(detector, sample));
    const CString text = detector + "_" + sample;
    for (int i = 0; i < m_Query.GetCount(); ++i)
        if (m_Query.GetText(i) == text)
            return;
    m_Query.AddString(text);
}

void RQSAddRemoveDLG::OnOK()
{
    if (m_pDocument) {
        m_pDocument->SendEventToApplication(AP_EVENT_RQDATATYPECHANGED, 0,
                                            RQDataTypeCode(m_pDocument->GetRQDataType()));
        // The list travels as a plain address and is freed right after, so the receiver must be
        // done with the entries, or have copied them, when DoCommand returns.
        m_pDocument->DoCommand(m_pDocument, SH_CMD_PREPAREQUERYLIST, reinterpret_cast<intptr_t>(&m_Entries), 0);
    }
    DeleteEntries();
    EndDialog(IDOK);
}

void RQSAddRemoveDLG::OnCancel()
{
    DeleteEntries();
    CDialog::OnCancel();
}

void RQSAddRemoveDLG::DeleteEntries() { FreeObList(m_Entries); }
