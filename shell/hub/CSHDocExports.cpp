// The result and data exports: each command asks for a file, checks it can
// be written and writes one table for the document's plate, or one per
// plate of a study, one after another. The tables are comma-separated text
// with CR LF line ends and numbers in the C locale; every text written into
// a column has its commas, TABs and line breaks made blanks, so a name can
// never shift the columns of its row.
#include "CSHDoc.h"

#include "HubInternal.h"

#include "CSHDetectorsBlob.h"
#include "CSHWellSetup.h"
#include "SetupText.h"

#include "AtomicFile.h"
#include "CLocale.h"
#include "DocumentQueries.h"
#include "KVR2FileManager.h"
#include "KXResults.h"
#include "PlateDirector.h"
#include "Presenter.h"
#include "RecordText.h"
#include "RequestIds.h"
#include "Studies.h"
#include "Util.h"
#include "WellRecord.h"

#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

using namespace orvex::hub;

namespace {

// printf into the table, "\n" written as CR LF. Most lines fit the buffer
// on the stack, and the runs between line ends go out whole: a table of
// 384 wells and 194 readings is some 75,000 calls.
void Put(std::ostream& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Put(std::ostream& out, const char* format, ...)
{
    // The first try formats into the stack buffer. vsnprintf returns the full length the text
    // needs, even when it had to cut it, so one call both writes a short line and measures a long
    // one.
    char small[256];
    va_list args;
    va_start(args, format);
    // A va_list is used up by the vsnprintf that reads it. The first pass therefore works on a
    // copy, and args stays fresh for the second pass, which needs the same arguments from the
    // start.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string large;
    const char* text = small;
    // The length leaves out the closing zero, so 255 characters still fit and 256 do not: with n
    // equal to the buffer size the last character was already cut.
    if (n >= static_cast<int>(sizeof small)) {
        large.resize(static_cast<size_t>(n));
        // The size passed is one more than the string's length because vsnprintf also writes the
        // closing zero. It lands on the terminator the string already keeps behind its last
        // character.
        std::vsnprintf(large.data(), large.size() + 1, format, args);
        text = large.data();
    }
    va_end(args);
    // A negative length is a formatting error and zero is an empty text; either way nothing
    // reaches the stream. The test stands after va_end so that the list is closed on this path
    // too.
    if (n <= 0)
        return;
    const char* const end = text + n;
    // Each round writes the run up to the next line end and then CR LF. "A\n\nB" gives "A", CR LF,
    // an empty run, CR LF, and then "B" through the branch for a last piece without a line end.
    for (const char* p = text; p < end;) {
        const auto* line = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!line) {
            out.write(p, end - p);
            break;
        }
        out.write(p, line - p);
        out.write("\r\n", 2);
        p = line + 1;
    }
}

// A text as one column: commas, TABs and line breaks become blanks.
CString Field(std::string_view text)
{
    // The result is for output only. The writers keep the raw detector name for finding wells,
    // settings, dyes and curves, since a name with its commas replaced would no longer match.
    CString field = TextFileField(text);
    ReplaceCommasWithSpaces(field);
    return field;
}

// Filter A to D of a calibration record's value words. A record of a whole
// spectrum (32 words) keeps them at positions 27, 26, 25, 24 (slopes 31..28).
// The records the program itself stores are short: a pure dye holds the
// four values of positions 24 to 27 (filter D first); a background holds
// the four offsets, then the four slopes, filter A first. Reading those at
// the spectrum positions would export zeros for every document.
constexpr size_t kSpectrumWords = 32;

// The words hold the bit pattern of a float, not a number to convert: 0x3F800000 comes out as 1.0.
// A position past the end of a short record gives 0 instead of a read outside the vector.
float WordValue(const std::vector<uint32_t>& words, size_t at)
{
    return at < words.size() ? std::bit_cast<float>(words[at]) : 0.0f;
}

// out[0] is filter A in both layouts. With 32 or more words, i = 0 to 3 reads positions 27, 26,
// 25, 24; a shorter record is read at 3, 2, 1, 0, because filter D comes first there as well.
void DyeFilterValues(const std::vector<uint32_t>& words, float (&out)[4])
{
    const bool spectrum = words.size() >= kSpectrumWords;
    for (size_t i = 0; i < 4; ++i)
        out[i] = WordValue(words, spectrum ? 27 - i : 3 - i);
}

// The two layouts run in opposite directions. For filter B (i = 1) a spectrum record gives the
// offset at 26 and the slope at 30, while a short record gives the offset at 1 and the slope at 5.
void BackgroundFilterValues(const std::vector<uint32_t>& words, bool slopes, float (&out)[4])
{
    const bool spectrum = words.size() >= kSpectrumWords;
    for (size_t i = 0; i < 4; ++i)
        out[i] = WordValue(words, spectrum ? (slopes ? 31 : 27) - i : (slopes ? 4 : 0) + i);
}

// Both tests are needed: NaN compares unequal to everything, so the comparison with kNoCt alone
// would let it through as a real value.
bool IsRealCt(float ct) { return std::isfinite(ct) && ct != kNoCt; }

// The texts that set one export command apart from another. The members point at string literals,
// so the constants below own nothing and can be passed around as bare pointers.
struct ExportKind {
    const char* title;
    // The literals end in an explicit zero, and the compiler adds its own behind it. The two
    // together mark the end of the list, so the last "\0" must stay when a pair is added.
    const char* filter; // zero-separated pairs
    const char* extension;
    // Shown after the file was written, when the writer returned a code other than 0.
    const char* message; // null: none
    // True shows the message in a box with only the OK style, false adds the information icon.
    bool plainBox = false;
};

const ExportKind kCalibration = {"Select Calibration Data Export File",
                                 "Calibration Data Export File\0*.csv\0All Files\0*.*\0", "csv", nullptr};
const ExportKind kSpectra = {"Select Spectra Export File", "Spectra Export File\0*.csv\0All Files\0*.*\0", "csv",
                             "Spectra are Not Available"};
const ExportKind kComponent = {"Select Component Export File", "Component Export File\0*.csv\0All Files\0*.*\0",
                               "csv", nullptr};
const ExportKind kRn = {"Select Rn Export File", "Rn Export File\0*.csv\0All Files\0*.*\0", "csv",
                        "Data Must Be Analyzed", true};
const ExportKind kDeltaRn = {"Select Delta Rn Export File", "Delta Rn Export File\0*.csv\0All Files\0*.*\0", "csv",
                             "Data Must Be Analyzed", true};
const ExportKind kCt = {"Select CT Export File", "CT Export File\0*.csv\0All Files\0*.*\0", "csv",
                        "No wells have detectors with CTs available\nPlease check plate setup and re-analyze."};
const ExportKind kDissociation = {"Select Dissociation Export File",
                                  "Dissociation Export File\0*.csv\0All Files\0*.*\0", "csv",
                                  "Dissociation Data Is Not Available"};
// This export does not run through ExportTables, so its message and plainBox are not read.
const ExportKind kSampleSetup = {"Select Sample Setup Export File",
                                 "Sample Setup Export File\0*.txt\0All Files\0*.*\0", "txt", nullptr};

} // namespace

