// Saving and closing the document.
#include "CSHDoc.h"

#include "CSHAnalysisSettingsDlg.h"

#include "HubInternal.h"

#include "KVR2FileManager.h"
#include "Panel.h"
#include "PlateDirector.h"
#include "RequestIds.h"
#include "Util.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;
using namespace orvex::hub;

namespace {

// Takes a document from a save or close request to the disk. SaveRequest and SaveModified lead to
// DoSave, which picks the target and asks about overwriting; OnSaveDocument then deals with paths
// and titles, and Save writes the file after WriteSetupIntoFile has put the plate into
// m_pFileManager. Two members carry state between these steps: m_nRQPlateAnswer keeps an accepted
// warning from coming twice, and m_bInClosePrompt shortens the dialogs while closing.
// OnCloseDocument asks its own questions and saves nothing itself.
bool Exists(const CString& path)
{
    // With an error code the test does not throw; a path that cannot be examined counts as not
    // existing.
    std::error_code ec;
    return fs::exists(path, ec);
}

// "KVR", "KVM" or "KVT" for the overwrite questions.
const char* KindWord(const CString& path)
{
    // Judges by the last four characters in upper case, so "p1.kvt" gives "KVT". Shorter paths,
    // the empty one included, and unknown endings fall through to "KVR".
    const CString end = path.size() >= 4 ? AsciiUpper(path.substr(path.size() - 4)) : CString();
    if (end == ".KVM")
        return "KVM";
    if (end == ".KVT")
        return "KVT";
    return "KVR";
}

// The failure's own text, then the system's reason when it gave one, as a
// sentence of its own.
CString SaveFailedText(CString reason)
{
    CString text = "Failed to save data to KVR document.";
    if (reason.empty())
        return text;
    // A reason of "disk full" becomes "Disk full." here and below. The empty case has already
    // returned, so reading the first and last character is valid.
    if (reason[0] >= 'a' && reason[0] <= 'z')
        reason[0] = static_cast<char>(reason[0] - 'a' + 'A');
    if (reason.back() != '.')
        reason += '.';
    return text + "\n\n" + reason;
}

} // namespace

// ---------------------------------------------------------------- save

bool CSHDoc::IsRQPlateWithoutSamples() const
{
    // Also guards the code below: IsRQP is true only with a file manager, which is used further
    // down without another test.
    if (!IsRQP())
        return false;
    // The plate director's answer is preferred when there is one; the setup held by the file
    // manager is read only without it.
    if (m_pPlateDirector)
        return !m_pPlateDirector->HasSamples();
    KVR2PlateSetup setup;
    // A setup that cannot be read counts as a plate without samples, so the user is asked.
    if (m_pFileManager->GetPlateSetupInfo(&setup) == 0)
        for (int i = 0; i < setup.GetWellCount(); ++i) {
            const KVR2WellSetup& well = setup.Well(i);
            // One well with both a sample name and a named detector is enough to end the search; a
            // sample alone or a detector alone does not count.
            if (!well.m_SampleName.StartsWithText())
                continue;
            for (const auto& detector : well.m_Detectors)
                if (detector->m_Name.StartsWithText())
                    return false;
        }
    return true;
}

bool CSHDoc::ConfirmRQPlateSave()
{
    // DoSave and Save both come through here in one save. Once the user says yes the stored answer
    // is no longer IDNO, so the second call passes silently; after a no, the next save asks again.
    if (m_nRQPlateAnswer != orvex::IDNO || !IsRQPlateWithoutSamples())
        return true;
    m_nRQPlateAnswer = ShowDocMessage("The RQ Plate being saved doesn't contain any wells with sample and detector.\n"
                                      "This plate cannot be added to a RQ Study document without adding at least "
                                      "one sample.\n\nDo you want to save the document anyway ?",
                                      orvex::mb::ICONWARNING | orvex::mb::YESNO);
    return m_nRQPlateAnswer == orvex::IDYES;
}

