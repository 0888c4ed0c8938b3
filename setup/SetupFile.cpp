// The plate setup text file: a header, the detectors the wells use and one
// line per well (slot form) or per detector of a well (marker form).

#include "CSHPlateHolder.h"
#include "RequestIds.h"
#include "SetupText.h"

#include "AtomicFile.h"
#include "CLocale.h"
#include "Util.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

constexpr const char kVersionLine[] = "*** KVR Setup File Version";
constexpr const char kPlateSizeLine[] = "*** Output Plate Size";
constexpr const char kPlateIdLine[] = "*** Output Plate ID";
constexpr const char kDetectorCountLine[] = "*** Number of Detectors";
constexpr const char kDetectorHeader[] = "Detector\tReporter\tQuencher\tDescription\tComments\tSequence";
constexpr const char kWellHeader[] = "Well\tSample Name";
constexpr const char kGroupHeader[] = "\tDetector\tTask\tQuantity";
constexpr const char kEol[] = "\r\n";

constexpr const char kCorrupt[] = "Import file corrupt, aborting import operation";

// At most as many detectors as a plate's detector list holds.
constexpr size_t kMaxDetectorRows = 384;

CString Limited(std::string_view text, size_t width) { return TextFileField(text.substr(0, width)); }

CString FormatQuantity(float q)
{
    CLocaleScope c;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(q));
    return buffer;
}

// The task word and quantity of a slot's group; false when the slot form
// writes no group for it.
bool GroupWords(const TAGWELL& well, int s, bool markerForm, CString& word, CString& quantity)
{
    const CString& task = well.task[s];
    quantity.clear();
    if (task.empty()) {
        word.clear();
        return markerForm;
    }
    if (task == kTaskStandard) {
        if (well.quantity[s] > 0) {
            word = "STND";
            quantity = FormatQuantity(well.quantity[s]);
        } else {
            word = markerForm ? kTaskStandard : "STND";
        }
    } else if (task == kTaskUnknown) {
        word = markerForm ? kTaskUnknown : "UNKN";
    } else {
        word = task;
    }
    return true;
}

void AppendGroup(std::string& out, const TAGWELL& well, int s, const CString& word, const CString& quantity)
{
    out += '\t';
    out += TextFileField(ArrayText(well.detectorName[s]));
    out += '\t';
    out += TextFileField(word);
    out += '\t';
    out += quantity;
}

CString LastPathPart(const CString& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == CString::npos ? path : path.substr(slash + 1);
}

