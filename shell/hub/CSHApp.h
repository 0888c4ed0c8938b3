// The program-wide state the documents share: start-up and creation flags,
// the instrument plug-in (one library and one object for the whole
// program, one connected document at a time), the study application noted
// at start-up, the open documents, and what the documents ask of the
// program's windows. The program's application object is made from this
// class; without windows every window request does nothing.
#pragma once

#include "HubModules.h"

#include "Collections.h"

#include <vector>

class CSHDoc;
class IStudyToolBar;
class IDC;

// The outcome of the New Document dialog.
struct NewDocumentChoice {
    CString templatePath;           // a template file to start from; empty: an application
    HubModule library = nullptr;    // the chosen application's library, loaded; the document takes it
    int type = 0;                   // the chosen assay type
    CString applicationName;        // its display name (request 4230)
    CString containerCode = "p9C "; // the plate's container code
};

// Runs the New Document dialog for a document: false on Cancel.
class INewDocumentChooser {
public:
    virtual ~INewDocumentChooser() = default;
    virtual bool Choose(CSHDoc& document, NewDocumentChoice& choice) = 0;
};

class CSHApp {
public:
    CSHApp();
    virtual ~CSHApp();
    CSHApp(const CSHApp&) = delete;
    CSHApp& operator=(const CSHApp&) = delete;

    // The program's application object; null when there is none (a
    // document then works without instrument and without program windows).
    static CSHApp* Get();

    // ---- instrument (one per program) ----
    bool LoadInstrument(CSHDoc* document, const CString& path);
    void UnloadInstrument();
    // Request 4100: the document becomes the connected one when the camera
    // is up and nobody else is connected.
    void ConnectDocument(CSHDoc* document);
    // Request 4274 and the document's destruction.
    void DetachDocument(CSHDoc* document);
    // The document's close: the run stopped, the instrument reset and
    // detached.
    void CloseDocument(CSHDoc* document);
    // Requests 4211 and 4212.
    void SetStatusRunning();
    void SetStatusConnected();
    // The connected document was saved under a new path.
    void ConnectedDocumentRenamed(CSHDoc* document, const CString& path);

    bool IsConnected(const CSHDoc* document) const { return document && document == m_pConnectedDoc; }
    bool IsRunning(const CSHDoc* document) const { return IsConnected(document) && m_bBusy; }
    IDC* GetInstrument() const { return m_pInstrument; }
    HubModule GetInstrumentLibrary() const { return m_hInstrumentLibrary; }
    CSHDoc* GetConnectedDocument() const { return m_pConnectedDoc; }

    // ---- the study application, noted once at start-up ----
    void NoteStudyApplication();
    bool HasStudyApplication() const { return m_bStudyAppFound; }
    const CString& GetStudyAppFileName() const { return m_StudyAppFile; }

    // ---- open documents ----
    const std::vector<CSHDoc*>& GetDocuments() const { return m_documents; }
    void AddDocument(CSHDoc* document);
    void RemoveDocument(CSHDoc* document);

    // ---- what the documents ask of the program's windows ----
    virtual void SetStatusText(const CString& text) { m_StatusText = text; }
    const CString& GetStatusText() const { return m_StatusText; }
    // A study was opened or created: the study tool bar and its calibrator list.
    virtual void UpdateStudyToolBar(CSHDoc* document) { (void)document; }
    virtual void RefreshStudyCalibrators(CSHDoc* document) { (void)document; }
    // The main frame's study tool bar; null without windows.
    virtual IStudyToolBar* GetStudyToolBar() { return nullptr; }
    // A pure dye document closed: one user less of the Pure Spectra
    // Calibration Manager.
    virtual void PureDyeDocumentClosed() {}
    // Requests 4125 and 4126 (the second first counts one more user): the
    // Pure Spectra Calibration Manager made, restored or given the document.
    virtual void ShowPureDyeManager(CSHDoc* document, bool addUser)
    {
        (void)document;
        (void)addUser;
    }
    // A run finished: the manager shows the new state.
    virtual void RefreshPureDyeManager() {}
    // The last document closed.
    virtual void ShowStandardToolBar() {}
    // The document's window title after a save under a new path.
    virtual void RenewTitle(CSHDoc* document) { (void)document; }
    // The most recent file of the recent-files list; empty when none.
    virtual CString GetMostRecentFile() { return {}; }
    // The program's profile (user settings).
    virtual void WriteProfileString(const char* section, const char* entry, const CString& value);

    // ---- flags ----
    bool m_bStartingUp = true;        // cleared by the first new-document attempt, at the latest when start-up ends
    bool m_bCreatingDocument = false; // a document is being created
    bool m_bClosingAll = false;       // the program closes every document
    bool m_bShowWellInspector = false;
    INewDocumentChooser* m_pNewDocumentChooser = nullptr;

protected:
    HubModule m_hInstrumentLibrary = nullptr;
    IDC* m_pInstrument = nullptr;
    CSHDoc* m_pConnectedDoc = nullptr;
    bool m_bBusy = false; // the connected document runs
    CString m_ConnectedName;
    CString m_StatusText;

    bool m_bStudyAppFound = false;
    CString m_StudyAppFile;

    std::vector<CSHDoc*> m_documents;
};

// Status texts.
extern const char kStatusConnected[];    // "Connected"
extern const char kStatusDisconnected[]; // "Disconnected"
extern const char kStatusRunning[];      // "Running"
