// Plates joining and leaving a relative quantification study: the admission
// dialogue with its limit of 10 plates and its refusals, the check of one
// candidate plate, and the removal of a plate.
#include "CSHDoc.h"

#include "HubInternal.h"

#include "KVR2FileManager.h"
#include "PlateDirector.h"
#include "Presenter.h"
#include "RequestIds.h"
#include "Studies.h"
#include "Util.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

using namespace orvex::hub;

namespace {

// Grows and shrinks the plate set of a study held by the document's file manager. AddStudyPlates
// reads each chosen file into a scratch manager of its own, puts it through the profile, method
// and plate director checks, and only then hands it to AddStudyPlate. Adding and removing end
// alike: the plate list changes first, then the plate director, the data flag, the results, the
// application and the calibrator list follow from it. A plate that fails a check therefore leaves
// the study as it was.
constexpr int kStudyPlateLimit = 10;

void Warn(const CString& text) { ShowDocMessage(text, orvex::mb::ICONWARNING); }

// The format may hold up to three %d and nothing else. Arguments it does not use are ignored by
// snprintf, so shorter messages can leave b and c at 0. Text beyond 511 characters is cut.
CString Formatted(const char* format, int a, int b = 0, int c = 0)
{
    char text[512];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

CString FullStudyMessage()
{
    char text[256];
    std::snprintf(text, sizeof text, "%s%d%s", "This RQ Study already contains (", kStudyPlateLimit,
                  ") plates, additional plates cannot be added.\n");
    return text;
}

// A path without a slash is already a file name and comes back whole; "/runs/P1.kvr" gives
// "P1.kvr".
CString FileNameOf(const CString& path)
{
    const size_t slash = path.rfind('/');
    return slash == CString::npos ? path : path.substr(slash + 1);
}

// Without a slash there is no folder to name, and the empty result makes AddStudyPlates fall back
// to the documents directory.
CString FolderOf(const CString& path)
{
    const size_t slash = path.rfind('/');
    return slash == CString::npos ? CString() : path.substr(0, slash);
}

bool IsRegularFile(const CString& path)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a file passes, while a directory or a path that
    // cannot be examined does not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadMethodRecord(KVR2FileManager& file, std::vector<uint8_t>& record)
{
    ThermocycleProgram program;
    if (file.GetThermocycleProgramInfo(&program) != 0 || !program.m_Bytes)
        return false;
    // The bytes are copied because program and the buffer it owns end with this call. On failure
    // record is left untouched.
    record.assign(program.m_Bytes.get(), program.m_Bytes.get() + program.m_Length);
    return true;
}

// The Z400 and volume refusal of a plate against the study; empty when the
// profiles agree on both.
CString ModeVolumeConflict(const CString& fileName, const CSHThermalProtocol& study, const CSHThermalProtocol& plate)
{
    // Both flags are reduced to zero or non-zero, so two different non-zero values still count as
    // the same mode.
    const bool studyZ400 = study.z400Emulation != 0;
    const bool modeDiffers = studyZ400 != (plate.z400Emulation != 0);
    const bool volumeDiffers = study.sampleVolume != plate.sampleVolume;
    const CString accept = "Current RQ Study can accept RQ Plate with ";
    if (modeDiffers && !volumeDiffers)
        return "RQ Plate " + fileName + " has conflict over \"Z500 vs Z400 mode\" with existing RQ Plate(s). \n" +
               accept + (studyZ400 ? "Z400 mode only." : "Z500 mode only.");
    // The volume differs here as well, since a difference in mode alone has already returned.
    if (modeDiffers)
        return "RQ Plate " + fileName +
               " has conflict over \n 1> \"Z500 vs Z400 mode\" \n 2> \"Sample Volume\" \n with existing RQ "
               "Plate(s). \n" +
               accept + (studyZ400 ? "Z400 mode and same Sample Volume only." : "Z500 mode and same Sample Volume only.");
    if (volumeDiffers)
        return "RQ Plate " + fileName + " has conflict over \"Sample Volume\" with existing RQ Plate(s). \n" + accept +
               "same Sample Volume only.";
    return {};
}

} // namespace

// Compares the first byte and the leading run of entries whose type is 2 to 4. Entries after that
// run are ignored, so leftover bytes there cannot cause a conflict. Types 2 and 3 are also
// compared by their fields, type 4 by its type alone.
bool CSHDoc::CompareMethodRecords(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    constexpr size_t kHead = CSHThermalProtocol::kMethodHeadSize;
    constexpr size_t kEntry = CSHThermalProtocol::kMethodEntrySize;
    constexpr int kEntries = CSHThermalProtocol::kMethodEntries;
    // The sizes are tested before a[0] and b[0] are read, and they also cover the entry indexing
    // below. Longer records are accepted and their extra bytes are not compared.
    if (a.size() < kHead + kEntries * kEntry || b.size() < kHead + kEntries * kEntry || a[0] != b[0])
        return false;
    const auto leading = [&](const std::vector<uint8_t>& r) {
        int n = 0;
        // Entry types 2, 3, 3, 4, 0, 3 give a run of 4: the 0 ends it and the last 3 is never
        // looked at.
        while (n < kEntries && r[kHead + n * kEntry] >= 2 && r[kHead + n * kEntry] <= 4)
            ++n;
        return n;
    };
    const int n = leading(a);
    // Without this a method that is merely the beginning of a longer one would pass as equal.
    if (n != leading(b))
        return false;
    for (int i = 0; i < n; ++i) {
        const uint8_t* x = &a[kHead + i * kEntry];
        const uint8_t* y = &b[kHead + i * kEntry];
        if (x[0] != y[0])
            return false;
        // Stage: repetitions and step count. Step: hold (2-3), temperature
        // (4-5), extension time (6-7) and extension temperature (8).
        if (x[0] == 2 && (x[2] != y[2] || x[3] != y[3]))
            return false;
        // The end x + 9 is exclusive, so bytes 2 to 8 are compared. Byte 1 takes no part, for
        // steps or for stages.
        if (x[0] == 3 && !std::equal(x + 2, x + 9, y + 2))
            return false;
    }
    return true;
}

// Answers -5, -3 or -2 from the document's own tests; otherwise the plate director's answer is
// passed on, and conflicts is left to the director to fill. AddStudyPlates turns the codes into
// messages.
int CSHDoc::CheckStudyPlate(const CString& plate, KVR2FileManager* plateFile, CStringList& conflicts)
{
    if (!m_pFileManager || !m_pPlateDirector || !plateFile)
        return -5;
    // The first plate has no study method to match, so it is tested for finished acquisition
    // instead; later plates are compared with the method in the document's file manager.
    if (m_pFileManager->GetRQPlateCount() == 0) {
        if (!plateFile->IsAcquisitionDone())
            return -3;
    } else {
        std::vector<uint8_t> study;
        std::vector<uint8_t> candidate;
        // A method record that cannot be read on either side counts as a conflict, the same as two
        // that differ.
        if (!ReadMethodRecord(*m_pFileManager, study) || !ReadMethodRecord(*plateFile, candidate) ||
            !CompareMethodRecords(study, candidate))
            return -2;
    }
    return m_pPlateDirector->CheckStudyPlate(plate, plateFile, conflicts);
}

bool CSHDoc::ShowStudyConflicts(const CString& plate, KVR2FileManager* plateFile, const CStringList& conflicts)
{
    return m_pPlateDirector && m_pPlateDirector->ShowStudyConflicts(plate, plateFile, conflicts);
}

// Expects a plate that has passed CheckStudyPlate, as it does no compatibility test itself. If the
// file manager refuses the plate, it returns before the document's own state is touched.
bool CSHDoc::AddStudyPlate(KVR2FileManager* plateFile, const CString& modified)
{
    KVR2FileManager* fm = m_pFileManager.get();
    if (!fm || !plateFile || !fm->AddRQPlate(plateFile, modified))
        return false;
    // The count is taken after the addition, so 1 means the study was empty before. That first
    // plate's thermal profile becomes the study's, and AddStudyPlates measures later plates
    // against it.
    if (fm->GetRQPlateCount() == 1) {
        int first = 0;
        fm->FindPCRMeltingParams(nullptr, m_nCycleCount, first);
        // Transfer with false loads from the given manager and with true stores into it; a profile
        // that failed to load is not stored.
        if (m_ThermalProtocol.Transfer(false, plateFile))
            m_ThermalProtocol.Transfer(true, fm);
    }
    if (m_pPlateDirector)
        m_pPlateDirector->ExchangeWithDocument(false, this, fm);
    m_bDataFlag = fm->GetRQPlateCount() > 0;
    MarkResultsChanged();
    SendEventToApplication(AP_EVENT_RQPLATESCHANGED, 0, 0);
    RefreshCalibratorList();
    return true;
}

void CSHDoc::RemoveStudyPlate(const CString& name)
{
    KVR2FileManager* fm = m_pFileManager.get();
    if (!fm)
        return;
    CStringList names;
    CStringList modified;
    // A name not in the study changes nothing (the file manager would still
    // drop the name's storage).
    if (!fm->GetMultiPlateList(names, modified) || std::find(names.begin(), names.end(), name) == names.end() ||
        !fm->RemoveRQPlate(name))
        return;
    // Read after the removal, so it tells whether the last plate has just gone.
    const bool none = fm->GetRQPlateCount() == 0;
    if (none)
        m_nCycleCount = 0;
    if (m_pPlateDirector)
        m_pPlateDirector->ExchangeWithDocument(false, this, fm);
    m_bDataFlag = !none;
    MarkResultsChanged();
    SendEventToApplication(AP_EVENT_RQPLATESCHANGED, 0, 0);
    // An emptied study goes back to its starting settings. Each setter also sends the application
    // its event before it stores the value, and the calibrator list is refreshed only after these
    // resets.
    if (none) {
        SetCalibrator(CString());
        SetSecondSetting(CString());
        SetStudyAnalysisType(-1);
        SetConfidence("95.00");
    }
    RefreshCalibratorList();
}

// Steps 1 to 4 refuse the selection as a whole and return with the study unchanged; step 5 refuses
// single files and carries on with the next.
void CSHDoc::AddStudyPlates()
{
    KVR2FileManager* fm = m_pFileManager.get();
    if (!fm)
        return;
    // 1. Full already.
    if (fm->GetRQPlateCount() >= kStudyPlateLimit) {
        Warn(FullStudyMessage());
        return;
    }
    // 2. The files.
    CString start;
    if (CSHApp* app = CSHApp::Get())
        start = FolderOf(app->GetMostRecentFile());
    if (start.empty())
        start = GetDocumentsDirectory();
    CString path;
    CString folder;
    CString name;
    CStringList chosen;
    bool overflow = false;
    // Label and pattern pairs are separated by NULs, and the list ends with two, the last supplied
    // by the literal itself. Built into a CString from a plain pointer, it would stop at the first
    // NUL.
    const char filter[] = "RQ Plate(s)\0*.kvr\0All Files (*.*)\0*.*\0";
    if (!ShowFileDialogEx(GetMainWindowHandle(), path, folder, name, filter, nullptr, "kvr", true,
                          "Select RQ Plate(s)", start.c_str(), true, &chosen, &overflow)) {
        // A false answer without overflow, such as a cancelled dialog, ends the command without a
        // message.
        if (overflow)
            Warn("Unable to open all files selected, please select fewer plates and try again.\n");
        return;
    }
    // 3. The limit against the choice.
    const int existing = fm->GetRQPlateCount();
    const int count = static_cast<int>(chosen.size());
    // With 7 plates present, 3 more make 10 and pass, while 4 more make 11 and the whole selection
    // is refused.
    if (existing + count > kStudyPlateLimit) {
        Warn(existing > 0 ? Formatted("This RQ study already contains (%d) plates\nand the request to add (%d) plates "
                                      "will exceed the (%d) plate limit.",
                                      existing, count, kStudyPlateLimit)
                          : Formatted("This RQ Study is limited to (%d) plates, cannot add (%d) plates, please try "
                                      "again.",
                                      kStudyPlateLimit, count));
        return;
    }
    // 4. Plates the study has by name.
    CStringList plates;
    CStringList dates;
    fm->GetMultiPlateList(plates, dates);
    // Reads the plate list afresh at each call, because step 5 adds to it; the list taken in step
    // 4 would miss plates added from this same selection.
    const auto inStudy = [&](const CString& title) {
        CStringList now;
        CStringList when;
        fm->GetMultiPlateList(now, when);
        return std::find(now.begin(), now.end(), title) != now.end();
    };
    CString duplicates;
    // Matching goes by plate name but the message lists file names, which is what the user picked.
    for (const CString& file : chosen)
        if (std::find(plates.begin(), plates.end(), KVR2FileManager::PlateNameFromPath(file)) != plates.end())
            duplicates += (duplicates.empty() ? "" : ", ") + FileNameOf(file);
    if (!duplicates.empty()) {
        char text[4096];
        std::snprintf(text, sizeof text, "%s%s%s", "This RQ Study already contains '", duplicates.c_str(),
                      "'.\nDuplicate plates cannot be added to the study.\n");
        Warn(text);
        return;
    }
    // 5. Plate by plate; a refused one is skipped.
    for (const CString& file : chosen) {
        // Step 3 counted once; the count is read again here so that plates which arrive in the
        // meantime cannot push the study past the limit.
        if (fm->GetRQPlateCount() >= kStudyPlateLimit) {
            Warn(FullStudyMessage());
            return;
        }
        const CString title = KVR2FileManager::PlateNameFromPath(file);
        // Two chosen files that yield the same plate name pass step 4 together; the first is added
        // and the second is skipped here without a message.
        if (inStudy(title) || !IsRegularFile(file))
            continue;
        KVR2FileManager scratch;
        CString modified;
        const int read = scratch.ReadRQPFromFile(nullptr, file.c_str(), false, modified);
        if (read == -1) {
            Warn("File not recognized as valid document format.\nPlease select valid file and try again");
            continue;
        }
        if (read == -2) {
            Warn("This KVR document was not generated with the TVQ Orvex K4Q KVR Software.\n"
                 "Only TVQ Orvex K4Q documents are supported by this software");
            continue;
        }
        // Any other failure to read skips the file without a message.
        if (read != 0)
            continue;
        if (!scratch.IsRQP()) {
            Warn("This KVR document is not an RQ Plate.\n"
                 "Only TVQ Orvex K4Q RQ Plate documents may be added to the RQ Study");
            continue;
        }
        const CString fileName = FileNameOf(file);
        // Runs before the method check, so that a mode or volume difference gets its own wording.
        if (fm->GetRQPlateCount() > 0) {
            // A profile that cannot be read is the method conflict below.
            CSHThermalProtocol study;
            CSHThermalProtocol plate;
            if (study.Transfer(false, fm) && plate.Transfer(false, &scratch)) {
                if (const CString conflict = ModeVolumeConflict(fileName, study, plate); !conflict.empty()) {
                    Warn(conflict);
                    continue;
                }
            }
        }
        CStringList conflicts;
        // The document's own tests never give -1, so that code comes from the plate director, as
        // do any that reach default.
        switch (CheckStudyPlate(title, &scratch, conflicts)) {
        case 0:
            AddStudyPlate(&scratch, modified);
            break;
        case -5:
            Warn("Plate does not contain samples,\nplease open RQ Plate, correct setup and try again");
            break;
        case -3:
            Warn("Cannot add documents with incomplete data");
            break;
        case -2:
            Warn("Thermal cycler method conflict.\nCannot add plate " + fileName);
            break;
        case -1:
            ShowStudyConflicts(title, &scratch, conflicts);
            break;
        default:
            break;
        }
    }
}