bool ReadWholeFile(const CString& path, std::string& content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

bool CSHPlateHolder::TransferSetupFile(CSHSetupDoc* document, const CString& path, int direction,
                                       RecordText plateName, bool append)
{
    if (!document)
        return false;
    const CString name(plateName.view());
    CStringList detectors;
    document->DoCommand(document, SH_CMD_GETPLATEDETECTORS, reinterpret_cast<intptr_t>(&detectors),
                        reinterpret_cast<intptr_t>(name.c_str()));
    const int plateSize = document->GetPlateSize();
    TAGPLATE plate(plateSize, name);
    document->DoCommand(document, SH_CMD_GETPLATE, 0, reinterpret_cast<intptr_t>(&plate));
    if (direction == 1)
        return Export(document, path, name, detectors, plate, append);
    return Import(document, path, name);
}

bool CSHPlateHolder::Export(CSHSetupDoc* document, const CString& path, const CString& plateName,
                            const CStringList& detectors, const TAGPLATE& plate, bool append)
{
    const bool markerForm = document->IsInspectorMarkerMode();
    std::string text;
    try {
        char number[32];
        text += kVersionLine;
        text += "\t2";
        text += kEol;
        std::snprintf(number, sizeof number, "%d", document->GetPlateSize());
        text += kPlateSizeLine;
        text += '\t';
        text += number;
        text += kEol;
        text += kPlateIdLine;
        text += '\t';
        text += TextFileField(plateName.empty() ? LastPathPart(document->GetFileName()) : plateName);
        text += kEol;
        std::snprintf(number, sizeof number, "%zu", detectors.size());
        text += kDetectorCountLine;
        text += '\t';
        text += number;
        text += kEol;
        text += kDetectorHeader;
        text += kEol;
        for (const CString& detectorName : detectors) {
            // A detector the plate's list lacks keeps its name and no values.
            TAGPROBE probe;
            probe.SetName(detectorName);
            document->DoCommand(document, SH_CMD_GETDETECTORBYNAME, reinterpret_cast<intptr_t>(probe.name),
                                reinterpret_cast<intptr_t>(&probe));
            text += Limited(ArrayText(probe.name), 1023);
            text += '\t';
            text += Limited(probe.reporter, 1023);
            text += '\t';
            if (probe.quencher != "(none)")
                text += Limited(probe.quencher, 1023);
            text += '\t';
            text += TextFileField(ArrayText(probe.description));
            text += '\t';
            text += TextFileField(ArrayText(probe.comment));
            text += '\t';
            if (markerForm)
                text += TextFileField(probe.locus);
            text += kEol;
        }
        text += kWellHeader;
        for (int g = 0; g < (markerForm ? 1 : TAGWELL::kSlots); ++g)
            text += kGroupHeader;
        text += kEol;

        CString word, quantity;
        for (int n = 1; n <= plate.wellCount; ++n) {
            const TAGWELL& well = plate.wells[n];
            std::snprintf(number, sizeof number, "%d", n);
            const CString head = CString(number) + '\t' + TextFileField(ArrayText(well.sampleName));
            if (markerForm) {
                for (int s = 0; s < TAGWELL::kSlots; ++s) {
                    if (!well.HasDetector(s))
                        continue;
                    GroupWords(well, s, true, word, quantity);
                    text += head;
                    AppendGroup(text, well, s, word, quantity);
                    text += kEol;
                }
                continue;
            }
            text += head;
            for (int s = 0; s < TAGWELL::kSlots; ++s)
                if (well.HasDetector(s) && GroupWords(well, s, false, word, quantity))
                    AppendGroup(text, well, s, word, quantity);
            text += kEol;
        }
    } catch (const std::exception&) {
        ShowSetupWarning("Export plate setup information failed.");
        return false;
    }

    // The whole file is written aside and put in place at once: a failure
    // leaves an earlier file as it was. Appending copies what is there first.
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    std::string old;
    orvex::AtomicFile file;
    if ((exists && !orvex::util::IsWritable(path)) || (append && exists && !ReadWholeFile(path, old)) ||
        !file.Open(path)) {
        ShowSetupWarning("Export file could not be opened.");
        return false;
    }
    if (!file.Write(old) || !file.Write(text) || !file.Commit()) {
        ShowSetupWarning("Export plate setup information failed.");
        return false;
    }
    return true;
}

namespace {

// The display form of a task word of the file; null for a word it does not
// know.
const char* ImportedTask(std::string_view word)
{
    // Both forms of every task but "no task", whose blank is no word.
    return word == kTaskNone ? nullptr : TaskDisplayForm(word);
}

bool IsWellHeader(const std::vector<std::string_view>& fields)
{
    return fields.size() >= 2 && fields[0] == "Well" && fields[1] == "Sample Name";
}

} // namespace

bool CSHPlateHolder::Import(CSHSetupDoc* document, const CString& path, const CString& plateName)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ShowSetupWarning("Import file could not be opened.");
        return false;
    }
    const int plateSize = document->GetPlateSize();
    const bool markerForm = document->IsInspectorMarkerMode();
    std::vector<TAGPROBE> probes;
    std::unique_ptr<TAGPLATE> plate;
    bool taskChanged = false;
    std::vector<CString> noRoom;
    // Well lines that a NUL byte cut short, by their line numbers.
    std::vector<CString> cutShort;
    try {
        std::string line;
        int lineNumber = 0;
        const auto next = [&](bool* cut = nullptr) {
            const bool read = ReadTextLine(in, line, cut);
            lineNumber += read ? 1 : 0;
            return read;
        };
        // Line 1 names the file's kind: anything else (a CSV, a picture)
        // would pass the other header checks and clear every well.
        if (!next() || line.rfind(kVersionLine, 0) != 0) {
            ShowSetupWarning(kCorrupt);
            return false;
        }
        if (!next()) {
            ShowSetupWarning(kCorrupt);
            return false;
        }
        {
            const auto fields = SplitTabFields(line);
            int size = 0;
            if (fields.size() >= 2 && !fields[0].empty() && ParseWholeInt(fields[1], size) && size > plateSize) {
                ShowSetupWarning("Import file contains invalid plate size\n"
                                 "Cannot use plate setup information from import file");
                return false;
            }
        }
        if (!next()) {
            ShowSetupWarning(kCorrupt);
            return false;
        }
        int detectorRows = 0;
        if (next()) {
            const auto fields = SplitTabFields(line);
            if (!fields[0].empty()) {
                if (fields.size() < 2 || !ParseWholeInt(fields[1], detectorRows) || detectorRows <= 0) {
                    ShowSetupWarning("Import file does not contain detectors, cannot continue import operation");
                    return false;
                }
            }
        }

        next(); // the detector header
        // The table ends after its rows or at the well header, whichever
        // comes first, so that an inflated count cannot swallow the wells.
        bool atWellHeader = false;
        for (int r = 0; r < detectorRows && next(); ++r) {
            const auto fields = SplitTabFields(line);
            if (IsWellHeader(fields)) {
                atWellHeader = true;
                break;
            }
            if (probes.size() >= kMaxDetectorRows)
                continue;
            TAGPROBE& p = probes.emplace_back();
            if (!fields[0].empty())
                p.SetName(fields[0]);
            if (fields.size() > 1 && !fields[1].empty())
                p.reporter.assign(fields[1]);
            if (fields.size() > 2) {
                if (!fields[2].empty())
                    p.quencher.assign(fields[2]);
                else if (fields.size() == 3)
                    p.quencher = "(none)";
            }
            if (fields.size() > 3 && !fields[3].empty())
                p.SetDescription(fields[3]);
            if (fields.size() > 4 && !fields[4].empty())
                p.SetComment(fields[4]);
            if (markerForm && fields.size() > 5 && !fields[5].empty())
                p.locus.assign(fields[5]);
        }
        if (!atWellHeader)
            next(); // the well header

        // Built aside: the holder's plate is replaced only once the whole
        // file has been read. Wells the file does not name stay cleared.
        plate = std::make_unique<TAGPLATE>(plateSize, plateName);
        std::vector<int> taken(static_cast<size_t>(plate->wellCount) + 1, 0);
        int n = 0;
        int previous = -1;
        int runGroups = 0;
        bool cut = false;
        while (next(&cut)) {
            if (cut)
                cutShort.push_back("Line " + std::to_string(lineNumber));
            const auto fields = SplitTabFields(line);
            if (!fields[0].empty()) {
                int number = 0;
                n = ParseWholeInt(fields[0], number) ? number : 0;
            }
            const bool inPlate = n >= 1 && n <= plate->wellCount;
            TAGWELL work;
            if (markerForm && n == previous) {
                if (inPlate)
                    work = plate->wells[n];
            } else {
                runGroups = 0;
                // A later line for a well an earlier line filled adds to it:
                // a cleared record would leave its first slots empty, and
                // the grid and the document stop at an empty slot.
                if (inPlate && taken[static_cast<size_t>(n)] > 0)
                    work = plate->wells[n];
            }
            previous = n;
            work.SetSampleName(fields.size() > 1 ? fields[1] : std::string_view());

            CString lineTask;
            size_t f = 2;
            for (int g = 0; f < fields.size() && g < TAGWELL::kSlots && runGroups < TAGWELL::kSlots; ++g) {
                if (markerForm)
                    ++runGroups;
                const std::string_view detector = fields[f++];
                if (detector.empty())
                    continue;
                if (f < fields.size() && !fields[f].empty()) {
                    if (const char* task = ImportedTask(fields[f])) {
                        lineTask = task;
                        if (!document->IsKnownTask(lineTask)) {
                            document->GetDefaultTask(lineTask);
                            taskChanged = true;
                        }
                    }
                }
                if (f < fields.size())
                    ++f;
                double quantity = kQuantityNotSet;
                if (f < fields.size()) {
                    // Beyond float's range it is no quantity either.
                    if (!ParseWholeNumber(fields[f], quantity) || std::fabs(quantity) > 1e30)
                        quantity = kQuantityNotSet;
                    ++f;
                }
                const bool wellFull = inPlate && taken[static_cast<size_t>(n)] >= TAGWELL::kSlots;
                const bool take = inPlate && !wellFull && !work.HasDetectorNamed(detector);
                if (markerForm) {
                    quantity = kQuantityNotSet;
                    if (lineTask != kTaskUnknown && lineTask != kTaskNTC)
                        lineTask = kTaskUnknown;
                }
                if (!take) {
                    if (wellFull && !work.HasDetectorNamed(detector))
                        noRoom.push_back("Well " + std::to_string(n) + ": " + CString(detector));
                    continue;
                }
                // A detector needs a task: the document keeps none without.
                CString task = lineTask;
                if (task.empty()) {
                    document->GetDefaultTask(task);
                    taskChanged = true;
                }
                const int slot = taken[static_cast<size_t>(n)]++;
                work.SetDetector(slot, detector);
                work.SetTask(slot, task);
                work.SetQuantity(slot, static_cast<float>(quantity));
                plate->wells[n] = work;
            }
        }
    } catch (const std::exception&) {
        ShowSetupWarning("Failed to import plate setup.\n\nImport file may be corrupt.");
        return false;
    }
    m_plate = std::move(plate);
    if (!cutShort.empty())
        ShowSetupWarning(NotImportedText(
            "%d line holds a NUL byte: what follows it on the line was not imported:",
            "%d lines hold a NUL byte: what follows it on each line was not imported:", cutShort));
    if (!noRoom.empty())
        ShowSetupWarning(NotImportedText("%d detector was not imported, its well already holds four detectors:",
                                         "%d detectors were not imported, their wells already hold four detectors:",
                                         noRoom));
    const bool answer = document->SetPlateDetectors(probes);
    if (taskChanged && document->IsInspectorAltPosNegMode())
        ShowSetupWarning("Detector's task changed");
    return answer;
}
