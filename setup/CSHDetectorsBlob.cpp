/*
 * Keeps a fixed-capacity table of detector records and a short list of task names, and moves the
 * records between memory, a tab-separated work file, a document's detector list and a global
 * exchange file. The first m_count slots are the live records; lookups scan those from the front.
 * Reading the work file or a document empties the table and refills it, while importing a global
 * file merges new names into what is there. A work file that cannot be understood is remembered by
 * its path, so that the next write to that path first moves the old file aside. Many failures are
 * told to the user here, in a box, besides or instead of a return code.
 */
#include "CSHDetectorsBlob.h"

#include "AnalysisSettings.h"
#include "AtomicFile.h"
#include "CSHSetupDoc.h"
#include "KVR2FileManager.h"
#include "Presenter.h"
#include "ReadWholeFile.h"
#include "SetupText.h"
#include "Util.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <system_error>

namespace {

constexpr const char* kWorkFileName = "detectors.xxx";
// ExportGlobalFile writes this text again in its own format string, and ImportGlobalFile accepts
// just files that begin with it, so the two must change together.
constexpr const char* kGlobalHeader = "KVR2.0[GDF[Global Detector File";
// The characters of kGlobalHeader without the ending NUL; it must follow a change of that text,
// since import cuts the first line to this length before comparing.
constexpr size_t kGlobalHeaderLength = 31;
constexpr const char* kVersionMessage =
    "Unsupported alpha version of Detectors.xxx file, please rebuild new detectors list.";
// No library file is near this large; a bigger one is not read into memory.
constexpr size_t kLibraryFileLimit = 64u << 20;

// clang-format off
constexpr uint8_t kDefaultColors[kDefaultDetectorColorCount][3] = {
    {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 0, 0}, {0, 128, 0}, {0, 0, 128}, {0, 128, 128}, {128, 0, 128},
    {128, 128, 0}, {128, 128, 128}, {192, 64, 0}, {0, 192, 64}, {64, 0, 192}, {64, 192, 0}, {0, 64, 192}, {192, 0, 64},
    {64, 0, 0}, {0, 64, 0}, {0, 0, 64}, {192, 0, 0}, {0, 192, 0}, {0, 0, 192}, {192, 64, 64}, {64, 192, 64},
    {64, 64, 192}, {64, 64, 0}, {0, 64, 64}, {64, 0, 64}, {192, 192, 0}, {0, 192, 192}, {192, 0, 192}, {0, 0, 0},
};
// clang-format on

// The leading decimal number of a field, as the C library's decimal reading
// takes it: blanks, a sign, digits; 0 when there are none. Wide values keep
// their low 32 bits, so "999" and "-1" give their bytes as the writer meant.
long LeadingDecimal(std::string_view field)
{
    size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+'))
        negative = field[i++] == '-';
    // Unsigned arithmetic wraps on overflow, so the low 32 bits stay right however many digits
    // there are: "4294967297" gives 1. For "-1" the two's complement of 1 is taken, whose low half
    // reads back as -1.
    uint64_t value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
        value = value * 10 + static_cast<uint64_t>(field[i] - '0');
    const uint32_t low = static_cast<uint32_t>(negative ? (~value + 1) : value);
    return static_cast<int32_t>(low);
}

// A decimal number from 0 to most, with nothing else in the field.
bool InRange(std::string_view field, long most)
{
    // The limit of ten digits keeps the number within what a 64-bit long holds, so std::stol does
    // not throw. An empty field is out of range here; callers that accept a missing value test for
    // it first.
    if (field.empty() || field.size() > 10 || field.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    return std::stol(std::string(field)) <= most;
}

// The width counts bytes, and the result is a view into the same text, so it must be copied before
// that text goes away.
std::string_view Cut(std::string_view text, size_t width) { return text.substr(0, std::min(text.size(), width)); }

// The lines of a text file: LF or CR LF end a line, a last line without
// an end counts.
std::vector<std::string_view> SplitLines(std::string_view text)
{
    // The lines are views into text, whose buffer must outlive them. "a\r\nb" gives "a" and "b",
    // "a\n" gives one line and not a second empty one, and an empty text gives none.
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = next;
    }
    return lines;
}

// A row that is too short reads as if its missing fields were empty, so callers can ask for a
// fixed column without checking the row's length.
std::string_view Field(const std::vector<std::string_view>& fields, size_t index)
{
    return index < fields.size() ? fields[index] : std::string_view();
}

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its argument list, so it works on a copy and the writing pass
    // keeps the original.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The size passed is one more than the string's length because vsnprintf also writes a NUL; it
    // lands on the string's own terminator.
    if (n > 0)
        std::vsnprintf(out.data(), out.size() + 1, format, args);
    va_end(args);
    return out;
}

