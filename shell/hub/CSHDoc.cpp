// The document's life: construction, destruction, the objects made for it,
// opening and creating. Saving and closing: CSHDocSave.cpp; the document's
// own small operations: CSHDocMembers.cpp.
#include "CSHDoc.h"

#include "CSHAnalysisSettingsDlg.h"

#include "CSHMarkersBlob.h"

#include "HubInternal.h"

#include "IDC.h"
#include "PlateDirector.h"
#include "IKX.h"
#include "KVR2FileManager.h"
#include "RequestIds.h"
#include "Util.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

using namespace orvex::hub;

const char kDocCaption[] = "K4Q KVR";

namespace {

const char kPlugInsMissing[] = "\n\nCannot find application plug-in location,\n"
                               "will not be able to read setup information from KVR file";
// Four status bytes as a message shows them: what is not printable as \xNN.
CString QuotedStatus(const CString& status)
{
    // The bytes 44 4F 00 FF come out as "DO\x00\xFF" within quotes. The loop variable is unsigned,
    // so FF prints as two digits and is not sign-extended; each escape takes four characters and a
    // closing zero of hex.
    CString out = "\"";
    for (unsigned char c : status) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "\"";
}

const char kReadFailed[] = "Failed to read some information from the file.\n\nFile format may be different.";
const char kCreateFailed[] = "Failed to created Application from Plug-in DLL\nFatal Error, connot recover.";
const char kReadDenied[] = "Access to file denied.\nThe operating system will not grant read permission for this file.";
const char kIsFolder[] = "This is a folder, not a document file.\nPlease select valid file and try again";
const char kNotAFile[] = "This is a device or a pipe, not a document file.\nPlease select valid file and try again";
const char kCannotRead[] = "The file could not be read.\nPlease select valid file and try again";
const char kLinkLoop[] = "The file's path is a loop of symbolic links, not a document file.\n"
                         "Please select valid file and try again";

// Reading the setup found what cannot be used.
struct SetupReadError {};

} // namespace

// ---------------------------------------------------------------- life

CSHDoc::CSHDoc()
{
    // The instrument description and the well selection start empty; the
    // flags and the thermal profile have their initial values already.
    m_InstrumentInfo = DefaultInstrumentInfo();
    m_WellSelection.wellCount = 96;
    WriteAnalysisLog(true, "New Analysis Log");
    m_pFileManager = std::make_unique<KVR2FileManager>();
    m_pPlateDirector = std::make_unique<PlateDirector>();
    m_pPlateDirector->Attach(this);
    // The list is built on a reference to the store, so the store is made first; the destructor
    // drops them the other way round.
    m_pMarkerStore = new CSHMarkersBlob;
    m_pMarkerList = std::make_unique<CSHMarkerStoreList>(*m_pMarkerStore);
    m_Confidence = "95.00";
    if (CSHApp* app = CSHApp::Get())
        app->AddDocument(this);
    CreateEmbeddedObjects();
}

// The order matters at two places: the marker list goes before the store it refers to, and the
// application object before its library. The file manager stays until the end because its settings
// map is still reset after the application is gone.
CSHDoc::~CSHDoc()
{
    DestroyEmbeddedObjects();
    m_pMarkerList.reset();
    delete m_pMarkerStore;
    m_pMarkerStore = nullptr;
    delete m_pEngine;
    m_pEngine = nullptr;
    DestroyPresentationObject(m_pPresentation);
    // An application object still alive (a failed open or start-up left it)
    // goes before the code it runs in.
    DestroyApplication();
    FreeApplicationLibrary();
    if (CSHApp* app = CSHApp::Get()) {
        // The program holds plain pointers to this document, as the connected one and in its list;
        // both must be dropped before the memory goes.
        app->DetachDocument(this);
        app->RemoveDocument(this);
    }
    if (m_pFileManager)
        m_pFileManager->ResetGlobalAnalysisSettingsMap();
    m_pPlateDirector.reset();
    m_pFileManager.reset();
}

void CSHDoc::CreateEngine(bool study)
{
    // An engine already made is kept whatever study says. When a new document starts from a
    // template, OpenProcedure's call therefore finds the engine that OnNewDocument made.
    if (m_pEngine)
        return;
    m_pEngine = study ? CreateMultiPlateAnalysis(this) : CreateGenericAnalysis(this);
}