bool CSHDoc::WriteSetupIntoFile()
{
    // Needs a file manager. The steps below change it in place and a later failure does not undo
    // the earlier ones; false only tells Save not to write.
    KVR2FileManager& fm = *m_pFileManager;
    if (m_pPlateDirector && !m_pPlateDirector->ExchangeWithDocument(true, this, &fm))
        return false;
    CString passiveReference;
    fm.GetPassiveReference(passiveReference);
    // An empty passive reference only sounds a beep: it is still written back, and the save goes
    // on.
    if (passiveReference.empty())
        orvex::Presenter().Beep(0xFFFFFFFF);
    if (fm.SetPassiveReference(passiveReference) != 0)
        return false;
    // Plus/minus plates take the confidence from their settings dialog, studies from m_Confidence,
    // so the two branches must stay apart.
    if (IsPM() && m_pPlateReadSettingsDlg &&
        fm.UpdateConfidencePercent(ConfidenceValue(m_pPlateReadSettingsDlg->GetConfidence())) != 0)
        return false;
    if (IsRQS()) {
        if (fm.UpdateConfidencePercent(ConfidenceValue(m_Confidence)) != 0)
            return false;
        // The type is stored as an unsigned short, so a study type of -1 goes in as 65535.
        if (fm.SetEndoControl(m_EndogenousControl) != 0 || fm.SetCalibrator(m_Calibrator) != 0 ||
            fm.SetRQAnalysisType(static_cast<unsigned short>(m_nStudyAnalysisType)) != 0)
            return false;
    }
    return true;
}

int CSHDoc::Save(const char* path, bool asTemplate)
{
    const CString target = path ? path : "";
    // Checked before anything is changed, so a read-only target costs neither a question nor an
    // update of the file manager.
    if (Exists(target) && !orvex::util::IsWritable(target)) {
        ShowDocMessage("The document being saved already exists but doesn't have write permission.\n"
                       "The document may be read-only and cannot be saved.",
                       orvex::mb::ICONINFORMATION);
        return 0;
    }
    const Extension kind = ClassifyExtension(target);
    if (!ConfirmRQPlateSave())
        return 0;

    bool written = false;
    try {
        written = WriteSetupIntoFile();
    } catch (...) {
        written = false;
    }
    // A plate that could not be put into the file is not saved without it.
    if (!written) {
        ShowDocMessage("Failed to save data to KVR document.", orvex::mb::ICONERROR);
        return 0;
    }

    KVR2FileManager& fm = *m_pFileManager;
    // The application takes the event for a save done and clears the
    // modified flag; a write that fails below gives it back.
    const BOOL wasModified = IsModified();
    // During a run this block is skipped: no event is sent, and neither the instrument panel nor
    // the thermal protocol is transferred. The file is still written.
    if (!IsRunning()) {
        SendEventToApplication(AP_EVENT_ONDOCUMENTSAVED, 0, 0);
        // What the user edited in the instrument panel (the thermal
        // profile) lives there until the save asks for it.
        if (!IsRQS() && m_pInstrumentPanel)
            m_pInstrumentPanel->Serialize(this, 1);
        // An invalid method only warns; the rest of the document is saved all the same.
        if (!m_ThermalProtocol.Transfer(true, &fm))
            ShowDocMessage("Failed to save thermal cycler method, method is invalid.", orvex::mb::ICONWARNING);
    }

    // A template never holds data. The stripped copy is what is written:
    // the document keeps its readings.
    int answer = 0;
    CString reason;
    // Goes by the target's extension, not by asTemplate. A template whose status is already "ZERO"
    // needs no copy and is written directly.
    if (kind.isTemplate && fm.GetAcquisitionStatus() != "ZERO") {
        KVR2FileManager stripped(fm);
        stripped.RemoveAcquisitionDataBlock(kRawDataType);
        stripped.SetAcquisitionStatus("ZERO");
        stripped.SetPrePostFlags(0, 0);
        answer = stripped.SaveToFile(target.c_str(), false);
        // Must be asked of the manager that did the writing; fm knows nothing of a failure in the
        // copy.
        reason = stripped.GetLastSaveFailure();
    } else {
        answer = fm.SaveToFile(target.c_str(), false);
        reason = fm.GetLastSaveFailure();
    }
    if (answer != 0) {
        SetModifiedFlag(wasModified);
        ShowDocMessage(SaveFailedText(reason), orvex::mb::ICONERROR);
        return 0;
    }
    if (!asTemplate)
        SetModifiedFlag(FALSE);
    return 1;
}