// The six date numbers of a date text for the global file. The colon form
// is split at ':' (a missing part keeps what the previous row had); the
// display form is read like the work file's dates. False for an empty text.
bool DateNumbers(std::string_view text, uint16_t (&numbers)[6])
{
    // The numbers are left untouched here, and the caller fills in a substitute date.
    if (text.empty())
        return false;
    // A slash tells the display form from the colon form that ImportGlobalFile stores.
    if (text.find('/') == std::string_view::npos) {
        size_t start = 0;
        for (int part = 0; part < 6 && start <= text.size(); ++part) {
            const size_t colon = text.find(':', start);
            const std::string_view piece =
                text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
            // "2004:5:6" sets the first three numbers and leaves the rest. A part that is present
            // but empty is not missing: it reads as 0, so ":::::" sets all six to 0.
            numbers[part] = static_cast<uint16_t>(LeadingDecimal(piece));
            if (colon == std::string_view::npos)
                break;
            start = colon + 1;
        }
        return true;
    }
    // The text holds a slash, so the result has the full year/month/day hour:minute:second shape
    // and sscanf finds six numbers in it.
    const CString normal = NormalizeDetectorDate(text);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    std::sscanf(normal.c_str(), "%d/%d/%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    const int values[6] = {y, mo, d, h, mi, s};
    for (int i = 0; i < 6; ++i)
        numbers[i] = static_cast<uint16_t>(values[i]);
    return true;
}

} // namespace

// Takes any index: the remainder is shifted up and taken again because C++ gives a negative
// remainder for a negative index. With 32 colours, -1 gives entry 31 and 32 gives entry 0. Red
// goes in the low byte, so {0, 0, 255} becomes 0xFF0000.
int32_t DefaultDetectorColor(int index)
{
    const auto& c = kDefaultColors[static_cast<size_t>(((index % kDefaultDetectorColorCount) + kDefaultDetectorColorCount) %
                                                       kDefaultDetectorColorCount)];
    return c[0] | (c[1] << 8) | (c[2] << 16);
}

CString NormalizeDetectorDate(std::string_view text)
{
    // Empty texts and the colon form of imported dates pass through unchanged.
    if (text.find('/') == std::string_view::npos)
        return CString(text);
    // Each part runs to its own separator; the second's may also be the end.
    const char separators[6] = {'/', '/', ' ', ':', ':', '.'};
    // Parts that the text does not reach stay 0. "2004/5/6 7:08" has no second colon, so "08" runs
    // to the end and the result is "2004/05/06 07:08:00". Seconds stop at a dot, which drops a
    // fraction.
    uint16_t values[6] = {0, 0, 0, 0, 0, 0};
    size_t pos = 0;
    for (int part = 0; part < 6 && pos < text.size(); ++part) {
        size_t end = text.find(separators[part], pos);
        if (end == std::string_view::npos)
            end = text.size();
        values[part] = static_cast<uint16_t>(LeadingDecimal(text.substr(pos, end - pos)));
        pos = end + 1;
    }
    return Format("%d/%02d/%02d %02d:%02d:%02d", values[0], values[1], values[2], values[3], values[4], values[5]);
}

// ---------------------------------------------------------------- the table

CSHDetectorsBlob::CSHDetectorsBlob()
{
    // Slots without a registered task read as a single blank; GetTaskAt can hand these out, since
    // it does not look at m_taskCount.
    for (CString& task : m_taskNames)
        task = " ";
}

// Clears the whole capacity and not just the live records, because SetDetectorAt can write beyond
// m_count. The task names are kept.
void CSHDetectorsBlob::RemoveAll()
{
    m_count = 0;
    for (TAGPROBE& record : m_records)
        record.Clear();
}

// Case does not count and the first match wins; -1 means not found. Adding, removing, finding and
// the import check all rest on this one comparison, so they agree on what the same name is.
int CSHDetectorsBlob::FindIndex(std::string_view name) const
{
    for (int i = 0; i < m_count; ++i)
        if (AnsiEqualNoCase(ArrayText(m_records[i].name), name))
            return i;
    return -1;
}

bool CSHDetectorsBlob::HasName(RecordText name) const { return FindIndex(name.view()) >= 0; }

