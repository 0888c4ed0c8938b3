// What the document takes in from outside: a plate setup text file and a
// marker library rebuilt from imported detectors; and the allele call
// summary and reset of the allelic discrimination plot.
#include "CSHDoc.h"

#include "HubInternal.h"

#include "CSHMarkersBlob.h"
#include "CSHWellSetup.h"
#include "MarkerPairing.h"

#include "MarkerRecord.h"
#include "PlateDirector.h"
#include "Presenter.h"
#include "RecordText.h"
#include "Util.h"
#include "WellRecord.h"

#include <sys/stat.h>

#include <cstdio>

using namespace orvex::hub;

namespace {

// A full 1536-well setup file is far smaller.
constexpr off_t kMostImportBytes = 16 * 1024 * 1024;

} // namespace

bool CSHDoc::ChooseSampleSetupFile(HWND__* owner, CString& path)
{
    CString folder;
    CString name;
    const CString start = GetUserCSVDirectory();
    return ShowFileDialogEx(owner, path, folder, name, "Sample Setup Files (*.txt)\0*.txt\0All Files\0*.*\0", nullptr,
                            "txt", true, "Import Sample Setup", start.c_str(), false, nullptr);
}

bool CSHDoc::ImportSampleSetupFile(const CString& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    // A FIFO would block the program, a device or a huge file is no setup.
    if (!S_ISREG(st.st_mode) || st.st_size > kMostImportBytes) {
        const CString why = !S_ISREG(st.st_mode)
                                ? CString("The file is not a regular file.")
                                : "The file holds " + std::to_string(st.st_size) +
                                      " bytes; a setup file holds no more than " + std::to_string(kMostImportBytes) +
                                      ".";
        ShowDocMessage("Import file corrupt, aborting import operation\n\n" + why, orvex::mb::ICONWARNING);
        return false;
    }
    CSHWellSetup* setup = m_pPlateDirector ? m_pPlateDirector->GetPlateSetup() : nullptr;
    if (!setup)
        return false;
    TAGPLATE* before = nullptr;
    setup->GetPlate(before);
    const bool imported = setup->ImportSetupFile(this, path);
    // An import puts a new plate in place of the old one (a refused file
    // leaves the old one): a new plate is marked even when the detector
    // list said no, or it would close without the save question.
    TAGPLATE* after = nullptr;
    setup->GetPlate(after);
    if (imported || after != before)
        MarkResultsChanged();
    return imported;
}

void CSHDoc::ImportSampleSetup()
{
    CString path;
    if (ChooseSampleSetupFile(GetMainWindowHandle(), path))
        ImportSampleSetupFile(path);
}

bool CSHDoc::ImportMarkersFromDetectors(const std::vector<TAGPROBE>& detectors, int count)
{
    // The count first: a mismatch leaves the store as it was.
    if (!m_pMarkerStore || count < 0 || static_cast<size_t>(count) != detectors.size())
        return false;
    m_pMarkerStore->RemoveAll();
    return ::ImportMarkersFromDetectors(*m_pMarkerStore, detectors.data(), detectors.size(), count);
}

void CSHDoc::GetCallSummary(CString& text, int& count)
{
    static const char* const kCalls[] = {"Allele X", "Allele Y", "Allele X & Y", "NTC", "Undetermined"};
    count = 0;
    CSHWellSetup* setup = m_pPlateDirector ? m_pPlateDirector->GetPlateSetup() : nullptr;
    if (!setup)
        return;
    int common = -1;
    for (int i = 0; i < setup->GetWellCount(); ++i) {
        TAGWELL well;
        if (setup->GetWell(i, &well).GetID() != 0)
            continue;
        bool mixed = false;
        for (int m = 0; m < TAGWELL::kMarkerSlots; ++m) {
            if (well.markerFlag[m] == 0)
                continue;
            ++count;
            const int call = well.markerCall[m];
            if (call >= 0 && call <= 4)
                text = kCalls[call];
            if (call != -1) {
                if (common != -1 && call != common)
                    mixed = true;
                common = call;
            }
        }
        // The walk ends after the well that made the calls differ.
        if (mixed) {
            text = "(mixed)";
            return;
        }
    }
}

void CSHDoc::ClearCallFlags()
{
    CSHWellSetup* setup = m_pPlateDirector ? m_pPlateDirector->GetPlateSetup() : nullptr;
    if (!setup)
        return;
    for (int i = 0; i < setup->GetWellCount(); ++i) {
        TAGWELL well;
        if (setup->GetWell(i, &well).GetID() != 0)
            continue;
        std::fill(std::begin(well.markerFlag), std::end(well.markerFlag), 0);
        setup->SetWell(i, &well);
    }
}