// ---------------------------------------------------------------- shared parts

std::vector<CString> CSHDoc::ExportPlates() const
{
    // A study yields its plate names. Any other document, or one without a plate director, yields
    // a single empty name, which the callers turn into a null plate; their loops then run once for
    // the document's own plate.
    if (IsRQS() && m_pPlateDirector)
        return m_pPlateDirector->GetStudyPlateNames();
    return {CString()};
}

// Decides whether a well gets a row, and fills the caller's record on the way. The number counts
// from 1 as in the tables, while the setup counts from 0. A null detector accepts a well whatever
// its detectors are.
bool CSHDoc::IsExportWell(const char* plate, int number, const CString* detector, TAGWELL& well) const
{
    CSHWellSetup* setup = m_pPlateDirector ? m_pPlateDirector->GetPlateSetup(plate) : nullptr;
    // GetWell reports success as ID 0. Wells that could not be read, are not valid or are marked
    // omitted drop out here, before their detector slots are looked at.
    if (!setup || setup->GetWell(number - 1, &well).GetID() != 0 || !well.IsValid() || well.omitted != 0)
        return false;
    if (!detector)
        return true;
    // One matching slot is enough, and case does not matter, so "fam" in the well matches "FAM" in
    // the detector list.
    for (int s = 0; s < TAGWELL::kSlots; ++s)
        if (well.HasDetector(s) && AnsiEqualNoCase(ArrayText(well.detectorName[s]), *detector))
            return true;
    return false;
}