// Returns 0 when added, 1 when the table is full and 2 when the name is taken. The name is tested
// first, so a duplicate offered to a full table gives 2; MergeImported relies on 1 meaning no
// room.
int CSHDetectorsBlob::AddDetector(const TAGPROBE& detector)
{
    if (HasName(detector.name))
        return 2;
    if (m_count >= kMaxDetectors)
        return 1;
    m_records[m_count++] = detector;
    return 0;
}

// Unlike FindIndex this compares names exactly: a record named "abc" does not replace "ABC",
// although AddDetector would refuse it as a duplicate. False means that nothing was changed.
bool CSHDetectorsBlob::ReplaceDetector(const TAGPROBE& detector)
{
    const std::string_view name = ArrayText(detector.name);
    for (int i = 0; i < m_count; ++i)
        if (ArrayText(m_records[i].name) == name) {
            m_records[i] = detector;
            return true;
        }
    return false;
}

// Returns 0 when removed and 3 when there is no such name. Later records move down one slot, which
// keeps their order but changes their indexes.
int CSHDetectorsBlob::RemoveDetector(RecordText name)
{
    const int index = FindIndex(name.view());
    if (index < 0)
        return 3;
    for (int i = index; i + 1 < m_count; ++i)
        m_records[i] = m_records[i + 1];
    // After the shift the last slot still holds a second copy of the last record, so it is cleared
    // as the count drops.
    m_records[--m_count].Clear();
    return 0;
}

bool CSHDetectorsBlob::GetDetectorAt(int index, TAGPROBE& out) const
{
    if (index < 0 || index >= m_count)
        return false;
    out = m_records[index];
    return true;
}

// The limit is the capacity, not the count, and m_count is not raised: a record stored at or
// beyond it stays out of sight of the lookups and getters.
bool CSHDetectorsBlob::SetDetectorAt(int index, const TAGPROBE& detector)
{
    if (index < 0 || index >= kMaxDetectors)
        return false;
    m_records[index] = detector;
    return true;
}

// An index out of range gives a default record, so a caller that must tell the difference uses
// GetDetectorAt.
TAGPROBE CSHDetectorsBlob::GetDetectorCopy(int index) const
{
    if (index < 0 || index >= m_count)
        return TAGPROBE();
    return m_records[index];
}

// The pointer leads into the table itself. Removing a detector shifts the records, so the pointer
// may then show another one; FindDetector gives a copy instead.
const TAGPROBE* CSHDetectorsBlob::Find(RecordText name) const
{
    const int index = FindIndex(name.view());
    return index < 0 ? nullptr : &m_records[index];
}

bool CSHDetectorsBlob::FindDetector(RecordText name, TAGPROBE& out) const
{
    const TAGPROBE* found = Find(name);
    if (!found)
        return false;
    out = *found;
    return true;
}

void CSHDetectorsBlob::GetDetectorNames(CStringList& names) const
{
    names.clear();
    for (int i = 0; i < m_count; ++i)
        names.emplace_back(ArrayText(m_records[i].name));
}

// Compares with case, whereas FindTask ignores it, so AddTask can register two names that differ
// in case alone.
bool CSHDetectorsBlob::HasTask(const CString& name) const
{
    for (int i = 0; i < m_taskCount; ++i)
        if (m_taskNames[i] == name)
            return true;
    return false;
}

// The task registered first is the default.
void CSHDetectorsBlob::GetDefaultTask(CString& out) const { out = m_taskCount > 0 ? m_taskNames[0] : "Unknown"; }

// A null name or one already registered counts as success; false means that the list is full.
bool CSHDetectorsBlob::AddTask(const CString* name)
{
    if (!name || HasTask(*name))
        return true;
    if (m_taskCount >= kMaxTasks)
        return false;
    m_taskNames[m_taskCount++] = *name;
    return true;
}

bool CSHDetectorsBlob::GetTaskAt(int index, CString& out) const
{
    if (index < 0 || index > 3)
        return false;
    out = m_taskNames[index];
    return true;
}

int CSHDetectorsBlob::FindTask(const CString& name) const
{
    for (int i = 0; i < m_taskCount; ++i)
        if (AnsiEqualNoCase(m_taskNames[i], name))
            return i;
    return -1;
}

// ---------------------------------------------------------------- work file

CString CSHDetectorsBlob::DefaultPath(const char* path) const
{
    // Reading and writing both resolve their path here, so a null path and the spelled-out default
    // give WriteFile comparable texts when it checks m_refusedPath.
    if (path && *path)
        return path;
    CString folder, out;
    GetSystemFolder(2, folder, true);
    AppendPath(out, folder, kWorkFileName);
    return out;
}

