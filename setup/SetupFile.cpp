// The plate setup text file: a header, the detectors the wells use and one
// line per well (slot form) or per detector of a well (marker form).

#include "CSHPlateHolder.h"
#include "RequestIds.h"
#include "SetupText.h"

#include "AtomicFile.h"
#include "CLocale.h"
#include "Util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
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

// What one line read holds at most (2047 bytes and its end): a well line
// longer than that is none the program wrote.
constexpr size_t kLongestLine = 2047;

// The display form of a task word of the file; null for a word it does not
// know.
const char* ImportedTask(std::string_view word)
{
    // Both forms of every task but "no task", whose blank is no word.
    return word == kTaskNone ? nullptr : TaskDisplayForm(word);
}

std::string_view Trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool SameTitle(std::string_view field, std::string_view title) { return AnsiEqualNoCase(Trimmed(field), title); }

bool IsWellHeader(const std::vector<std::string_view>& fields)
{
    return fields.size() >= 2 && SameTitle(fields[0], "Well") && SameTitle(fields[1], "Sample Name");
}

// A line's text as a message quotes it: TABs and other control bytes as
// blanks, and no more than a few words of it.
CString Quoted(std::string_view text)
{
    constexpr size_t kShown = 40;
    CString out(text.substr(0, kShown));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7F)
            c = ' ';
    if (text.size() > kShown)
        out += "...";
    return "\"" + out + "\"";
}

CString LineText(int line) { return "Line " + std::to_string(line); }

// Why a header line of the file is not the one that belongs there.
CString NotTheLine(int line, std::string_view text, std::string_view title)
{
    const CString head = Trimmed(text).empty() ? LineText(line) + " is empty" : LineText(line) + " reads " + Quoted(text);
    return head + " where the \"" + CString(title) + "\" line belongs.";
}

// What is wrong with a table's header line, empty when nothing: its titles
// in their order, as many of them as one of the counts allows (empty fields
// after the last title do not count).
CString HeaderProblem(const std::vector<std::string_view>& fields, const std::vector<std::string_view>& titles,
                      std::initializer_list<size_t> counts)
{
    size_t n = fields.size();
    while (n > 0 && Trimmed(fields[n - 1]).empty())
        --n;
    if (n == 0)
        return "it is empty";
    for (size_t i = 0; i < n && i < titles.size(); ++i)
        if (!SameTitle(fields[i], titles[i]))
            return "column " + std::to_string(i + 1) + " reads " + Quoted(fields[i]) + " where \"" +
                   CString(titles[i]) + "\" belongs";
    if (n > titles.size())
        return "its column " + std::to_string(titles.size() + 1) + " " + Quoted(fields[titles.size()]) +
               " is not a column of the table";
    if (std::find(counts.begin(), counts.end(), n) != counts.end())
        return {};
    return "its column " + std::to_string(n + 1) + " \"" + CString(titles[n]) + "\" is missing";
}

const std::vector<std::string_view>& DetectorTitles()
{
    static const std::vector<std::string_view> titles = {"Detector",    "Reporter", "Quencher",
                                                         "Description", "Comments", "Sequence"};
    return titles;
}

// Well and sample, then four groups; the marker form writes one group.
const std::vector<std::string_view>& WellTitles()
{
    static const std::vector<std::string_view> titles = [] {
        std::vector<std::string_view> t = {"Well", "Sample Name"};
        for (int g = 0; g < TAGWELL::kSlots; ++g)
            t.insert(t.end(), {"Detector", "Task", "Quantity"});
        return t;
    }();
    return titles;
}

bool IsDecimal(std::string_view field)
{
    if (!field.empty() && (field.front() == '-' || field.front() == '+'))
        field.remove_prefix(1);
    return !field.empty() && field.find_first_not_of("0123456789") == std::string_view::npos;
}