BOOL CSHDoc::OnSaveDocument(const char* path)
{
    const CString target = path ? path : "";
    const Extension kind = ClassifyExtension(target);
    CSHApp* app = CSHApp::Get();
    if (kind.isTemplate) {
        // Remembers the template's folder for next time, before it is known whether the save
        // succeeds.
        if (app)
            app->WriteProfileString("Templates MRU", "path", fs::path(target).parent_path().string());
        // Returns before the path handling below, so saving a template does not rename the
        // document.
        return Save(target.c_str(), true);
    }
    m_DocumentPath = target;
    const int saved = Save(target.c_str(), false);
    // A failed save leaves the document where it was.
    if (saved) {
        // The application is told of the new name before TakeSavedPath changes the document's path
        // and title.
        if (app)
            app->ConnectedDocumentRenamed(this, target);
        TakeSavedPath(target);
    }
    return saved;
}

void CSHDoc::TakeSavedPath(const CString& path)
{
    // Has to come before SetTitle, which adds the caption to whatever title the document has at
    // that moment.
    SetPathName(path);
    SetTitle(GetTitle() + " " + GetKindCaption());
}

bool CSHDoc::ChooseSaveTarget(CString& target)
{
    const bool study = IsRQS();
    CString initialFolder;
    // The CString makes this a comparison of text; two plain char pointers would compare
    // addresses.
    if (KindWord(GetPathName()) == CString("KVT")) {
        // A template goes back among the templates, where File > New finds
        // it: the dialog starts there, offering the name without its folder.
        initialFolder = GetTemplatesFolder();
        std::error_code ec;
        fs::create_directories(initialFolder, ec);
        // The parameter works both ways: it brings in the suggested name and takes out the chosen
        // path. It is cut down here before the dialog opens, so after a false return the caller
        // should not rely on it.
        target = fs::path(target).filename().string();
    } else if (CSHApp* app = CSHApp::Get()) {
        const CString recent = app->GetMostRecentFile();
        if (!recent.empty())
            initialFolder = fs::path(recent).parent_path().string();
    }
    if (initialFolder.empty())
        initialFolder = GetDocumentsDirectory();
    // Pairs of label and pattern divided by NUL characters, closed by an empty entry. They stay
    // char arrays because turning them into a CString would stop at the first NUL.
    static const char kStudyFilter[] = "KVR Multi-Plate Documents (*.kvm)\0*.kvm\0All KVR Files (*.kvm)\0*.kvm\0\0";
    static const char kPlateFilter[] = "KVR Documents (*.kvr)\0*.kvr\0KVR Templates (*.kvt)\0*.kvt\0"
                                       "All KVR Files (*.kvr;*.kvt)\0*.kvr;*.kvt\0\0";
    CString chosen;
    CString folder;
    CString fileName;
    if (!ShowFileDialogEx(GetMainWindowHandle(), chosen, folder, fileName, study ? kStudyFilter : kPlateFilter,
                          target.c_str(), study ? "kvm" : "kvr", false, "Save As", initialFolder.c_str(), false,
                          nullptr))
        return false;
    // The user can type any ending, so the result is checked again. A wrong one gives up the whole
    // save; the dialog is not reopened.
    const Extension kind = ClassifyExtension(chosen);
    if (study && !kind.isStudy) {
        ShowDocMessage("KVR RQ Study document should be saved with '.kvm' file extension.\n",
                       orvex::mb::ICONINFORMATION);
        return false;
    }
    if (!study && !kind.isPlate && !kind.isTemplate) {
        ShowDocMessage("KVR single plate document should be saved with '.kvr' or '.kvt' file extension.\n",
                       orvex::mb::ICONINFORMATION);
        return false;
    }
    target = chosen;
    return true;
}

