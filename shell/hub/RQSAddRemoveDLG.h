// The "Add/Remove Plates" dialog of a relative quantification study: the
// study's plates (added and removed through the document) and the query,
// the detector and sample pairs the study's application is to show.
#pragma once

#include "Collections.h"
#include "Controls.h"
#include "Dialog.h"

class CSHDoc;
class KVR2FileManager;

constexpr int IDD_RQS_ADDREMOVE = 181;
constexpr int IDC_RQS_PLATES = 1246;
constexpr int IDC_RQS_ADDPLATES = 1247;
constexpr int IDC_RQS_REMOVE = 1248;
constexpr int IDC_RQS_DETECTORS = 1249;
constexpr int IDC_RQS_SAMPLES = 1250;
constexpr int IDC_RQS_ADDQUERY = 1251;
constexpr int IDC_RQS_QUERY = 1252;
constexpr int IDC_RQS_ADDDETECTORSAMPLES = 1254;
constexpr int IDC_RQS_ADDALLSAMPLES = 1255;

class RQSAddRemoveDLG : public CDialog {
public:
    RQSAddRemoveDLG(CSHDoc* document, KVR2FileManager* study, CWnd* parent);
    ~RQSAddRemoveDLG() override;
    RQSAddRemoveDLG(const RQSAddRemoveDLG&) = delete;
    RQSAddRemoveDLG& operator=(const RQSAddRemoveDLG&) = delete;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    // The data type to the application, the query to the document; the
    // entries are gone once the dialog closes, whichever way.
    void OnOK() override;
    void OnCancel() override;

    // The plates and the study's detectors, anew.
    void Refill();
    // A detector with one of its samples; the query list shows each text
    // once.
    void AddQueryEntry(const CString& detector, const CString& sample);
    const CObList& GetQueryEntries() const { return m_Entries; }

private:
    CStringList SamplesOf(const CString& detector) const;
    CString Selected(const CListBox& list) const;
    void ShowSamples();
    void AddSelectedQuery();
    void AddSamplesOf(const CString& detector);
    void DeleteEntries();

    CListBox m_Query;
    CListBox m_Samples;
    CListBox m_Detectors;
    CListBox m_Plates;
    KVR2FileManager* m_pFileManager;
    CSHDoc* m_pDocument;
    CObList m_Entries;
};