int CSHDoc::ExportWellCount(const char* plate) const
{
    CSHWellSetup* setup = m_pPlateDirector ? m_pPlateDirector->GetPlateSetup(plate) : nullptr;
    // Without a setup the count is 0, so loops from 1 to this count do not run. A count above 0
    // also proves that the plate director and the setup exist.
    return setup ? setup->GetWellCount() : 0;
}

CString CSHDoc::ExportReporter(const char* plate, const CString& detector) const
{
    TAGPROBE record;
    CSHDetectorsBlob* list = m_pPlateDirector ? m_pPlateDirector->GetDetectorStore(plate) : nullptr;
    // A detector missing from the plate's store gives an empty text: its rows keep the reporter
    // column, only without a name in it.
    return list && list->FindDetector(detector, record) ? record.reporter : CString();
}

CStringList CSHDoc::ExportDetectors(const char* plate) const
{
    CStringList names;
    if (m_pPlateDirector)
        m_pPlateDirector->GetPlateDetectors(plate, names);
    return names;
}

bool CSHDoc::AskExportTarget(const char* title, const char* filter, const char* extension, CString& target)
{
    // Stale results are asked about before the file dialog opens. Any answer other than Yes,
    // closing the box included, ends the command with nothing touched.
    if (m_bResultsChanged &&
        ShowDocMessage("Setup not in sync with results (analysis is recommended)\ndo you want to export anyway?",
                       orvex::mb::YESNO | orvex::mb::ICONWARNING) != orvex::IDYES)
        return false;
    // The document's own name is offered, with the export's extension.
    const CString name = GetPathName().empty() ? CString()
                                               : CString(std::filesystem::path(GetPathName()).stem().string()) + "." + extension;
    CString folder, chosen;
    // The order matters: target is only checked after the dialog was confirmed, so a cancelled
    // dialog brings up no complaint about a path. The folder and chosen texts are required by the
    // call but not used afterwards.
    return ShowFileDialogEx(GetMainWindowHandle(), target, folder, chosen, filter, name.empty() ? nullptr : name.c_str(),
                            extension, false, title, nullptr, false, nullptr) &&
           VerifySavePath(target);
}

// Runs the writer and puts its text into the target as a whole. True means the file is in place;
// the callers show their "no data" messages only then, so a failed save is not followed by a
// second box.
bool CSHDoc::CommitExport(const CString& target, const std::function<void(std::ostream&)>& write)
{
    orvex::AtomicFile file;
    // A file that cannot be opened ends the command without a word.
    if (!file.Open(target.c_str()))
        return false;
    // The table is gathered in memory first, so the file is filled by one write whose result can
    // be checked in one place, and the writers need not test the stream.
    std::ostringstream text;
    {
        orvex::BusyScope busy;
        // printf takes its decimal point from the locale. With a decimal comma 0.5 would be
        // written as "0,5" and split into two columns. The block ends before the message box
        // below, so both scopes are undone by then.
        CLocaleScope c;
        write(text);
    }
    // The file written before stays as it was when this one fails midway.
    if (!file.Write(text.str()) || !file.Commit()) {
        ShowDocMessage("Export file could not be opened.", orvex::mb::ICONERROR);
        return false;
    }
    return true;
}