int CSHDoc::DoSave(const char* path, bool replace, bool analyseAfter)
{
    if (!ConfirmRQPlateSave())
        return 0;
    CString target = path ? path : "";
    bool dialogShown = false;
    if (!path) {
        CString name = GetPathName();
        if (name.empty() && replace) {
            name = GetTitle();
            // The title may carry the kind caption: "Plate1 (Background)" is cut at its first
            // space and offers "Plate1".
            const size_t bad = name.find_first_of(" #%;/\\");
            if (bad != CString::npos)
                name.resize(bad);
        }
        const size_t slash = name.find_last_of('/');
        const size_t dot = name.find_last_of('.');
        const size_t nameStart = slash == CString::npos ? 0 : slash + 1;
        // Drops the extension only when the dot lies inside the file name. In "/runs.old/p1" the
        // dot is at 5 and the name starts at 10, so nothing is cut.
        if (dot != CString::npos && dot > nameStart)
            name.resize(dot);
        // While closing, a document that already has a path is saved there without the dialog,
        // under its full path and not the shortened name.
        if (GetPathName().empty() || !m_bInClosePrompt) {
            if (!ChooseSaveTarget(name))
                return 0;
            dialogShown = true;
            target = name;
        } else {
            target = GetPathName();
        }
    }

    const bool existed = Exists(target);
    if (existed || (!path && !dialogShown)) {
        KVR2FileManager existing;
        // A file that cannot be read counts as one without data and gets the milder question, or
        // none while closing.
        const bool hasData =
            existing.ReadFromFile(target.c_str(), false) == 0 && existing.IsAcquisitionDataAvailable();
        const CString word = KindWord(target);
        // Stands when neither question applies: closing over a file without data goes ahead
        // unasked, since the user has just agreed to save.
        int answer = orvex::IDYES;
        if (hasData)
            answer = ShowDocMessage("Warning! This " + word + " Document contains data.\nAre you sure you want to "
                                    "overwrite " + word + " Document ?",
                                    orvex::mb::ICONWARNING | orvex::mb::YESNO);
        else if (!m_bInClosePrompt)
            answer = ShowDocMessage("Are you sure you want to overwrite the " + word + " Document ?",
                                    orvex::mb::ICONWARNING | orvex::mb::YESNO);
        if (answer != orvex::IDYES)
            return 0;
    }

    BOOL saved = FALSE;
    {
        orvex::BusyScope busy;
        saved = OnSaveDocument(target.c_str());
    }
    if (saved) {
        const Extension kind = ClassifyExtension(target);
        if (!kind.isTemplate && replace) {
            TakeSavedPath(target);
            if (CSHApp* app = CSHApp::Get())
                app->RenewTitle(this);
        }
        // Passes 1 only for a plate read whose m_nPlateReadSetting is 0, otherwise 0;
        // ShowAnalysisSettings uses the same rule for plate reads.
        if (analyseAfter && !IsBackground() && !IsDyecal())
            Analyze(m_nRunType == kRunTypePlateRead && m_nPlateReadSetting == 0 ? 1 : 0);
        return 1;
    }
    // Only a file this save made goes again; the user's own stays.
    if (!path && !existed) {
        std::error_code ec;
        fs::remove(target, ec);
    }
    return 0;
}

int CSHDoc::SaveRequest(const char* path)
{
    if (path && *path) {
        const CString target = path;
        const CString end = target.size() >= 4 ? AsciiUpper(target.substr(target.size() - 4)) : CString();
        if (m_bTemplate)
            return OnSaveDocument(path);
        // A template document takes the given path whatever its ending; others need .kvr or .kvm.
        // Given "p1.kvt", a document that is no template drops the path and goes to DoSave, which
        // chooses the target itself.
        if (end == ".KVR" || end == ".KVM")
            return OnSaveDocument(path);
    }
    const int saved = DoSave(nullptr, true, true);
    if (saved)
        SetModifiedFlag(FALSE);
    return saved;
}