bool CSHDetectorsBlob::WriteFile(const char* path)
{
    const CString target = DefaultPath(path);
    // The first line holds the format version and the record count, such as "5", a tab and "12".
    // ReadFile takes versions from 4 up.
    std::string text = Format("%d\t%d%s", 5, m_count, "\r\n");
    for (int i = 0; i < m_count; ++i) {
        const TAGPROBE& d = m_records[i];
        // The order of these eight fields must match the indexes in ReadFile. The locus and the
        // baseline and threshold values are not written, so they do not survive a trip through the
        // work file.
        text += Format("%s\t%s\t%s\t%ld\t%s\t%s\t%s\t%s%s", TextFileField(ArrayText(d.name)).c_str(),
                       TextFileField(d.reporter).c_str(), TextFileField(d.quencher).c_str(), static_cast<long>(d.color),
                       TextFileField(ArrayText(d.description)).c_str(), TextFileField(ArrayText(d.comment)).c_str(),
                       TextFileField(ArrayText(d.createdText)).c_str(),
                       TextFileField(ArrayText(d.modifiedText)).c_str(), "\r\n");
    }
    const bool refused = !m_refusedPath.empty() && m_refusedPath == target;
    // An unchanged library is not written again. The shortcut is passed over for a refused file,
    // which has to be moved aside first.
    if (!refused && FileHolds(target, text))
        return true;
    if (refused) {
        // What the user had is kept aside before it is replaced.
        std::error_code ec;
        std::filesystem::rename(target, target + ".damaged", ec);
        // When the rename fails and the old file is still there, nothing is written, since saving
        // would destroy it. If there is no old file, there is nothing to keep and the save goes
        // on.
        if (ec && std::filesystem::exists(target, ec))
            return false;
        // Forgotten once the old file is out of the way; otherwise the next write would move the
        // new file aside as well.
        m_refusedPath.clear();
    }
    return orvex::AtomicFile::Save(target, text);
}

bool CSHDetectorsBlob::ReadFile(const char* path)
{
    // Emptied before anything can fail, so a false return leaves an empty table and not the
    // previous library.
    RemoveAll();
    const CString source = DefaultPath(path);
    std::vector<uint8_t> bytes;
    if (orvex::ReadWholeFile(source, kLibraryFileLimit, bytes) != orvex::ReadWholeResult::Ok)
        return false;
    // A file of no bytes is taken as an empty library, without a warning.
    if (bytes.empty())
        return true;
    // The lines and fields below are views into bytes, which therefore has to live until the last
    // record is copied.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::vector<std::string_view> lines = SplitLines(text);
    int version = 0, count = 0;
    // A NUL byte anywhere marks the file as not being a text library, whatever its first line
    // says.
    bool known = text.find('\0') == std::string_view::npos && !lines.empty();
    if (known) {
        const auto head = SplitTabFields(lines[0]);
        // Blanks around the numbers are no part of them.
        const auto number = [](std::string_view field, int& out) {
            const size_t first = field.find_first_not_of(' ');
            if (first == std::string_view::npos)
                return false;
            return ParseWholeInt(field.substr(first, field.find_last_not_of(' ') - first + 1), out);
        };
        known = head.size() >= 2 && number(head[0], version) && number(head[1], count) && version >= 4;
    }
    if (!known) {
        ShowSetupWarning(kVersionMessage);
        // The path is remembered so that WriteFile keeps the old content aside. The return value
        // is still true, with an empty table, so the caller cannot tell this case from an empty
        // library.
        m_refusedPath = source;
        return true;
    }
    // The stated count is not relied on: the rows read are the least of that count, the capacity
    // and the lines after the first. A count of 10 with 7 lines gives 7. A negative count skips
    // the loop and is raised to 0 below.
    const int rows = std::min({count, kMaxDetectors, static_cast<int>(lines.size()) - 1});
    for (int i = 0; i < rows; ++i) {
        const auto f = SplitTabFields(lines[static_cast<size_t>(i) + 1]);
        TAGPROBE& d = m_records[i];
        d.SetName(Field(f, 0));
        d.reporter = Cut(Field(f, 1), 255);
        d.quencher = Cut(Field(f, 2), 255);
        // An empty colour field leaves the colour that Clear gave the record.
        if (!Field(f, 3).empty())
            d.color = static_cast<int32_t>(LeadingDecimal(Field(f, 3)));
        d.SetDescription(Field(f, 4));
        d.SetComment(Field(f, 5));
        // Version 4 rows have no creation date, so the modification date sits in field 6 there and
        // in field 7 from version 5 on.
        if (version == 4) {
            d.SetModifiedText(Field(f, 6));
        } else {
            CopyBounded(d.createdText, Field(f, 6));
            d.SetModifiedText(Field(f, 7));
        }
        CopyBounded(d.createdText, NormalizeDetectorDate(ArrayText(d.createdText)));
        CopyBounded(d.modifiedText, NormalizeDetectorDate(ArrayText(d.modifiedText)));
    }
    m_count = std::max(rows, 0);
    return true;
}