// Common path of the table exports: ask for the target, run the writer once per plate into the
// same stream, save, then report. The writer returns 0 when it has nothing to report.
void CSHDoc::ExportTables(const char* title, const char* filter, const char* extension, const char* message,
                          bool plainBox, const std::function<int(std::ostream&, const char*)>& writer)
{
    CString target;
    if (!AskExportTarget(title, filter, extension, target))
        return;
    // For a study only the last plate's code counts.
    int code = 0;
    // The lambda is called inside CommitExport and not kept, so capturing code and the other
    // locals by reference is sound. The plates share one stream and thus follow each other in one
    // file.
    const bool written = CommitExport(target, [&](std::ostream& out) {
        for (const CString& plate : ExportPlates())
            code = writer(out, plate.empty() ? nullptr : plate.c_str());
    });
    // The message comes after the save, so the chosen file exists even when the writer found no
    // data and wrote nothing into it.
    if (written && code != 0 && message)
        ShowDocMessage(message, plainBox ? orvex::mb::OK : orvex::mb::ICONINFORMATION);
}

// ---------------------------------------------------------------- the commands

void CSHDoc::ExportSampleSetup()
{
    CString target;
    if (!AskExportTarget(kSampleSetup.title, kSampleSetup.filter, kSampleSetup.extension, target))
        return;
    // The setup writes this file itself, by path, so neither CommitExport nor its in-memory text
    // is involved.
    orvex::BusyScope busy;
    bool append = false;
    for (const CString& plate : ExportPlates()) {
        // The first plate is written with append false, the later ones with append true. The first
        // plate that fails ends the loop, and those after it are not tried.
        if (!ExportSampleSetupOfPlate(target, plate.empty() ? nullptr : plate.c_str(), append))
            return;
        append = true;
    }
}

bool CSHDoc::ExportSampleSetupOfPlate(const CString& path, const char* plate, bool append)
{
    CSHWellSetup* setup = m_pPlateDirector ? m_pPlateDirector->GetPlateSetup(plate) : nullptr;
    return setup && setup->ExportSetupFile(this, path, append);
}

// The call argument is pasted into the lambda body, so it must use the parameter names out and
// plate exactly as they are spelled here. The macro is undefined again after the last command.
#define HUB_EXPORT(kind, call)                                                                                         \
    ExportTables(kind.title, kind.filter, kind.extension, kind.message, kind.plainBox,                                 \
                 [this](std::ostream& out, const char* plate) { return call; })

void CSHDoc::ExportCalibrationData() { HUB_EXPORT(kCalibration, WriteCalibrationTable(out, plate)); }
void CSHDoc::ExportSpectra() { HUB_EXPORT(kSpectra, WriteSpectraTable(out, plate)); }
void CSHDoc::ExportComponent() { HUB_EXPORT(kComponent, WriteComponentTable(out, plate)); }
void CSHDoc::ExportCt() { HUB_EXPORT(kCt, WriteCtTable(out, plate)); }

void CSHDoc::ExportReporterData(bool delta)
{
    // The "Delta Rn" texts only for quantification plates and studies.
    const ExportKind& kind = delta && (IsAQ() || IsRQS()) ? kDeltaRn : kRn;
    // The writer receives delta as the caller gave it, even where the plain Rn texts were chosen;
    // the document type changes the wording only. The macro does not fit here, as the lambda must
    // also capture delta.
    ExportTables(kind.title, kind.filter, kind.extension, kind.message, kind.plainBox,
                 [this, delta](std::ostream& out, const char* plate) { return WriteReporterTable(out, plate, delta); });
}

void CSHDoc::ExportDissociation()
{
    // Without detectors there can be no curves, so the command stops before it asks for a file.
    // The other exports find out about missing data only while writing.
    if (ExportDetectors(nullptr).empty()) {
        ShowDocMessage(kDissociation.message, orvex::mb::ICONINFORMATION);
        return;
    }
    CString target;
    if (!AskExportTarget(kDissociation.title, kDissociation.filter, kDissociation.extension, target))
        return;
    bool any = false;
    // The flag is read only after a successful save. A file with headings but no values thus still
    // gets the message, and a failed save does not.
    if (CommitExport(target, [&](std::ostream& out) { any = WriteDissociationTable(out); }) && !any)
        ShowDocMessage(kDissociation.message, orvex::mb::ICONINFORMATION);
}