BOOL CSHDoc::SaveModified()
{
    if (!IsModified())
        return TRUE;
    // Read by DoSave to leave out the file dialog and the plain overwrite question, so it must be
    // cleared again before returning.
    m_bInClosePrompt = 1;
    CString title = GetTitle();
    const CString caption = GetKindCaption();
    // Cuts by length, without looking at the text, and so relies on the title ending in the
    // caption. A title no longer than the caption becomes empty instead of wrapping below zero.
    title.resize(title.size() > caption.size() ? title.size() - caption.size() : 0);
    const int answer =
        ShowDocMessage("Save changes to " + title + "?", orvex::mb::ICONQUESTION | orvex::mb::YESNOCANCEL);
    // Holds for Cancel and for a save that failed or was called off: the document stays open.
    BOOL close = FALSE;
    if (answer == orvex::IDYES)
        close = DoSave(nullptr, true, true) != 0;
    else if (answer == orvex::IDNO)
        close = TRUE;
    m_bInClosePrompt = 0;
    return close;
}

// ---------------------------------------------------------------- close

void CSHDoc::OnCloseDocument()
{
    CSHApp* app = CSHApp::Get();
    const bool closingAll = app && app->m_bClosingAll;
    KVR2FileManager* fm = m_pFileManager.get();
    const bool acquisitionDone = !fm || fm->IsAcquisitionDone();

    // One branch at most is taken. When the whole application closes, the run and pure spectra
    // questions are skipped, and a background gets a notice that cannot be refused.
    if (!closingAll && app && app->IsRunning(this)) {
        if (ShowDocMessage("This document is being closed while connected\nto the instrument and collecting data.\n\n"
                           "Are you sure you want to terminate the run and close the document ?",
                           orvex::mb::ICONWARNING | orvex::mb::YESNO) != orvex::IDYES)
            return;
    } else if (m_bPureDyeNotExtracted && IsDyecal() && !closingAll) {
        const CString head = "This pure spectra document has been run without extraction.\nIf you close without "
                             "extraction, the data will not be included in the calibration file.\n\n";
        // Incomplete data cannot be kept by staying open, so this is a notice with no choice and
        // closing goes on.
        if (!fm || !fm->IsAcquisitionDone())
            ShowDocMessage(head + "The data collection for this pure dye is incomplete and needs to be re-run.",
                           orvex::mb::ICONWARNING);
        else if (ShowDocMessage(head + "Do you want to close the document without extracting ?",
                                orvex::mb::ICONWARNING | orvex::mb::YESNO) != orvex::IDYES)
            return;
    } else if (m_bBackgroundNotExtracted && IsBackground()) {
        CString text = "This background document has been run without extraction.\n";
        if (!closingAll) {
            text += "If you close without extraction, the data will not be included in the calibration file.\n\n";
            if (acquisitionDone) {
                if (ShowDocMessage(text + "Do you want to close the document without extracting ?",
                                   orvex::mb::ICONWARNING | orvex::mb::YESNO) != orvex::IDYES)
                    return;
            } else {
                ShowDocMessage(text + "The data collection for the background is incomplete and needs to be re-run.",
                               orvex::mb::ICONWARNING);
            }
        } else {
            text += "The application is being closed and the document must be closed.\n\n";
            if (fm && fm->IsAcquisitionDone())
                text += "Re-open the document and extract to include the background in the calibration file.";
            else
                text += "The data collection for the background is incomplete and needs to be re-run.\n"
                        "Re-run the background, then extract to include in the calibration file.";
            ShowDocMessage(text, orvex::mb::ICONWARNING);
        }
    }

    // The user's refusals have all returned above; from here on the document is taken down, ending
    // with the base class.
    if (app)
        app->CloseDocument(this);
    if (m_bPureDyeDocument && app)
        app->PureDyeDocumentClosed();
    DestroyApplication();
    if (app && app->GetDocuments().size() == 1)
        app->ShowStandardToolBar();
    CDocument::OnCloseDocument();
}
