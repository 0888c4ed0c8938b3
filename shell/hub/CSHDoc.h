// The program's document: one run document (plate, relative quantification
// study or template) with everything that works on it. It owns the file
// manager and the objects made for the document (analysis engine,
// presentation object, application object, plate director), answers the
// request bus, sends events to its application and carries the rules for
// opening, creating, saving and closing documents.
#pragma once

#include "CSHApp.h"
#include "HubModules.h"
#include "MeltingStart.h"

#include "AnalysisSettings.h"
#include "CSHThermalProtocol.h"
#include "CSHSetupDoc.h"
#include "CXDispatch.h"
#include "Document.h"
#include "IAP.h"
#include "OnSelectWell.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class CSHDoc;
class CFrameWnd;
class CView;
class IHubView;
struct HMENU__;
struct HWND__;
class IKX;
class IQZ;
class IDC;
class IPanel;
class KVR2FileManager;
class PlateDirector;
struct TAGPROBE;
struct TAGWELL;

// Objects of the plate setup, reagent and dialog code: held here, made
// where their classes are.
class CSHCommentDLG;
class CSHDetectorManagerDlg;
class CSHMarkerManagerDlg;
class CSHDyeManagerDlg;
class CSHWellInspector;
class CSHAnalysisSettingsDlg;
class CSHAnalysisSettingsRQSDlg;
class CSHPlateReadAnalysisSettingsDlg;
class CSHMarkersBlob;
class CSHMarkerList;
struct TAGMARKER;
class CSHDetectorsBlob;

// Run types.
constexpr int kRunTypeUnset = 0;
constexpr int kRunTypeRealTime = 1;
constexpr int kRunTypePlateRead = 2;
constexpr int kRunTypeBackground = 3;
constexpr int kRunTypePureDye = 4;

// The caption of every message of the document.
extern const char kDocCaption[]; // "K4Q KVR"

class CSHDoc : public CDocument, public CSHSetupDoc {
public:
    CSHDoc();
    ~CSHDoc() override;

    // ---- framework steps ----
    void SetPathName(const std::string& path, bool addToRecentFiles = true) override;
    BOOL IsModified() override;
    void SetModifiedFlag(BOOL modified = TRUE) override;
    BOOL OnNewDocument() override;
    BOOL OnOpenDocument(const char* path) override;
    BOOL OnSaveDocument(const char* path) override;
    void OnCloseDocument() override;
    BOOL SaveModified() override;

    // The request handler.
    CXErr DoCommand(CXDispatch* sender, int32_t request, intptr_t param, intptr_t data) override;

    // ---- events to the application ----
    // The application's answer, 0 without application object.
    long SendEventToApplication(int32_t event, intptr_t param, intptr_t data);

    // ---- the objects made for the document ----
    // The analysis engine, when there is none yet (multi-plate for a study).
    void CreateEngine(bool study);
    // The analysis storage and the presentation object; false when the
    // presentation object could not be made (the engine then goes too).
    bool CreatePresentation();

    // The last four characters of a path against ".kvt", ".kvr", ".kvm",
    // ignoring case; sets the template flag exactly for ".kvt".
    struct Extension {
        bool isTemplate = false;
        bool isPlate = false;
        bool isStudy = false;
    };
    Extension ClassifyExtension(const CString& path);

    // ---- saving ----
    // The work of every save: 1 unless the target was refused.
    int Save(const char* path, bool asTemplate);
    // Save, Save As and the close prompt; path null: ask or use the
    // document's path. 1 when saved.
    int DoSave(const char* path, bool replace, bool analyseAfter);
    // Request 4263.
    int SaveRequest(const char* path);

    // ---- the instrument (one check per document) ----
    void CheckInstrument();

    // ---- analysing ----
    // Counts the command and sends it to the application.
    void Analyze(int data);
    bool CanAnalyze();

    // ---- study settings: the application hears the new value first ----
    void SetCalibrator(const CString& text);
    void SetSecondSetting(const CString& text);
    void SetStudyAnalysisType(int type);
    void SetConfidence(const CString& text);
    // The choices the application lists for the study dialog's boxes; the
    // stored text is what the dialog shows selected.
    CString ListCalibrators(CStringList& choices);
    CString ListSecondSettings(CStringList& choices);
    // The analysis type the application wants (-1 none).
    int AskStudyAnalysisType();