#undef HUB_EXPORT

// ---------------------------------------------------------------- the writers

int CSHDoc::WriteCtTable(std::ostream& out, const char* plate)
{
    const CStringList detectors = ExportDetectors(plate);
    CAnalysisSettingsMap* map = GetAnalysisSettingsMap(plate);
    // Looks up a detector's settings by its raw name. Null means no map or no entry. The pointer
    // belongs to the map, so it must not be deleted or kept beyond this call.
    const auto settingsOf = [&](const CString& name) -> CAnalysisSettings* {
        if (!map)
            return nullptr;
        const auto it = map->find(name);
        return it == map->end() ? nullptr : it->second.get();
    };
    bool anyCt = false;
    for (const CString& name : detectors)
        if (const CAnalysisSettings* s = settingsOf(name))
            for (const CWellCt& entry : s->m_CtList)
                anyCt = anyCt || IsRealCt(entry.m_Ct);
    // This check runs over all detectors before the first line is written, so a plate without a
    // single Ct adds nothing to the file, not even its name.
    if (!anyCt)
        return -2;

    const int wells = ExportWellCount(plate);
    for (const CString& name : detectors) {
        const CAnalysisSettings* s = settingsOf(name);
        if (!s)
            continue;
        // One automatic setting is enough to give each well its own Start and End columns. Heading
        // and rows test the same flag, so a change to one needs the other.
        const bool automatic = s->m_AutoCt != 0 || s->m_AutoBaseline != 0;
        bool first = true;
        for (int number = 1; number <= wells; ++number) {
            TAGWELL well;
            if (!IsExportWell(plate, number, &name, well))
                continue;
            // The headings wait for the first well that qualifies, so a detector without such
            // wells leaves no empty block. The plate name is therefore repeated above each
            // detector's block.
            if (first) {
                first = false;
                if (plate)
                    Put(out, "Plate Name: %s\n", Field(plate).c_str());
                Put(out, "Detector,Reporter,Start,End,Threshold\n");
                const CString detector = Field(name);
                const CString reporter = Field(ExportReporter(plate, name));
                // Automatic Ct is tested first and wins when both settings are on. A threshold of
                // 0.2 is written as "Auto:0.200000" there and as "0.200000" in the other two
                // cases.
                if (s->m_AutoCt)
                    Put(out, "%s,%s,(Auto),(Auto),Auto:%.6f\n", detector.c_str(), reporter.c_str(), s->m_Threshold);
                else if (s->m_AutoBaseline)
                    Put(out, "%s,%s,(Auto),(Auto),%.6f\n", detector.c_str(), reporter.c_str(), s->m_Threshold);
                else
                    Put(out, "%s,%s,%d,%d,%.6f\n", detector.c_str(), reporter.c_str(), s->m_BaselineStart,
                        s->m_BaselineEnd, s->m_Threshold);
                Put(out, automatic ? "Well,SampleName,Start,End,Ct\n" : "Well,SampleName,Ct\n");
            }
            CString sample = Field(ArrayText(well.sampleName));
            // A nameless sample is written as one blank, so the column is not empty.
            if (sample.empty())
                sample = " ";
            float ct = s->GetCt(number - 1);
            // NaN would fail the test for ct > 0 below, but infinity would pass it and be printed
            // as a number. Both are made "no Ct" first.
            if (!std::isfinite(ct))
                ct = kNoCt;
            if (automatic) {
                // The detector's baseline is the starting value, and GetWellBaseline is handed
                // both variables to put the well's own range in. Its result is not looked at, so
                // whatever the variables hold afterwards is printed.
                uint16_t start = static_cast<uint16_t>(s->m_BaselineStart);
                uint16_t end = static_cast<uint16_t>(s->m_BaselineEnd);
                s->GetWellBaseline(number - 1, start, end);
                if (ct > 0)
                    Put(out, "%d,%s,%d,%d,%.4f\n", number, sample.c_str(), start, end, ct);
                else
                    Put(out, "%d,%s,%d,%d\n", number, sample.c_str(), start, end);
            } else if (ct > 0) {
                Put(out, "%d,%s,%.4f\n", number, sample.c_str(), ct);
            } else {
                // With fixed settings a well without a Ct keeps its last comma, as in "5,S1,". The
                // automatic row above ends after End instead, as in "5,S1,3,15".
                Put(out, "%d,%s,\n", number, sample.c_str());
            }
        }
    }
    return 0;
}