// What an import left out, by the file's line: one entry a line, what it
// lost joined with "; ". Past the first entries only the lines are counted:
// a file of millions of empty lines must not fill the memory with them.
class LeftOut {
public:
    void Add(int line, const CString& what)
    {
        // A header line's note comes after the rows it speaks of were read:
        // it takes its place by line among the entries kept.
        if (line < m_lastLine) {
            auto at = std::lower_bound(m_entries.begin(), m_entries.end(), line,
                                       [](const auto& entry, int l) { return entry.first < l; });
            if (at != m_entries.end() && at->first == line) {
                at->second += "; " + what;
                return;
            }
            ++m_lines;
            if (m_entries.size() < kKept)
                m_entries.insert(at, {line, what});
            return;
        }
        if (line == m_lastLine) {
            if (!m_entries.empty() && m_entries.back().first == line)
                m_entries.back().second += "; " + what;
            return;
        }
        m_lastLine = line;
        ++m_lines;
        if (m_entries.size() < kKept)
            m_entries.emplace_back(line, what);
    }
    bool empty() const { return m_lines == 0; }
    ListedText Text(const char* one, const char* several) const
    {
        std::vector<CString> names;
        names.reserve(m_entries.size());
        for (const auto& [line, what] : m_entries)
            names.push_back(LineText(line) + ": " + what);
        return NotImportedText(one, several, names, m_lines);
    }

private:
    static constexpr size_t kKept = 10000;
    std::vector<std::pair<int, CString>> m_entries;
    size_t m_lines = 0;
    int m_lastLine = 0;
};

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
    LeftOut leftOut;
    // Every refusal leaves the plate, the detectors and the document as
    // they were: nothing is changed before the whole file has been read.
    const auto refuse = [](const CString& why) {
        ShowSetupWarning(why.empty() ? CString(kCorrupt) : CString(kCorrupt) + "\n\n" + why);
        return false;
    };
    try {
        std::string line;
        int lineNumber = 0;
        bool nul = false;
        const auto next = [&] {
            if (!std::getline(in, line)) {
                line.clear();
                return false;
            }
            ++lineNumber;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            nul = line.find('\0') != std::string::npos;
            return true;
        };
        const auto holdsNul = [&] { return LineText(lineNumber) + " holds a NUL byte."; };
        const auto endsBefore = [&](const char* what) {
            return "The file ends after line " + std::to_string(lineNumber) + ", before " + what + ".";
        };

        // Lines 1 to 3 name the file's kind, the plate size and the plate:
        // any other file (a CSV, a picture, a setup with a line missing)
        // would clear every well.
        if (!next())
            return refuse({});
        if (nul)
            return refuse(holdsNul());
        if (line.rfind(kVersionLine, 0) != 0)
            return refuse(NotTheLine(lineNumber, line, kVersionLine));
        if (!next())
            return refuse({});
        if (nul)
            return refuse(holdsNul());
        {
            const auto fields = SplitTabFields(line);
            if (!SameTitle(fields[0], kPlateSizeLine))
                return refuse(NotTheLine(lineNumber, line, kPlateSizeLine));
            int size = 0;
            const bool number = fields.size() >= 2 && ParseWholeInt(fields[1], size);
            if (number && size > plateSize) {
                ShowSetupWarning("Import file contains invalid plate size\n"
                                 "Cannot use plate setup information from import file");
                return false;
            }
            // A size that is no plate's is left for the document's own.
            if (fields.size() >= 2 && !fields[1].empty() && (!number || size <= 0))
                leftOut.Add(lineNumber, "the plate size " + Quoted(fields[1]) + " is no plate size; the plate's own (" +
                                            std::to_string(plateSize) + ") is used");
        }
        if (!next())
            return refuse({});
        if (nul)
            return refuse(holdsNul());
        if (!SameTitle(SplitTabFields(line)[0], kPlateIdLine))
            return refuse(NotTheLine(lineNumber, line, kPlateIdLine));

        // Line 4 with an empty first field: a file without detector rows.
        int detectorRows = 0;
        int countLine = 0;
        if (!next())
            return refuse(endsBefore("the detector table"));
        if (nul)
            return refuse(holdsNul());
        {
            const auto fields = SplitTabFields(line);
            if (!fields[0].empty()) {
                if (!SameTitle(fields[0], kDetectorCountLine))
                    return refuse(NotTheLine(lineNumber, line, kDetectorCountLine));
                if (fields.size() < 2 || !ParseWholeInt(fields[1], detectorRows) || detectorRows <= 0) {
                    ShowSetupWarning("Import file does not contain detectors, cannot continue import operation");
                    return false;
                }
                countLine = lineNumber;
            }
        }

        // A column missing or moved would put every value under another
        // title: a reporter into the quencher, a quantity into the task.
        if (!next())
            return refuse(endsBefore("the detector table's header"));
        if (nul)
            return refuse(holdsNul());
        if (const CString problem = HeaderProblem(SplitTabFields(line), DetectorTitles(), {DetectorTitles().size()});
            !problem.empty())
            return refuse(LineText(lineNumber) + ", the detector table's header: " + problem + ".");

        // The table ends after its rows or at the well header, whichever
        // comes first, so that an inflated count cannot swallow the wells.
        bool atWellHeader = false;
        int rowsRead = 0;
        for (int r = 0; r < detectorRows && next(); ++r, ++rowsRead) {
            const auto fields = SplitTabFields(std::string_view(line).substr(0, line.find('\0')));
            if (IsWellHeader(fields)) {
                atWellHeader = true;
                break;
            }
            // A damaged row would make a detector without its dyes.
            if (nul) {
                leftOut.Add(lineNumber, "the detector row holds a NUL byte");
                continue;
            }
            if (fields[0].empty()) {
                leftOut.Add(lineNumber, "a detector row without a name");
                continue;
            }
            const CString name(fields[0].substr(0, sizeof(TAGPROBE::name) - 1));
            if (fields.size() < DetectorTitles().size() && (fields.size() < 2 || fields[1].empty())) {
                leftOut.Add(lineNumber, "the row of detector " + name + " is cut short");
                continue;
            }
            const bool twice = std::any_of(probes.begin(), probes.end(),
                                           [&](const TAGPROBE& p) { return AnsiEqualNoCase(ArrayText(p.name), name); });
            if (twice) {
                leftOut.Add(lineNumber, "detector " + name + " is listed twice");
                continue;
            }
            if (probes.size() >= kMaxDetectorRows) {
                leftOut.Add(lineNumber, "detector " + name + ": a plate holds no more than " +
                                            std::to_string(kMaxDetectorRows) + " detectors");
                continue;
            }
            TAGPROBE& p = probes.emplace_back();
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
        if (rowsRead < detectorRows)
            leftOut.Add(countLine, "the file announces " + std::to_string(detectorRows) + " detectors and holds " +
                                       std::to_string(rowsRead) + " detector rows");
        if (!atWellHeader && !next())
            return refuse(endsBefore("the well table's header"));
        if (nul)
            return refuse(holdsNul());
        // Either form's header: the marker form's lines read as the slot
        // form's, and the other way round.
        if (const CString problem = HeaderProblem(SplitTabFields(line), WellTitles(), {5, WellTitles().size()});
            !problem.empty())
            return refuse(LineText(lineNumber) + ", the well table's header: " + problem + ".");

        // Built aside: the holder's plate is replaced only once the whole
        // file has been read. Wells the file does not name stay cleared.
        plate = std::make_unique<TAGPLATE>(plateSize, plateName);
        std::vector<int> taken(static_cast<size_t>(plate->wellCount) + 1, 0);
        int n = 0;
        // The first field that gave n, for what is said about its lines.
        CString wellField;
        int previous = -1;
        int runGroups = 0;
        int wellLines = 0, usedLines = 0;
        while (next()) {
            ++wellLines;
            if (line.size() > kLongestLine) {
                leftOut.Add(lineNumber, "longer than " + std::to_string(kLongestLine) + " bytes");
                continue;
            }
            if (nul) {
                leftOut.Add(lineNumber, "holds a NUL byte");
                continue;
            }
            if (line.find_first_not_of("\t ") == std::string::npos) {
                leftOut.Add(lineNumber, "empty");
                continue;
            }
            const auto fields = SplitTabFields(line);
            if (!fields[0].empty()) {
                int number = 0;
                n = ParseWholeInt(fields[0], number) ? number : 0;
                wellField = fields[0];
            }
            const bool inPlate = n >= 1 && n <= plate->wellCount;
            if (!inPlate) {
                previous = n;
                if (wellField.empty())
                    leftOut.Add(lineNumber, "no well number");
                else if (IsDecimal(wellField))
                    leftOut.Add(lineNumber, "well " + wellField + " is not on the plate");
                else
                    leftOut.Add(lineNumber, Quoted(wellField) + " is no well number");
                continue;
            }
            ++usedLines;
            const CString wellText = "well " + std::to_string(n);
            TAGWELL work;
            if (markerForm && n == previous) {
                work = plate->wells[n];
            } else {
                runGroups = 0;
                // A later line for a well an earlier line filled adds to it:
                // a cleared record would leave its first slots empty, and
                // the grid and the document stop at an empty slot.
                if (taken[static_cast<size_t>(n)] > 0)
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
                // A task word the file holds but that does not stand as it
                // is, said with the task the detector takes instead.
                std::string_view replacedWord;
                CString replacedWhy;
                if (f < fields.size() && !fields[f].empty()) {
                    if (const char* task = ImportedTask(fields[f])) {
                        lineTask = task;
                        if (!document->IsKnownTask(lineTask)) {
                            document->GetDefaultTask(lineTask);
                            taskChanged = true;
                            if (lineTask != task) {
                                replacedWord = fields[f];
                                replacedWhy = "is no task of this document";
                            }
                        }
                    } else {
                        replacedWord = fields[f];
                        replacedWhy = "is no task word";
                    }
                }
                if (f < fields.size())
                    ++f;
                double quantity = kQuantityNotSet;
                std::string_view quantityField;
                bool isNumber = false;
                if (f < fields.size()) {
                    quantityField = fields[f++];
                    double value = 0;
                    isNumber = ParseWholeNumber(quantityField, value);
                    // Beyond float's range it is no quantity either.
                    if (isNumber && std::fabs(value) <= 1e30)
                        quantity = value;
                }
                if (markerForm) {
                    quantity = kQuantityNotSet;
                    if (lineTask != kTaskUnknown && lineTask != kTaskNTC)
                        lineTask = kTaskUnknown;
                }
                const CString detectorText = "detector " + CString(detector);
                if (work.HasDetectorNamed(detector)) {
                    leftOut.Add(lineNumber, detectorText + " is in " + wellText + " already");
                    continue;
                }
                if (taken[static_cast<size_t>(n)] >= TAGWELL::kSlots) {
                    leftOut.Add(lineNumber, detectorText + ": " + wellText + " holds four detectors already");
                    continue;
                }
                if (!quantityField.empty() && !isNumber)
                    leftOut.Add(lineNumber,
                                "the quantity " + Quoted(quantityField) + " of " + detectorText + " is no number");
                // A detector needs a task: the document keeps none without.
                CString task = lineTask;
                if (task.empty()) {
                    document->GetDefaultTask(task);
                    taskChanged = true;
                }
                if (!replacedWhy.empty())
                    leftOut.Add(lineNumber, "the task " + Quoted(replacedWord) + " of " + detectorText + " " +
                                                replacedWhy + "; it takes " + Quoted(task));
                const int slot = taken[static_cast<size_t>(n)]++;
                work.SetDetector(slot, detector);
                work.SetTask(slot, task);
                work.SetQuantity(slot, static_cast<float>(quantity));
                plate->wells[n] = work;
            }
            // Groups past the fourth of a line or of a well's lines.
            while (f < fields.size()) {
                const std::string_view detector = fields[f++];
                f = std::min(f + 2, fields.size());
                if (!detector.empty())
                    leftOut.Add(lineNumber, "detector " + CString(detector) + ": more than four detectors for " +
                                                wellText);
            }
        }
        // Lines that all name no well of the plate are no setup of it.
        if (wellLines > 0 && usedLines == 0) {
            ListedText list = leftOut.Text("%d line was skipped:", "%d lines were skipped:");
            list.text = "Import file contains no well of this plate, cannot continue import operation\n\n" + list.text;
            ShowListBox(list, orvex::mb::ICONWARNING);
            return false;
        }
    } catch (const std::exception&) {
        ShowSetupWarning("Failed to import plate setup.\n\nImport file may be corrupt.");
        return false;
    }
    m_plate = std::move(plate);
    const bool answer = document->SetPlateDetectors(probes);
    if (!leftOut.empty())
        ShowListBox(leftOut.Text("%d line of the import file was not imported in full:",
                                 "%d lines of the import file were not imported in full:"),
                    orvex::mb::ICONWARNING);
    if (taskChanged && document->IsInspectorAltPosNegMode())
        ShowSetupWarning("Detector's task changed");
    return answer;
}