bool CSHDoc::CreatePresentation()
{
    if (!m_pFileManager)
        m_pFileManager = std::make_unique<KVR2FileManager>();
    m_pFileManager->CreateAnalysisStorage(1);
    if (!m_pPresentation)
        m_pPresentation = CreatePresentationObject(this);
    if (m_pPresentation)
        return true;
    // Without a presentation the engine is given up too, and the pointer is cleared so that a
    // later CreateEngine can make a new one.
    delete m_pEngine;
    m_pEngine = nullptr;
    return false;
}

CSHDoc::Extension CSHDoc::ClassifyExtension(const CString& path)
{
    Extension kind;
    // The last four characters are compared in upper case, so "plate.kvr" and "PLATE.KVR" are both
    // plates. A path shorter than four characters is none of the three kinds. As a side effect
    // m_bTemplate follows the path classified last.
    const CString end = path.size() >= 4 ? AsciiUpper(path.substr(path.size() - 4)) : CString();
    kind.isTemplate = end == ".KVT";
    kind.isPlate = end == ".KVR";
    kind.isStudy = end == ".KVM";
    m_bTemplate = kind.isTemplate;
    return kind;
}

// ---------------------------------------------------------------- application

long CSHDoc::SendEventToApplication(int32_t event, intptr_t param, intptr_t data)
{
    // Without an application the answer is 0, the same as an application answering 0; a throw
    // gives -1.
    if (!m_pApplication)
        return 0;
    // Nothing thrown inside a plug-in crosses the bus.
    try {
        return m_pApplication->DoCommand(this, event, param, data).GetID();
    } catch (...) {
        return -1;
    }
}

void CSHDoc::DestroyApplication()
{
    // The member is cleared before the call, so an event sent while the application shuts down
    // finds no application, and a second call does nothing.
    IAP* application = m_pApplication;
    m_pApplication = nullptr;
    if (application)
        application->DestroyApplication();
}

void CSHDoc::FreeApplicationLibrary()
{
    // The application object must be gone by now, since its code lives in this library. Clearing
    // the handle keeps a later call from releasing the same library again.
    HubModuleRelease(m_hApplicationLibrary);
    m_hApplicationLibrary = nullptr;
}

bool CSHDoc::StartApplicationFrom(HubModule library, bool describe)
{
    // A new document asks the chosen library to describe itself into m_AppInfo. An opened one
    // passes false, because m_AppInfo already went through FindApplicationModule.
    if (describe) {
        auto getInfo = reinterpret_cast<GetApplicationInfoProc>(HubFindEntry(library, kGetApplicationInfoName));
        if (!getInfo || !CallGetApplicationInfo(getInfo, m_AppInfo))
            return false;
    }
    auto create = reinterpret_cast<CreateApplicationProc>(HubFindEntry(library, kCreateApplicationName));
    IAP* application = create ? CallCreateApplication(create, this) : nullptr;
    if (!application) {
        ShowDocMessage(kCreateFailed, orvex::mb::ICONERROR);
        return false;
    }
    // Set before CreateApplication, so events the document sends during start-up already reach the
    // application. If the start fails, DestroyApplication takes the pointer back.
    m_pApplication = application;
    // Starts as a failure: when CreateApplication throws, the ID stays -1 and is handled like a
    // refused start.
    CXErr started(-1);
    try {
        started = application->CreateApplication();
    } catch (...) {
    }
    if (started.GetID() != 0) {
        DestroyApplication();
        return false;
    }
    return true;
}