int CSHDoc::WriteReporterTable(std::ostream& out, const char* plate, bool delta)
{
    KVR2FileManager* fm = m_pFileManager.get();
    if (!fm)
        return -1;
    const int wells = ExportWellCount(plate);
    IKXClippedMatrix* matrix = nullptr;
    // The first well that has a matrix stands for the plate: its cycle count sets the heading. If
    // no well has one, -1 is returned before anything is written.
    for (int number = 1; number <= wells && !matrix; ++number) {
        IKXClippedMatrix* m = nullptr;
        if (fm->GetReporterAt(plate, m, number, delta) && m)
            matrix = m;
    }
    if (!matrix)
        return -1;
    int columns = matrix->GetCycleCount();
    const bool realTime = m_nRunType == kRunTypeRealTime;
    if (realTime) {
        int amplification = 0;
        int firstMelting = -1;
        fm->FindPCRMeltingParams(plate, amplification, firstMelting);
        // A real-time run with a melting stage shows the amplification cycles only. With 40 such
        // cycles and 60 melting readings in the matrix, the heading goes from 100 columns down to
        // 40.
        if (firstMelting > 0 && amplification < columns)
            columns = amplification;
    }
    if (plate)
        Put(out, "Plate Name: %s\n", Field(plate).c_str());
    Put(out, "Well,Detector,Reporter Dye");
    for (int c = 1; c <= columns; ++c)
        Put(out, realTime ? ",Cycle %d" : ",Reading %d", c);
    Put(out, "\n");
    for (const CString& name : ExportDetectors(plate)) {
        const CString detector = Field(name);
        const CString reporter = Field(ExportReporter(plate, name));
        for (int number = 1; number <= wells; ++number) {
            TAGWELL well;
            IKXClippedMatrix* m = nullptr;
            if (!IsExportWell(plate, number, &name, well) || !fm->GetReporterAt(plate, m, number, delta) || !m)
                continue;
            const float* values = m->GetClippedValuesByProbeName(name.c_str());
            if (!values)
                continue;
            Put(out, "%d,%s,%s", number, detector.c_str(), reporter.c_str());
            // The row stops at the shorter of heading and matrix. A heading of 40 and a matrix of
            // 38 cycles give 38 values; without the limit the loop would read past the well's data
            // or run beyond the heading.
            const int n = std::min(columns, static_cast<int>(m->GetCycleCount()));
            for (int c = 0; c < n; ++c)
                Put(out, ",%f", values[c]);
            Put(out, "\n");
        }
    }
    return 0;
}