// ---------------------------------------------------------------- document

int CSHDetectorsBlob::ExchangeWithDocument(bool store, CSHSetupDoc* document, KVR2FileManager* file)
{
    // Each path returns 1, so the result does not tell success from failure; a failed exchange
    // shows in the warning box.
    if (!document || !file)
        return 1;
    if (store) {
        try {
            std::vector<KVR2Detector> list(static_cast<size_t>(m_count));
            const CAnalysisSettingsMap* map = document->GetAnalysisSettingsMap(nullptr);
            for (int i = 0; i < m_count; ++i) {
                const TAGPROBE& d = m_records[i];
                KVR2Detector& k = list[static_cast<size_t>(i)];
                k.m_Name = ArrayText(d.name);
                k.m_Reporter = d.reporter;
                k.m_Quencher = d.quencher;
                k.m_Description = ArrayText(d.description);
                k.m_Comment = ArrayText(d.comment);
                k.m_Locus = d.locus;
                k.m_Owner = "TVQ Orvex K4Q KVR2";
                // The colour is packed with red lowest: 0xC04020 is stored as 0x20, 0x40, 0xC0.
                // The reading branch packs it the same way.
                k.m_Color[0] = static_cast<uint8_t>(d.color & 0xFF);
                k.m_Color[1] = static_cast<uint8_t>((d.color >> 8) & 0xFF);
                k.m_Color[2] = static_cast<uint8_t>((d.color >> 16) & 0xFF);
                k.m_Created = 0;
                k.m_Modified = 0;
                // The analysis values come from the document's settings found under the detector's
                // name, not from the record's own baseline and threshold fields, which the reading
                // branch fills. Without a map or an entry the automatic defaults below are used.
                const CAnalysisSettings* settings = nullptr;
                if (map)
                    if (auto it = map->find(k.m_Name); it != map->end())
                        settings = it->second.get();
                if (settings) {
                    k.m_BaselineStart = static_cast<uint16_t>(settings->m_BaselineStart);
                    k.m_BaselineEnd = static_cast<uint16_t>(settings->m_BaselineEnd);
                    k.m_Threshold = settings->m_Threshold;
                    // Automatic threshold setting implies automatic baseline, so either flag turns
                    // this one on.
                    k.m_AutoBaseline = (settings->m_AutoBaseline || settings->m_AutoCt) ? 1 : 0;
                    k.m_AutoThreshold = static_cast<uint32_t>(settings->m_AutoCt);
                    k.m_DAQF = static_cast<uint16_t>(settings->m_DAQF);
                } else {
                    k.m_BaselineStart = 0;
                    k.m_BaselineEnd = 0;
                    k.m_Threshold = 0.0f;
                    k.m_DAQF = 0;
                    k.m_AutoBaseline = 1;
                    k.m_AutoThreshold = 1;
                }
            }
            // Handed over once the whole list is built, so an exception while filling it leaves
            // the file's detectors as they were.
            file->UpdateDetectorList(list.data(), m_count);
        } catch (const std::exception&) {
            ShowSetupWarning("Failed to write detector information to the file.\n\nFile format may be different.");
        }
        return 1;
    }
    // Starts as null so that the delete[] at the end also holds when there are no detectors or a
    // call throws before the list is made. This function frees the list it receives.
    KVR2Detector* list = nullptr;
    try {
        int n = 0;
        file->GetNumberOfDetectors(n);
        if (n > 0)
            file->GetDetectorListInfo(list);
        // Comes after the file calls: if those throw, the table keeps its old content. If the
        // copying below throws, the count stays at 0, because it is set last.
        RemoveAll();
        // The table holds 384; a document with more keeps the first ones.
        const int rows = list ? std::min(n, kMaxDetectors) : 0;
        for (int i = 0; i < rows; ++i) {
            const KVR2Detector& k = list[i];
            TAGPROBE& d = m_records[i];
            d.color = k.m_Color[0] | (k.m_Color[1] << 8) | (k.m_Color[2] << 16);
            d.SetName(k.m_Name);
            d.SetDescription(k.m_Description);
            d.SetComment(k.m_Comment);
            d.reporter = k.m_Reporter;
            d.quencher = k.m_Quencher;
            d.locus = k.m_Locus;
            // No date is taken from the document, so both texts are emptied; ExportGlobalFile then
            // writes the time of the export for such records.
            d.modifiedText[0] = 0;
            d.createdText[0] = 0;
            d.baselineStart = k.m_BaselineStart;
            d.baselineEnd = k.m_BaselineEnd;
            d.threshold = k.m_Threshold;
            d.autoBaseline = static_cast<int32_t>(k.m_AutoBaseline);
            d.autoThreshold = static_cast<int32_t>(k.m_AutoThreshold);
            d.extraValue = static_cast<int32_t>(k.m_DAQF & 0xFFFF);
        }
        m_count = rows;
    } catch (const std::exception&) {
        ShowSetupWarning("Failed to read detector information from the file.\n\nFile format may be different.");
    }
    delete[] list;
    return 1;
}