bool CSHDoc::BindApplication(const CString& path)
{
    HubModule chosen = FindApplicationModule(GetApplicationPlugInFolder(), *m_pFileManager, m_AppInfo);
    if (!chosen) {
        ShowDocMessage("Cannot open the following KVR Document:\n\n'" + path +
                           "'\n\nThe installed version of this software doesn't include the\n"
                           "application components required to support this assay type.",
                       orvex::mb::ICONWARNING);
        return false;
    }
    // From here the document owns the handle, and FreeApplicationLibrary gives it back, on a
    // failed start or in the destructor.
    m_hApplicationLibrary = chosen;
    if (!StartApplicationFrom(chosen, false)) {
        // Nothing of the library may outlive its object: a failed start-up
        // already destroyed the object.
        if (!m_pApplication)
            FreeApplicationLibrary();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- open

BOOL CSHDoc::OnOpenDocument(const char* path)
{
    m_DocumentPath = path ? path : "";
    const BOOL opened = OpenProcedure(path);
    if (opened)
        PrepareInspector(true);
    if (opened && IsRQS())
        if (CSHApp* app = CSHApp::Get())
            app->UpdateStudyToolBar(this);
    return opened;
}

// Checks the file step by step before building anything from it: plain file, readable, known
// format and maker, complete, matching extension, and the user's consent when data is missing.
// Then come presentation, engine, plate setup, application and the stored settings, in that order.
// OnNewDocument also calls it for a template file, so the inspector and tool bar work of a normal
// open stays in OnOpenDocument.
BOOL CSHDoc::OpenProcedure(const char* path)
{
    m_bAcceptsDefaultProfile = false;
    if (!m_pFileManager)
        m_pFileManager = std::make_unique<KVR2FileManager>();
    const CString target = path ? path : "";
    // Only a plain file is ever opened: a pipe or a device would hang the
    // program or feed it without end. What the user named is said as it is.
    struct stat st {};
    if (target.empty() || ::stat(target.c_str(), &st) != 0) {
        // For an empty path stat is not called and errno would be left over from something else,
        // so ENOENT stands in and the user reads "File not found."
        const int error = target.empty() ? ENOENT : errno;
        const char* text = error == EACCES                        ? kReadDenied
                           : error == ELOOP                       ? kLinkLoop
                           : error == ENOENT || error == ENOTDIR ? "File not found.\n"
                                                                  : kCannotRead;
        ShowDocMessage(text, orvex::mb::OK);
        return FALSE;
    }
    // stat follows symbolic links, so a link to a plain file is accepted.
    if (!S_ISREG(st.st_mode)) {
        ShowDocMessage(S_ISDIR(st.st_mode) ? kIsFolder : kNotAFile, orvex::mb::OK);
        return FALSE;
    }

    KVR2FileManager& fm = *m_pFileManager;
    bool format = false;
    bool ours = false;
    int read = 0;
    if (!fm.SafeOpen(target.c_str(), 0, 0)) {
        // errno is read at once, before the message call can change it.
        const bool denied = errno == EACCES || errno == EPERM;
        ShowDocMessage(denied ? kReadDenied : kCannotRead, orvex::mb::OK);
        return FALSE;
    }
    format = fm.IsKVR2Format();
    ours = fm.IsMartenFile();
    if (format && ours)
        read = fm.ReadComponentFile(&fm);
    // Closed before any of the messages below, so the file is not held open while the user
    // answers.
    fm.Close();
    if (!format) {
        ShowDocMessage("File not recognized as valid document format.\nPlease select valid file and try again",
                       orvex::mb::OK);
        return FALSE;
    }
    if (!ours) {
        ShowDocMessage("This KVR document was not generated with the TVQ Orvex K4Q KVR Software.\n"
                       "Only TVQ Orvex K4Q documents are supported by this software",
                       orvex::mb::ICONINFORMATION);
        return FALSE;
    }
    // A document the reader could not take whole is not opened half; one
    // cut short (a copy broken off, a run stopped while writing) holds what
    // came before the cut, and the user is asked about it below.
    const bool cutShort = read != 0 && fm.WasCutShort();
    if (read != 0 && !cutShort) {
        ShowDocMessage(kReadFailed, orvex::mb::ICONWARNING);
        return FALSE;
    }

    const Extension kind = ClassifyExtension(target);
    // The content decides what the document is and the extension has to agree: a study needs .kvm,
    // any other document .kvr, or .kvt when it holds no acquisition data.
    if (fm.IsRQS()) {
        if (!kind.isStudy) {
            ShowDocMessage("This is a RQ Study (multi-plate) document and requires an '.kvm' file extension.\n"
                           "Opening this document is not allowed, please rename with an '.kvm' file extension "
                           "and try again.\n",
                           orvex::mb::OK);
            return FALSE;
        }
    } else if (kind.isTemplate) {
        // The second read goes into its own manager, so the document's manager keeps what it has
        // already loaded. A template cut short passes here as long as it shows no acquisition
        // data; the question below still covers it.
        KVR2FileManager scratch;
        const int again = scratch.ReadFromFile(target.c_str(), false);
        if ((again != 0 && !scratch.WasCutShort()) || scratch.IsAcquisitionDataAvailable()) {
            ShowDocMessage("This document appears to be a template and contains acquisition data.\n"
                           "Templates are not allowed to contain data, you must rename to '.kvr' file extension "
                           "and try again.\n",
                           orvex::mb::OK);
            return FALSE;
        }
    } else if (!kind.isPlate) {
        ShowDocMessage("This is a single plate document type and requires an '.kvr' or '.kvt' extension.\n"
                       "Opening this document is not allowed, please rename with an '.kvr' or '.kvt' file "
                       "extension and try again.\n",
                       orvex::mb::OK);
        return FALSE;
    }

    // What the file lacks or holds damaged is said before the question, and
    // the question is asked for it as for a run that did not end.
    CString damage;
    if (cutShort)
        damage += "The file ends inside one of its parts: it was cut short. What comes before the cut is read; the "
                  "rest is missing.\n\n";
    const CString status = fm.GetAcquisitionStatus();
    if (status != "ZERO" && status != "PROG" && status != "DONE") {
        // Damaged status bytes: a document holding frames is taken as a run
        // that did not end, any other as one without data.
        const bool frames = fm.GetDataFrameCount(kRawDataType) > 0;
        const char* taken = frames ? "PROG" : "ZERO";
        damage += "The document's acquisition status " + QuotedStatus(status) + " is damaged; it is read as \"" +
                  taken + "\".\n\n";
        fm.SetAcquisitionStatus(taken);
    }
    // Intact documents skip the question, because the message is the second operand. Any answer
    // but Yes ends the opening before the setup is read or an application started. A status
    // repaired to ZERO is still asked about, since the damage text is not empty.
    if ((fm.IsAcquisitionProg() || !damage.empty()) &&
        ShowDocMessage(damage +
                           "This KVR2 Document contains incomplete data.\nThe data analysis is potentially limited as a "
                           "result of missing run data.\nDo you want to continue opening this document for off-line "
                           "analysis ? ",
                       orvex::mb::YESNO) != orvex::IDYES)
        return FALSE;

    // The first matching kind wins. Background and pure dye runs that are not done are also marked
    // as not extracted; a file of none of these kinds leaves m_nRunType as it was.
    if (fm.IsBackground()) {
        m_nRunType = kRunTypeBackground;
        if (!fm.IsAcquisitionDone())
            m_bBackgroundNotExtracted = true;
    } else if (fm.IsDyecal()) {
        m_nRunType = kRunTypePureDye;
        if (!fm.IsAcquisitionDone())
            m_bPureDyeNotExtracted = true;
    } else if (fm.IsRealTime()) {
        m_nRunType = kRunTypeRealTime;
    } else if (fm.IsPlateRead()) {
        m_nRunType = kRunTypePlateRead;
    }

    CreatePresentation();
    CreateEngine(fm.IsRQS());

    const CString plugIns = GetApplicationPlugInFolder();
    // This is only reported; whether the document can open is settled by BindApplication.
    if (plugIns.empty() || !IsDirectory(plugIns))
        ShowDocMessage(CString(kString61453) + kPlugInsMissing, orvex::mb::ICONERROR);

    // Remembered here and written back near the end, so a change made to it while the application
    // starts or the study settings load does not last.
    CString passiveReference;
    try {
        ReadSetupFromFile();
        fm.GetPassiveReference(passiveReference);
        RebuildMarkerStore();
        UpdateWellMarkers();
    } catch (...) {
        ShowDocMessage(kReadFailed, orvex::mb::ICONWARNING);
        return FALSE;
    }

    int wells = 0;
    int readings = 0;
    fm.GetPlateDataInfo(wells, readings);
    m_bHadDataWhenOpened = wells > 0;
    m_bRunFinished = wells > 0;
    m_bDataFlag = false;
    if (wells > 0) {
        int pre = 0;
        int post = 0;
        fm.GetPrePostFlags(pre, post);
        // A plate read counts as having data only with a post-read. With 96 wells and post == 0,
        // m_bRunFinished is true but m_bDataFlag stays false.
        m_bDataFlag = !(m_nRunType == kRunTypePlateRead && post == 0);
        int first = -1;
        fm.FindPCRMeltingParams(nullptr, m_nCycleCount, first);
    }

    if (!fm.IsRQS())
        CheckInstrument();

    // The application is bound after the setup is read and before the events below, because an
    // event sent without an application is dropped.
    if (!BindApplication(target))
        return FALSE;

    if (fm.IsPM() || fm.IsRQS()) {
        float stored = 95.0f;
        // Any failure puts 95 back, whatever the call wrote into stored.
        if (fm.GetConfidencePercent(stored) != 0)
            stored = 95.0f;
        const CString text = ConfidenceText(stored);
        if (fm.IsRQS()) {
            if (m_pAnalysisSettingsRQSDlg)
                m_pAnalysisSettingsRQSDlg->SetConfidence(text);
            // The event carries a bare pointer to the characters of a local string, valid only
            // until this block ends.
            SendEventToApplication(AP_EVENT_CONFIDENCECHANGED, 0, reinterpret_cast<intptr_t>(text.c_str()));
            m_Confidence = text;
        } else if (m_pPlateReadSettingsDlg) {
            m_pPlateReadSettingsDlg->SetConfidence(text);
        }
    }
    if (m_pPlateReadSettingsDlg)
        m_pPlateReadSettingsDlg->SetAD(fm.IsAD());

    m_ThermalProtocol.Transfer(false, &fm);

    if (fm.IsRQS())
        ReadStudySettings();

    fm.SetPassiveReference(passiveReference);
    // Comes after the application start and the settings, so changes they marked do not leave a
    // freshly opened document modified. A template keeps its flag as it is.
    if (!m_bTemplate)
        SetModifiedFlag(FALSE);
    SendEventToApplication(AP_EVENT_ONDOCUMENTSAVED, 0, 0);
    return TRUE;
}

void CSHDoc::ReadSetupFromFile()
{
    // The plate setup must describe every well of the plate.
    KVR2FileManager& fm = *m_pFileManager;
    // A file without a plate setup part passes. One with a part must cover the plate: a setup of
    // 48 wells for a 96-well plate throws, and OpenProcedure turns that into the read failure
    // message.
    if (fm.GetPlateSetupComp()) {
        KVR2PlateSetup setup;
        if (fm.GetPlateSetupInfo(&setup) != 0 || setup.GetWellCount() < fm.GetPlateSize())
            throw SetupReadError{};
    }
    if (m_pPlateDirector) {
        // Emptied first, so nothing from earlier contents mixes with what is read now.
        m_pPlateDirector->Reset();
        if (!m_pPlateDirector->ExchangeWithDocument(false, this, &fm))
            throw SetupReadError{};
    }
}

// The application hears of the study first, then gets analysis type, calibrator and endogenous
// control, and is told to analyze last, when all of them are in place.
void CSHDoc::ReadStudySettings()
{
    KVR2FileManager& fm = *m_pFileManager;
    SendEventToApplication(AP_EVENT_RQSTUDYOPENED, 0, 0);
    // Set for every study, whatever well count OpenProcedure found.
    m_bRunFinished = true;
    unsigned short type = 0xFFFF;
    int analysisType = -1;
    // The 16 bits are read as signed: a stored 0xFFFF becomes -1, the same value as when the type
    // cannot be read, while 1 stays 1.
    if (fm.GetRQAnalysisType(type) == 0)
        analysisType = static_cast<int16_t>(type);
    CString calibrator;
    CString endogenous;
    fm.GetCalibrator(calibrator);
    fm.GetEndoControl(endogenous);
    SetStudyAnalysisType(analysisType);
    SetCalibrator(calibrator);
    SetSecondSetting(endogenous);
    if (CSHApp* app = CSHApp::Get())
        app->RefreshStudyCalibrators(this);
    // Straight to the application: not an Analyze the counter counts.
    SendEventToApplication(AP_EVENT_ONCOMMAND, AP_CMD_ANALYZE, 1);
}

// ---------------------------------------------------------------- new

BOOL CSHDoc::OnNewDocument()
{
    CSHApp* app = CSHApp::Get();
    if (!app)
        return FALSE;
    // Refuses a second creation while one is under way, for instance one triggered from within the
    // chooser.
    if (app->m_bCreatingDocument)
        return FALSE;
    // The first attempt of the program only ends the start-up state and makes no document.
    if (app->m_bStartingUp) {
        app->m_bStartingUp = false;
        return FALSE;
    }
    // Each return below has to clear this flag, or all later new documents would be refused. The
    // failing ones go through fail, the good one clears it at the end.
    app->m_bCreatingDocument = true;
    orvex::BusyScope busy;

    NewDocumentChoice choice;
    // Releases the chosen library if the document has not taken it over, then the one the document
    // holds. StartApplicationFrom has already destroyed an application that failed to start, so no
    // object outlives its code here.
    const auto fail = [&] {
        if (choice.library && choice.library != m_hApplicationLibrary)
            HubModuleRelease(choice.library);
        FreeApplicationLibrary();
        app->m_bCreatingDocument = false;
        return FALSE;
    };

    CreatePresentation();
    // A document for the Pure Spectra Calibration Manager comes with its
    // pure-dye flag set: the chooser then takes the Pure Spectra
    // application without asking.
    if (!app->m_pNewDocumentChooser || !app->m_pNewDocumentChooser->Choose(*this, choice))
        return fail();
    if (!m_bPureDyeDocument)
        m_bPureDyeDocument = choice.type == kAppTypePureDye;
    m_ApplicationName = choice.applicationName;

    CreateEngine(choice.type == kAppTypeRQStudy);
    CDocument::OnNewDocument();
    if (!m_pFileManager)
        m_pFileManager = std::make_unique<KVR2FileManager>();
    KVR2FileManager& fm = *m_pFileManager;

    if (!choice.templatePath.empty()) {
        m_bFromTemplateFile = true;
        // The chooser's library is not needed for a template: OpenProcedure finds the application
        // from the file through BindApplication. The handle is cleared so that fail does not
        // release it again.
        if (choice.library)
            HubModuleRelease(choice.library);
        choice.library = nullptr;
        if (!OpenProcedure(choice.templatePath.c_str()))
            return fail();
        int wells = 0;
        int readings = 0;
        fm.GetPlateDataInfo(wells, readings);
        if (wells > 0) {
            // 96 bytes are enough: 49 characters before the number, at most 11 for a 32-bit int,
            // 17 after it and the closing zero make 78.
            char count[96];
            std::snprintf(count, sizeof count, "\n\nWas selected as a template file, this file has %d wells with data.",
                          wells);
            ShowDocMessage(choice.templatePath + count +
                               "\nAs a result, this file cannot be used as a template and will be opened for "
                               "offline operation.",
                           orvex::mb::ICONWARNING);
        } else {
            // OpenProcedure clears the modified flag for anything but a .kvt, so it is set again
            // for the new document.
            SetModifiedFlag(TRUE);
            CheckInstrument();
        }
    } else {
        if (!choice.library) {
            ShowDocMessage(CString(kString61454) + "\n\nNo document operations will be supported",
                           orvex::mb::ICONWARNING);
            return fail();
        }
        // Ownership moves from the choice to the document. With choice.library cleared, a failure
        // below releases the library once, through FreeApplicationLibrary.
        m_hApplicationLibrary = choice.library;
        choice.library = nullptr;
        CheckInstrument();
        if (!StartApplicationFrom(m_hApplicationLibrary, true))
            return fail();

        KVR2HeaderData& header = fm.GetHeader();
        // The header is filled after the application has started, so the defaults and codes set
        // here are the ones that stand.
        header.SetDefaults();
        // A pure dye document gets this code whatever container the chooser returned.
        const CString container = m_bPureDyeDocument ? CString("p9C ") : choice.containerCode;
        CopyCode(header.m_PlateType, container);
        // The changes are made in a local object and reach the document only through
        // ReplaceGlobalComplexComp.
        KVR2GlobalComplex global;
        fm.GetGlobalComplexInfo(&global);
        global.SetComment("TVQ Orvex K4Q KVR v1.1");
        global.SetPassiveReference("ROX");
        fm.ReplaceGlobalComplexComp(&global);
        const AssayCodes codes = AssayCodesOf(choice.type);
        CopyCode(header.m_AssayType, codes.assay);
        CopyCode(header.m_RunKind, codes.run);
        if (choice.type == kAppTypeRQStudy)
            fm.InitMultiplate();
    }

    // 8 by 12, the layout of 96 wells, holds unless GetPlateGeometry sets something else for the
    // plate size.
    int rows = 8;
    int columns = 12;
    GetPlateGeometry(fm.GetPlateSize(), rows, columns);
    KVR2HeaderData& header = fm.GetHeader();
    if (header.m_Rows != rows || header.m_Cols != columns) {
        header.m_Rows = static_cast<uint16_t>(rows);
        header.m_Cols = static_cast<uint16_t>(columns);
        // ResizeUsage is given no size, so the new rows and columns have to be in the header
        // before it runs.
        header.ResizeUsage();
    }
    // Skipped for a template, whose plate setup OpenProcedure has just read into the director; a
    // reset would lose it.
    if (!m_bFromTemplateFile && m_pPlateDirector)
        m_pPlateDirector->Reset();

    if (m_pPlateReadSettingsDlg)
        m_pPlateReadSettingsDlg->SetAD(IsAD());
    app->m_bCreatingDocument = false;
    PrepareInspector(false);
    if (IsRQS())
        app->RefreshStudyCalibrators(this);
    return TRUE;
}