int CSHDoc::WriteSpectraTable(std::ostream& out, const char* plate)
{
    KVR2FileManager* fm = m_pFileManager.get();
    if (!fm)
        return -2;
    const int readings = plate ? fm->GetDataFrameCountByName(plate, kRawDataType) : fm->GetDataFrameCount(kRawDataType);
    const int wells = ExportWellCount(plate);
    // This also guards the next step: a well count above 0 is only possible with a plate director
    // and a setup, so both are used below without a further test.
    if (readings <= 0 || wells <= 0)
        return -2;
    CSHWellSetup* setup = m_pPlateDirector->GetPlateSetup(plate);
    if (plate)
        Put(out, "Plate Name: %s\n", Field(plate).c_str());
    Put(out, "Reading,Well,Filter A,Filter B,Filter C,Filter D\n");
    // The wells written, once for every reading.
    std::vector<int> written;
    for (int number = 1; number <= wells; ++number) {
        TAGWELL well;
        // Wells are picked by their omitted mark alone. IsValid is not asked, so this table can
        // hold wells that the other exports pass over.
        if (setup->GetWell(number - 1, &well).GetID() == 0 && well.omitted == 0)
            written.push_back(number);
    }
    MartenSpectrum spectrum(0, 0);
    for (int reading = 1; reading <= readings; ++reading)
        for (const int number : written) {
            // The spectrum counts readings from 0 but wells from 1, so only the reading is
            // shifted. One object is reused for the whole table.
            spectrum.Reset(reading - 1, number);
            if (!fm->LoadSpectrum(&spectrum, plate)) {
                // A spectrum that cannot be loaded still gets its row, so each reading lists the
                // same wells in the same order.
                Put(out, "%d,%d,%s\n", reading, number, "invalid data");
                continue;
            }
            const uint32_t* v = spectrum.GetValues();
            // Filter A sits at the highest of the four positions, hence 27 down to 24. Only the
            // low 16 bits are printed: a word of 0x00011234 comes out as 4660.
            Put(out, "%d,%d,%u,%u,%u,%u\n", reading, number, v[27] & 0xFFFFu, v[26] & 0xFFFFu, v[25] & 0xFFFFu,
                v[24] & 0xFFFFu);
        }
    return 0;
}

int CSHDoc::WriteComponentTable(std::ostream& out, const char* plate)
{
    KVR2FileManager* fm = m_pFileManager.get();
    if (!fm)
        return 0;
    int readings = 0;
    if (IsRQS()) {
        // A study takes the count from its first plate that has readings, and does so for each
        // plate it writes, so all its tables get the same number of reading columns.
        for (const CString& name : ExportPlates())
            if ((readings = fm->GetDataFrameCountByName(name.c_str(), kRawDataType)) > 0)
                break;
    } else {
        readings = fm->GetDataFrameCount(kRawDataType);
    }
    const int wells = ExportWellCount(plate);
    if (plate)
        Put(out, "Plate Name: %s\n", Field(plate).c_str());
    Put(out, "Well,Dye Name");
    for (int r = 1; r <= readings; ++r)
        Put(out, ",Reading %d", r);
    Put(out, "\n");
    for (int number = 1; number <= wells; ++number) {
        TAGWELL well;
        if (!IsExportWell(plate, number, nullptr, well))
            continue;
        CStringList dyes;
        // The addresses of the two locals travel as integers, since the command takes no typed
        // pointers. The list must be a CStringList and the record a TAGWELL, as the compiler
        // cannot check either.
        DoCommand(this, SH_CMD_GETWELLDYES, reinterpret_cast<intptr_t>(&dyes), reinterpret_cast<intptr_t>(&well));
        IKXMCMatrix* matrix = nullptr;
        const bool haveMatrix = fm->GetMCDataAt(plate, matrix, number) && matrix;
        for (const CString& dye : dyes) {
            Put(out, "%d,%s", number, Field(dye).c_str());
            // Without a matrix, or without values for this dye, the row ends after the dye name.
            // The well and its dye stay visible in the table.
            if (const float* values = haveMatrix ? matrix->GetDyeValues(dye) : nullptr) {
                const int n = std::min(readings, matrix->GetCycleCount());
                for (int r = 0; r < n; ++r)
                    Put(out, ",%f", values[r]);
            }
            Put(out, "\n");
        }
    }
    return 0;
}

