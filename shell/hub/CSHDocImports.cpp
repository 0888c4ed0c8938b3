// What the document takes in from outside: a plate setup text file and a
// marker library rebuilt from imported detectors; and the allele call
// summary and reset of the allelic discrimination plot.
#include "CSHDoc.h"

#include "HubInternal.h"

#include "CSHMarkersBlob.h"
#include "CSHWellSetup.h"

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
        ShowDocMessage("Import file corrupt, aborting import operation", orvex::mb::ICONWARNING);
        return false;
    }
    CSHWellSetup* setup = m_pPlateDirector ? m_pPlateDirector->GetPlateSetup() : nullptr;
    if (!setup || !setup->ImportSetupFile(this, path))
        return false;
    // Always: without the mark a changed plate would close without the
    // save question.
    MarkResultsChanged();
    return true;
}

void CSHDoc::ImportSampleSetup()
{
    CString path;
    if (ChooseSampleSetupFile(GetMainWindowHandle(), path))
        ImportSampleSetupFile(path);
}

bool CSHDoc::ImportMarkersFromDetectors(const std::vector<TAGPROBE>& detectors, int count)
{
    // The count first: a mismatch leaves the library as it was.
    if (!m_pMarkerStore || count < 0 || static_cast<size_t>(count) != detectors.size())
        return false;
    m_pMarkerStore->RemoveAll();
    std::vector<bool> marked(detectors.size());
    for (size_t i = 0; i < detectors.size(); ++i)
        marked[i] = detectors[i].name[0] != 0 && !detectors[i].locus.empty();
    CStringList conflicts;
    for (size_t i = 0; i < detectors.size(); ++i) {
        if (!marked[i])
            continue;
        const TAGPROBE& first = detectors[i];
        size_t j = i + 1;
        while (j < detectors.size() && !(marked[j] && AnsiEqualNoCase(detectors[j].locus, first.locus)))
            ++j;
        if (j >= detectors.size())
            continue;
        marked[j] = false;
        const TAGPROBE& second = detectors[j];
        TAGMARKER marker;
        marker.name = first.locus;
        marker.detector1 = CString(ArrayText(first.name));
        marker.detector2 = CString(ArrayText(second.name));
        TAGMARKER known;
        if (m_pMarkerStore->FindMarker(marker.name, known)) {
            if (known.detector1 != marker.detector1 || known.detector2 != marker.detector2)
                conflicts.push_back(marker.name);
        } else if (!AnsiEqualNoCase(first.reporter, second.reporter)) {
            m_pMarkerStore->SetMarker(marker);
        } else {
            conflicts.push_back(marker.name);
        }
    }
    if (conflicts.empty())
        return true;
    char head[128];
    std::snprintf(head, sizeof head,
                  conflicts.size() == 1 ? "%d marker was not imported due to conflicts:\n\n"
                                        : "%d markers were not imported due to conflicts:\n\n",
                  static_cast<int>(conflicts.size()));
    CString text = head;
    int listed = 0;
    for (const CString& name : conflicts) {
        if (listed++ == 10) {
            text += "...\n";
            break;
        }
        text += name + "\n";
    }
    ShowDocMessage(text, orvex::mb::ICONINFORMATION);
    return false;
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