    // ---- study plates (CSHDocStudyPlates.cpp) ----
    // The whole admission dialogue of request 5905 and the plates dialog.
    void AddStudyPlates();
    // 0 admitted, -3 unfinished first plate, -2 method conflict, -5 no
    // samples, -1 detector conflicts (named in conflicts).
    int CheckStudyPlate(const CString& plate, KVR2FileManager* plateFile, CStringList& conflicts);
    bool ShowStudyConflicts(const CString& plate, KVR2FileManager* plateFile, const CStringList& conflicts);
    bool AddStudyPlate(KVR2FileManager* plateFile, const CString& modified);
    void RemoveStudyPlate(const CString& name);
    // Stage and step structure, holds and temperatures; ramps, names,
    // stamps and the volume byte do not count.
    static bool CompareMethodRecords(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
    bool IsAnalysisDue() const { return m_bResultsChanged && m_bDataFlag; }

    // ---- the study tool bar and plates dialog (CSHDocStudyBar.cpp) ----
    void ShowStudyToolBar();
    CString GetRQDataType() const;
    CString GetRQCalibratorText() const;
    CString GetRQOrientation() const;
    void RefreshCalibratorList();
    void AnnounceStudyView();
    // A calibrator chosen on the tool bar.
    void ChooseCalibrator(const CString& calibrator);
    void ShowStudyPlatesDialog();

    // ---- exports (CSHDocExports.cpp) ----
    void ExportSampleSetup();
    void ExportCalibrationData();
    void ExportSpectra();
    void ExportComponent();
    // Reporter slot 1 (delta Rn) when delta, else slot 0 (Rn).
    void ExportReporterData(bool delta);
    void ExportCt();
    void ExportDissociation();
    // The per-plate writers: plate null for the document's own plate.
    // 0, or -2 no Ct / no readings, -1 no reporter matrix.
    int WriteCtTable(std::ostream& out, const char* plate);
    int WriteReporterTable(std::ostream& out, const char* plate, bool delta);
    int WriteSpectraTable(std::ostream& out, const char* plate);
    int WriteComponentTable(std::ostream& out, const char* plate);
    int WriteCalibrationTable(std::ostream& out, const char* plate);
    // The document's own plate; true when some well had melting data.
    bool WriteDissociationTable(std::ostream& out);
    bool ExportSampleSetupOfPlate(const CString& path, const char* plate, bool append);

    // ---- setup import, calls (CSHDocImports.cpp) ----
    void ImportSampleSetup();
    bool ChooseSampleSetupFile(HWND__* owner, CString& path);
    // The first line of the import; false refused, plate untouched.
    bool ImportSampleSetupFile(const CString& path);
    bool ImportMarkersFromDetectors(const std::vector<TAGPROBE>& detectors, int count);
    void GetCallSummary(CString& text, int& count);
    void ClearCallFlags();

    // ---- small queries (CSHDocSmallOps.cpp) ----
    // The comment of the file's global record (empty without file); a new
    // one marks the document modified.
    CString GetComment() const;
    void SetComment(const CString& text);
    // A frame count and a well count (request 4129).
    bool HasPlateInfo() const;
    // The system calibration's background block for the well count (4266).
    bool HasBackgroundCalibration();
    // A well whose sample name, upper-cased, is not a dye of the Dye
    // Manager's list (request 4267); empty names do not count.
    bool HasNonDyeSampleName();
    int GetProfileStageCount() const { return m_ThermalProtocol.stageCount; }
    static bool IsWellUsable(const TAGWELL& well);
    void EnableViewAnalysis(bool enable);
    // The analysis settings dialog of the document's kind selects the
    // detector (request 4009); false when it does not know it.
    bool SelectSettingsDetector(const CString& name);
    // Request 4356: the analysis settings dialog of the document's kind.
    void ShowAnalysisSettings();
    bool HasPlateDetector(const CString& name) const { return FindPlateDetector(name) != nullptr; }

    // ---- markers and detectors ----
    // The marker store from the plate's detectors, and every well's marker
    // slots from its detectors (nothing without marker store or plate).
    void RebuildMarkerStore();
    void UpdateWellMarkers();
    // 2 unless a plate-read document; 1 when a detector of the marker is on
    // the plate already (conflict names it); else 0.
    int CanAddMarker(const TAGMARKER& marker, CString& conflict) override;
    // When the store takes the marker, its two detectors are copied from the
    // detector library, stamped with the marker name and added to the plate.
    // False without a detector library (the Detector Manager's) or when the
    // store refuses.
    bool AddMarker(const TAGMARKER& marker) override;
    bool AddMarker(const TAGMARKER& marker, const CSHDetectorsBlob* library);
    // Empties the marker store, then pairs the detectors into it.
    bool ImportMarkersFromDetectors(std::vector<TAGPROBE>& detectors, int& count) override;
    CSHMarkersBlob* GetMarkerStore() override { return m_pMarkerStore; }
    CSHMarkerManagerDlg* GetMarkerManager() override { return m_pMarkerManager; }
    int AddDetector(const TAGPROBE& detector);
    bool AddDetectorToAnalysisSettingsMap(const TAGPROBE& detector, const char* plate);
    bool RemoveDetectorFromAnalysisSettingsMap(const char* detector, const char* plate);
    int AddTask(const CString& task);

    // ---- kinds and small queries ----
    bool IsAQ() const;
    bool IsDyecal() const;
    bool IsBackground() const;
    bool IsAD() const;
    bool IsPM() const;
    bool IsRQP() const;
    bool IsRQS() const;
    bool IsAnalysisAssay() const;
    // "(Absolute Quantification)" and the others; empty for other kinds.
    CString GetKindCaption() const;
    bool IsRunning() const override;
    bool HasData() const { return m_bDataFlag; }
    // The document as the plate setup code sees it.
    int GetPlateSize() override;
    // The part of the path after the last folder separator.
    CString GetFileName() override { return m_FileName; }
    const CString& GetDocumentFolder() const { return m_DocumentFolder; }
    CAnalysisSettingsMap* GetAnalysisSettingsMap(const char* plate) const;
    CSHDetectorsBlob* GetDetectorsBlob(int plate) const;
    void GetPassiveReference(CString& name) override;
    void SetPassiveReference(const CString& name) override;
    bool IsKnownTask(const CString& name) override;
    void GetDefaultTask(CString& task) override;
    bool IsInspectorMarkerMode() override;
    bool IsInspectorAltPosNegMode() override;
    bool SetPlateDetectors(std::vector<TAGPROBE>& detectors) override;
    void AddDye(const CString& name);
    void NotifyDetectorsChanged();
    void MarkResultsChanged();
    bool IsResultsChanged() const { return m_bResultsChanged; }
    void RefreshWellInspectorDyes();
    void RedrawWellRange(int top, int left, int bottom, int right) override;
    void GetWellSelection(ONSELECTWELL& selection) override;
    void SetWellSelection(const ONSELECTWELL& selection) override;
    bool* showWellInspector() override;
    void OpenDetectorManager() override;
    void OpenMarkerManager() override;
    void OpenDyeManager();
    // Tools > Comments..., modal.
    void OpenComments();
    // View > Well Inspector: shows the inspector when hidden, else hides it.
    void ToggleWellInspector();

    // ---- what the other parts of the program read and set ----
    KVR2FileManager* GetFileManager() const { return m_pFileManager.get(); }
    IAP* GetApplication() const { return m_pApplication; }
    IKX* GetEngine() const { return m_pEngine; }
    IQZ* GetPresentation() const { return m_pPresentation; }
    IDC* GetInstrument() const { return m_pInstrument; }
    HubModule GetApplicationLibrary() const { return m_hApplicationLibrary; }
    const TAGAPPINFO& GetApplicationInfo() const { return m_AppInfo; }
    const TAGINSTINFO& GetInstrumentInfo() const { return m_InstrumentInfo; }
    PlateDirector* GetPlateDirector() const { return m_pPlateDirector.get(); }
    CSHThermalProtocol& GetThermalProtocol() { return m_ThermalProtocol; }

    // ---- members, in declaration order ----
    // Embedded dialogs and objects of the plate setup and reagent code.
    CSHCommentDLG* m_pCommentDlg = nullptr;
    CSHDetectorManagerDlg* m_pDetectorManager = nullptr;
    CSHMarkerManagerDlg* m_pMarkerManager = nullptr;
    CSHDyeManagerDlg* m_pDyeManager = nullptr;
    CSHWellInspector* m_pWellInspector = nullptr;
    CSHAnalysisSettingsDlg* m_pAnalysisSettingsDlg = nullptr;
    CSHAnalysisSettingsRQSDlg* m_pAnalysisSettingsRQSDlg = nullptr;
    CSHPlateReadAnalysisSettingsDlg* m_pPlateReadSettingsDlg = nullptr;
    CSHMarkersBlob* m_pMarkerStore = nullptr;
    // What request 4355 hands out: the store as the well inspector reads it.
    std::unique_ptr<CSHMarkerList> m_pMarkerList;

    CSHThermalProtocol m_ThermalProtocol;
    IAP* m_pApplication = nullptr;
    IKX* m_pEngine = nullptr;
    IQZ* m_pPresentation = nullptr;
    IDC* m_pInstrument = nullptr;
    std::unique_ptr<KVR2FileManager> m_pFileManager;
    IPanel* m_pInstrumentPanel = nullptr;
    std::unique_ptr<PlateDirector> m_pPlateDirector;
    TAGAPPINFO m_AppInfo{};
    TAGINSTINFO m_InstrumentInfo{};
    ONSELECTWELL m_WellSelection{};
    int m_nRunType = kRunTypeUnset;
    HubModule m_hApplicationLibrary = nullptr;
    CString m_InstrumentPlugInPath;
    CString m_DocumentPath;
    CString m_ApplicationName;
    int m_nCycleCount = 0;
    int m_nAnalyseCount = 0;

    // Flags.
    bool m_bPureDyeNotExtracted = false;
    bool m_bBackgroundNotExtracted = false;
    bool m_bPureDyeDocument = false;
    bool m_bTemplate = false;
    int32_t m_nPlateReadSetting = 0;
    bool m_bFromTemplateFile = false;
    bool m_bDataFlag = false;
    bool m_bAnalysed = false;
    bool m_bRunStarted = false;
    bool m_bRunFinished = true;
    bool m_bInstrumentPlugInFound = false;
    bool m_bResultsChanged = true;
    bool m_bAmplificationData = true;
    bool m_bUseCalibrationDyes = false;
    bool m_bDataFlag2 = false;
    bool m_bAcceptsDefaultProfile = true;
    bool m_bInstrumentChecked = false;
    bool m_bHadDataWhenOpened = false;

    CString m_Calibrator;
    CString m_EndogenousControl;
    int m_nStudyAnalysisType = -1;
    CString m_Confidence;
    int m_bInClosePrompt = 0;
    int m_nRQPlateAnswer = 7; // IDNO

private:
    // What one request may act on: the first view (and the program's side
    // of it), its top-level frame and that frame's menu, each possibly
    // absent, found when the request first looks at them (most requests,
    // the engine's per well among them, never do); whether the caller's
    // module may change the cursor.
    class RequestContext {
    public:
        explicit RequestContext(const CSHDoc& doc) : m_doc(doc) {}
        CView* View() const { return Found().view; }
        IHubView* HubView() const { return Found().hubView; }
        CFrameWnd* Frame() const { return Found().frame; }
        HMENU__* Menu() const { return Found().menu; }
        bool cursorsAllowed = false;

    private:
        struct Windows {
            CView* view = nullptr;
            IHubView* hubView = nullptr;
            CFrameWnd* frame = nullptr;
            HMENU__* menu = nullptr;
        };
        const Windows& Found() const;
        const CSHDoc& m_doc;
        mutable std::optional<Windows> m_windows;
    };
    RequestContext FindRequestContext() const { return RequestContext(*this); }
    // The embedded dialogs: made with the document, gone with it; prepared
    // for the document once it is opened or created.
    void CreateEmbeddedObjects();
    void DestroyEmbeddedObjects();
    void PrepareInspector(bool opened);
    void ShowInspectorForApplication(const RequestContext& ctx, bool show);
    void HideOtherInspectors();
    bool EmbeddedRequest(const RequestContext& ctx, int32_t request, intptr_t param, intptr_t data);
    // One group of the catalogue each: true when the id is the group's.
    bool IdentityRequest(const RequestContext& ctx, int32_t request, intptr_t param, intptr_t data);
    bool LibraryRequest(const RequestContext& ctx, int32_t request, intptr_t param, intptr_t data);
    bool WellRequest(const RequestContext& ctx, int32_t request, intptr_t param, intptr_t data);
    bool WindowRequest(const RequestContext& ctx, int32_t request, intptr_t param, intptr_t data);
    bool RunStateRequest(const RequestContext& ctx, int32_t request, intptr_t param, intptr_t data);
    bool CalibrationRequest(const RequestContext& ctx, int32_t request, intptr_t param, intptr_t data);
    bool ExportRequest(const RequestContext& ctx, int32_t request, intptr_t param, intptr_t data);
    bool StudyRequest(const RequestContext& ctx, int32_t request, intptr_t param, intptr_t data);
    // Writes the document's file after change has been made to a copy of
    // its file manager; only when that write succeeded is the same change
    // made to the document itself. False (nothing changed) otherwise.
    bool ChangeFileAtomically(const std::function<void(KVR2FileManager&)>& change);
    void StoreCalibration();
    orvex::hub::MeltingStart m_MeltingStart;
    // The plate's detector of that name (exact), the record in place; null
    // when the plate's detector list does not know it. Found without making
    // a string: the engine asks by name for every well it unmixes.
    const TAGPROBE* FindPlateDetector(std::string_view name) const;
    void SetCursorRequest(const RequestContext& ctx, int shape, bool set);
    // The cursor a request set, until it is restored or the document goes.
    struct KeptCursor {
        KeptCursor() = default;
        KeptCursor(const KeptCursor&) = delete;
        KeptCursor& operator=(const KeptCursor&) = delete;
        ~KeptCursor();
        void Set(int shape);
        void Restore();
        bool kept = false;
    } m_KeptCursor;

    BOOL OpenProcedure(const char* path);
    // Finds, loads, creates and starts the application of the document's
    // assay; false (with its message shown) when that fails.
    bool BindApplication(const CString& path);
    // Creates and starts the application from the loaded library.
    bool StartApplicationFrom(HubModule library, bool describe);
    void DestroyApplication();
    void FreeApplicationLibrary();
    // Step 4 of Save: false when the plate could not be put into the file.
    bool WriteSetupIntoFile();
    // The Save As dialog: false on Cancel.
    bool ChooseSaveTarget(CString& target);
    // A saved document goes by its new file's name and keeps its kind
    // caption in the title, as an opened one does.
    void TakeSavedPath(const CString& path);
    bool FindInstrumentPath();
    bool IsRQPlateWithoutSamples() const;
    // The RQ plate question of a save; false when the answer is No.
    bool ConfirmRQPlateSave();
    void ReadSetupFromFile();
    void ReadStudySettings();
    // What the exports share.
    std::vector<CString> ExportPlates() const;
    bool IsExportWell(const char* plate, int number, const CString* detector, TAGWELL& well) const;
    int ExportWellCount(const char* plate) const;
    CString ExportReporter(const char* plate, const CString& detector) const;
    CStringList ExportDetectors(const char* plate) const;
    // Question, file dialog and path check: false ends the command.
    bool AskExportTarget(const char* title, const char* filter, const char* extension, CString& target);
    // The tables written whole, then committed: false when nothing was.
    bool CommitExport(const CString& target, const std::function<void(std::ostream&)>& write);
    void ExportTables(const char* title, const char* filter, const char* extension, const char* message,
                      bool plainBox, const std::function<int(std::ostream&, const char*)>& writer);

    CString m_FileName;
    CString m_DocumentFolder;
};