int CSHDoc::WriteCalibrationTable(std::ostream& out, const char* plate)
{
    KVR2FileManager* fm = m_pFileManager.get();
    if (!fm)
        return 0;
    KVR2FileManager* source = fm;
    // A study plate is read from its own embedded document where there is one; otherwise the
    // calibration of the document itself is used.
    if (plate)
        if (KVR2FileManager* embedded = fm->GetSinglePlatePtrByName(plate))
            source = embedded;
    KVR2PureDye* pureDye = nullptr;
    KVR2BGC* background = nullptr;
    int pureDyes = 0;
    int backgrounds = 0;
    source->GetCalibrationInfo(pureDye, &pureDyes, background, &backgrounds);
    // The call hands out raw pointers that are this function's to free. Both are taken over before
    // the test below, so that when only one was delivered it is still released on the early
    // return.
    std::unique_ptr<KVR2PureDye> ownedPureDye(pureDye);
    std::unique_ptr<KVR2BGC> ownedBackground(background);
    if (!pureDye || !background)
        return 0;
    if (plate)
        Put(out, "Exported Orvex K4Q Calibration Data\nPlate name = %s\n\n", Field(plate).c_str());
    else
        Put(out, "Exported Orvex K4Q Calibration Data\n\n");
    // Two passes over the same entries: first all offsets, then all slopes, each under its own
    // heading and closed by an empty line.
    for (bool slopes : {false, true}) {
        Put(out, "Type, Well, Filter A, Filter B, Filter C, Filter D\n");
        for (const KVR2BGCEntry& e : background->m_Entries) {
            float v[4];
            BackgroundFilterValues(e.m_Values, slopes, v);
            // The stored well position counts from 0 and the table from 1, hence the added one;
            // the pure dye rows below do the same with their entry number.
            Put(out, "%s,%d,%f,%f,%f,%f\n", slopes ? "Slope" : "Offset", e.m_Words[3] + 1, v[0], v[1], v[2], v[3]);
        }
        Put(out, "\n");
    }
    Put(out, "Dye Name, Well, Filter A, Filter B, Filter C, Filter D\n");
    for (const KVR2PureDyeEntry& e : pureDye->m_Entries) {
        float v[4];
        DyeFilterValues(e.m_Values, v);
        Put(out, "%s,%d,%f,%f,%f,%f\n", Field(e.GetName()).c_str(), e.m_EntryNumber + 1, v[0], v[1], v[2], v[3]);
    }
    return 0;
}

bool CSHDoc::WriteDissociationTable(std::ostream& out)
{
    KVR2FileManager* fm = m_pFileManager.get();
    const int wells = ExportWellCount(nullptr);
    bool any = false;
    for (const CString& name : ExportDetectors(nullptr)) {
        Put(out, "Detector = %s,Reporter = %s\n", Field(name).c_str(), Field(ExportReporter(nullptr, name)).c_str());
        const char* headings[] = {"Well, Temperatures (Reading 1...N)\n", "Well, Raw Data (Reading 1...N)\n",
                                  "Well, Derivative Data (Reading 1...N)\n"};
        // Each detector gets three blocks: temperatures, raw data and derivative. The wells run in
        // the same order in each, so a well's values are matched across blocks by its number.
        for (int section = 0; section < 3; ++section) {
            Put(out, "%s", headings[section]);
            for (int number = 1; number <= wells; ++number) {
                TAGWELL well;
                if (!IsExportWell(nullptr, number, &name, well))
                    continue;
                IKXMeltingPoints* melt = nullptr;
                const float* values = nullptr;
                if (fm && fm->GetMeltingDataAt(melt, number) && melt) {
                    values = section == 0   ? melt->GetTemperatures(name.c_str())
                             : section == 1 ? melt->GetSmoothedCurve(name.c_str())
                                            : melt->GetNegativeDerivative(name.c_str());
                }
                // values is only set when melt is, so the point count is never asked of a null
                // pointer.
                const int n = values ? melt->GetPointCount() : 0;
                if (n <= 0) {
                    // A well without data leaves an empty line, so each block of a detector has
                    // the same number of lines.
                    Put(out, "\n");
                    continue;
                }
                any = true;
                // Temperatures are written with one decimal and both curves with four. The first
                // format also carries the well number, which is why the loop below starts at the
                // second value; n is at least 1 here, so values[0] exists.
                const char* firstFormat = section == 0 ? "%d,%.1f" : "%d,%.4f";
                const char* nextFormat = section == 0 ? ",%.1f" : ",%.4f";
                Put(out, firstFormat, number, values[0]);
                for (int i = 1; i < n; ++i)
                    Put(out, nextFormat, values[i]);
                Put(out, "\n");
            }
        }
    }
    return any;
}