// ---------------------------------------------------------------- global file

bool CSHDetectorsBlob::ExportGlobalFile(const char* path)
{
    const char* kDenied =
        "Access to file denied, possible reasons :\n\n(1) File is read-only\n(2) File is open and in use by another "
        "application\n(3) The operating system will not grant write permission.";
    orvex::AtomicFile out;
    if (!path || !*path || !out.Open(path)) {
        ShowSetupWarning(kDenied);
        return false;
    }
    // Taken once before the loop, so the undated detectors of one export share the same time.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const uint16_t nowNumbers[6] = {static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                                    static_cast<uint16_t>(local.tm_mday),        static_cast<uint16_t>(local.tm_hour),
                                    static_cast<uint16_t>(local.tm_min),         static_cast<uint16_t>(local.tm_sec)};
    std::string text = Format("KVR2.0[GDF[Global Detector File%s", "\r\n");
    text += "Detector\tReporter\tQuencher\tDescription\tComment\tOwner\tCreation Year\tMonth\tDay\tHour\tMinutes\t"
            "Seconds\tColor R\tG\tB\tModification Year\tMonth\tDay\tHour\tMinutes\tSeconds\tLocus\r\n";
    uint16_t created[6] = {0, 0, 0, 0, 0, 0};
    uint16_t modified[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < m_count; ++i) {
        const TAGPROBE& d = m_records[i];
        // The modification date is settled first because a missing creation date is copied from
        // it. A record with neither date gets the export time in both.
        if (!DateNumbers(ArrayText(d.modifiedText), modified))
            std::copy(std::begin(nowNumbers), std::end(nowNumbers), modified);
        if (!DateNumbers(ArrayText(d.createdText), created))
            std::copy(std::begin(modified), std::end(modified), created);
        // A row has 22 columns: five texts, the owner, six creation numbers, three colours, six
        // modification numbers and the locus. ImportGlobalFile reads them by the fixed indexes 6,
        // 12, 15 and 21, so a new column in between would shift its reading.
        text += Format("%s\t%s\t%s\t%s\t%s\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%s%s",
                       TextFileField(ArrayText(d.name)).c_str(), TextFileField(d.reporter).c_str(),
                       TextFileField(d.quencher).c_str(), TextFileField(ArrayText(d.description)).c_str(),
                       TextFileField(ArrayText(d.comment)).c_str(), "KVR K4Q", created[0], created[1], created[2],
                       created[3], created[4], created[5], d.color & 0xFF, (d.color >> 8) & 0xFF, (d.color >> 16) & 0xFF,
                       modified[0], modified[1], modified[2], modified[3], modified[4], modified[5],
                       TextFileField(d.locus).c_str(), "\r\n");
    }
    // Writing and committing are both checked, since either can fail after the file was opened.
    if (!out.Write(text) || !out.Commit()) {
        ShowSetupWarning(kDenied);
        return false;
    }
    return true;
}

bool CSHDetectorsBlob::ImportGlobalFile(CSHSetupDoc* document, const char* path, std::vector<TAGPROBE>& imported,
                                        int& parsed)
{
    // Set before the first return, so the caller sees 0 after a file that could not be read or
    // recognised.
    parsed = 0;
    if (!path || !*path)
        return false;
    std::vector<uint8_t> bytes;
    if (orvex::ReadWholeFile(path, kLibraryFileLimit, bytes) != orvex::ReadWholeResult::Ok)
        return false;
    try {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const std::vector<std::string_view> lines = SplitLines(text);
        if (lines.empty() || lines[0].size() < kGlobalHeaderLength ||
            AsciiUpper(lines[0].substr(0, kGlobalHeaderLength)) != AsciiUpper(kGlobalHeader))
            return false;
        // An upper bound for the records: rows starting at the third line that have a name. Some
        // of them may still be skipped below, and the list is then cut to what was parsed.
        size_t n = 0;
        for (size_t i = 2; i < lines.size(); ++i)
            if (!SplitTabFields(lines[i]).front().empty())
                ++n;
        imported.assign(n, TAGPROBE());
        // Rows that make no detector, by their line numbers: a detector cut
        // short or broken by a NUL byte would go into the library without
        // its dyes, and a row without a name would be lost without a word.
        // Past the first ones they are only counted.
        std::vector<CString> damaged;
        size_t damagedCount = 0;
        const auto skip = [&](size_t i, const CString& why) {
            if (++damagedCount <= 10000)
                damaged.push_back("Line " + std::to_string(i + 1) + ": " + why);
        };
        // Rows imported with a value that does not stand as the file has
        // it, said with what the detector holds instead.
        std::vector<CString> changed;
        size_t changedCount = 0;
        // Declared outside the loop on purpose of carrying over: an empty colour field takes the
        // value of the last row that had one, or 0 before there was one.
        long color[3] = {0, 0, 0};
        for (size_t i = 2; i < lines.size() && static_cast<size_t>(parsed) < n; ++i) {
            if (lines[i].find('\0') != std::string_view::npos) {
                skip(i, "holds a NUL byte");
                continue;
            }
            const auto f = SplitTabFields(lines[i]);
            if (f.front().empty()) {
                // Lines of nothing but tabs and spaces are passed over silently; a row with other
                // content but no name is reported.
                if (lines[i].find_first_not_of("\t ") != std::string_view::npos)
                    skip(i, "a row without a detector name");
                continue;
            }
            if (Field(f, 1).empty()) {
                skip(i, CString(Cut(f[0], 255)) + " has no reporter");
                continue;
            }
            // The next free slot is used, and parsed grows at the end of the row, so skipped rows
            // leave no gaps in the list.
            TAGPROBE& d = imported[static_cast<size_t>(parsed)];
            d.SetName(f[0]);
            d.reporter = Cut(Field(f, 1), 255);
            // The dyes are added to the document before the merge, so they are there even if the
            // detector itself is later left out as a conflict.
            if (document)
                document->AddDye(d.reporter);
            d.quencher = Field(f, 2).empty() ? CString("(none)") : CString(Cut(Field(f, 2), 255));
            if (document)
                document->AddDye(d.quencher);
            d.SetDescription(Field(f, 3));
            d.SetComment(Field(f, 4));
            // Joins six columns into the colon form that DateNumbers splits again, such as
            // "2004:5:6:7:8:9". Missing columns still leave their colons.
            auto joined = [&f](size_t first) {
                std::string date(Field(f, first));
                for (size_t c = first + 1; c < first + 6; ++c)
                    date.append(":").append(Field(f, c));
                return date;
            };
            CopyBounded(d.createdText, joined(6));
            d.SetModifiedText(joined(15));
            bool oddColor = false;
            for (size_t c = 0; c < 3; ++c)
                if (!Field(f, 12 + c).empty()) {
                    color[c] = LeadingDecimal(Field(f, 12 + c));
                    oddColor = oddColor || !InRange(Field(f, 12 + c), 255);
                }
            // Just the low byte of each part is kept: 300 becomes 44 and -1 becomes 255. The note
            // below tells the user of such a change.
            d.color = static_cast<int32_t>((color[0] & 0xFF) | ((color[1] & 0xFF) << 8) | ((color[2] & 0xFF) << 16));
            d.locus = Cut(Field(f, 21), 255);
            CString notes;
            const auto note = [&notes](const CString& what) { notes += (notes.empty() ? "" : "; ") + what; };
            if (oddColor)
                note("the colour " + CString(Field(f, 12)) + ", " + CString(Field(f, 13)) + ", " +
                     CString(Field(f, 14)) + " is not three numbers from 0 to 255; it is taken as " +
                     std::to_string(d.color & 0xFF) + ", " + std::to_string((d.color >> 8) & 0xFF) + ", " +
                     std::to_string((d.color >> 16) & 0xFF));
            const char* const dates[2] = {"creation", "modification"};
            for (int g = 0; g < 2; ++g) {
                const size_t first = g == 0 ? 6 : 15;
                bool odd = false;
                for (size_t c = first; c < first + 6; ++c)
                    odd = odd || (!Field(f, c).empty() && !InRange(Field(f, c), 65535));
                if (odd)
                    note("the " + CString(dates[g]) + " date " + joined(first) +
                         " is not six numbers from 0 to 65535; it is kept as it stands");
            }
            if (!notes.empty() && ++changedCount <= 10000)
                changed.push_back("Line " + std::to_string(i + 1) + ": " + CString(Cut(f[0], 255)) + ": " + notes);
            ++parsed;
        }
        // Drops the unused slots before the merge, which would otherwise take them for detectors
        // without a name.
        imported.resize(static_cast<size_t>(parsed));
        if (parsed > 0)
            MergeImported(imported);
        // One box says both what was left out and what was changed.
        ListedText said;
        if (damagedCount > 0)
            said = NotImportedText("%d row of the detector file was not imported:",
                                   "%d rows of the detector file were not imported:", damaged, damagedCount);
        if (changedCount > 0) {
            const ListedText more =
                NotImportedText("%d row of the detector file was imported with changes:",
                                "%d rows of the detector file were imported with changes:", changed, changedCount);
            said.text += (said.text.empty() ? "" : "\n") + more.text;
            said.details += more.details;
        }
        if (!said.text.empty())
            ShowListBox(said, orvex::mb::ICONWARNING);
        // True says that rows were read, not that the library grew. MergeImported takes
        // conflicting ones out of the list, so parsed can be larger than the list's size.
        return parsed > 0;
    } catch (const std::exception&) {
        ShowSetupWarning("Import Detectors failed.\n\nImport file may be corrupt.");
        return false;
    }
}

// Returns 0 for a new name, 1 for a known name with the same reporter and quencher, and 2 for a
// known name with a different dye. Other differences, such as colour or comment, do not make a
// conflict.
int CSHDetectorsBlob::CanImport(const TAGPROBE& detector) const
{
    const int index = FindIndex(ArrayText(detector.name));
    if (index < 0)
        return 0;
    const TAGPROBE& stored = m_records[index];
    return AnsiEqualNoCase(stored.reporter, detector.reporter) && AnsiEqualNoCase(stored.quencher, detector.quencher)
               ? 1
               : 2;
}

void CSHDetectorsBlob::MergeImported(std::vector<TAGPROBE>& imported)
{
    // Each name is listed once, however often the file holds it.
    struct NoCaseLess {
        bool operator()(std::string_view a, std::string_view b) const { return AnsiCompareNoCase(a, b) < 0; }
    };
    // The set spots repeats without regard to case, as the table does, while the vector keeps the
    // names in the order they came.
    struct Listed {
        std::vector<CString> names;
        std::set<CString, NoCaseLess> seen;
        void Add(std::string_view name)
        {
            if (seen.emplace(name).second)
                names.emplace_back(name);
        }
    };
    Listed conflicts;
    // A full library leaves the rest out, and says so.
    Listed noRoom;
    // The conflicting ones leave the list in one pass, the others in order.
    size_t kept = 0;
    for (size_t i = 0; i < imported.size(); ++i) {
        // Asked row by row, after the earlier rows were added, so a name that occurs twice in the
        // file is checked against its first occurrence: with other dyes the second one is a
        // conflict.
        const int verdict = CanImport(imported[i]);
        if (verdict == 0 || verdict == 1) {
            // A known detector with the same dyes stays in the list, but the library keeps its own
            // record. One that finds no room also stays in the list. AddDetector cannot answer 2
            // here, since verdict 0 means that the name is free.
            if (verdict == 0 && AddDetector(imported[i]) == 1)
                noRoom.Add(ArrayText(imported[i].name));
            // Records move down over the conflicting ones, and the test avoids moving a record
            // onto itself. With the second of three in conflict, the third goes to slot 1 and the
            // list is cut to two.
            if (kept != i)
                imported[kept] = std::move(imported[i]);
            ++kept;
        } else {
            conflicts.Add(ArrayText(imported[i].name));
        }
    }
    imported.resize(kept);
    if (!conflicts.names.empty())
        ShowListBox(NotImportedText("%d detector was not imported due to conflicts:",
                                    "%d detectors were not imported due to conflicts:", conflicts.names),
                    orvex::mb::ICONINFORMATION);
    if (!noRoom.names.empty()) {
        ListedText list =
            NotImportedText("%d detector was not imported:", "%d detectors were not imported:", noRoom.names);
        list.text = "The maximum number of detectors has been reached.\n\n" + list.text;
        ShowListBox(list, orvex::mb::ICONWARNING);
    }
}
