// Readings answered from recorded run files, and the routines that read
// those files.
#include "MartenManager.h"

#include "MartenInternal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using orvex::camera::detail::InFolder;

namespace {

// Answers readings from recorded CSV files and works out maxima and water averages from such
// files. ForEachRecordedLine is the common reader: it tells apart the ways a file can fail to
// open, skips the header and hands each parsed line to a callback. ReadAsyncSimulator asks
// LoadSimData for one file per filter and exposure and lays the values out in the exposure and
// intensity words a camera reading uses. The remaining methods build the paths of result, water
// and corrected files.
enum class Opened { Ok, Missing, Unreadable, OpenFailed };

// One object is reused for all lines of a file, so a callback must copy what it wants to keep.
// After a successful parse values has exactly one entry per requested well, and callbacks index it
// on that footing.
struct RecordedLine {
    long reading = 0;
    long exposure = 0;
    std::vector<unsigned long> values;
};

// A signed (reading, exposure) or unsigned 32-bit (well value) decimal
// item; false for anything else, which ends the reading of the file.
bool ParseItem(const std::string& line, size_t& pos, bool isSigned, long& out)
{
    // pos moves only on success, to just after the comma: "12,34" read from 0 gives 12 and leaves
    // pos at 3. At the end of the line it equals the line's length, which ends the well loop in
    // ParseLine.
    size_t i = pos;
    bool negative = false;
    if (isSigned && i < line.size() && line[i] == '-') {
        negative = true;
        ++i;
    }
    const size_t first = i;
    unsigned long long v = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
        v = v * 10 + unsigned(line[i] - '0');
        // Tested after every digit, so a long run of digits cannot overflow v.
        if (v > 0xFFFFFFFFull)
            return false;
        ++i;
    }
    // At least one digit is required and only a comma or the end may follow, so a blank or a
    // decimal point makes the item fail.
    if (i == first || (i < line.size() && line[i] != ','))
        return false;
    // The negative side reaches one further, to -2147483648.
    if (isSigned && v > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        return false;
    out = negative ? -long(v) : long(v);
    pos = i < line.size() ? i + 1 : i;
    return true;
}

// A data line: reading, exposure, then up to wells values; a shorter line
// leaves the missing wells 0, values past the plate are not looked at.
bool ParseLine(const std::string& line, int wells, RecordedLine& out)
{
    size_t pos = 0;
    if (!ParseItem(line, pos, true, out.reading) || !ParseItem(line, pos, true, out.exposure))
        return false;
    // Sized before the items are read, so a line that stops early leaves zeros and no values from
    // the line before.
    out.values.assign(size_t(std::max(wells, 0)), 0ul);
    for (int w = 0; w < wells && pos < line.size(); ++w) {
        long v = 0;
        if (!ParseItem(line, pos, false, v))
            return false;
        out.values[size_t(w)] = static_cast<unsigned long>(v);
    }
    return true;
}

// Calls each complete line after the header until it answers false or a
// line does not parse.
Opened ForEachRecordedLine(const CString& path, int wells, const std::function<bool(const RecordedLine&)>& each)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Opened::Missing : Opened::Unreadable;
    // A directory is turned away here because opening one as a stream can succeed and fail only on
    // reading.
    if (S_ISDIR(st.st_mode) || ::access(path.c_str(), R_OK) != 0)
        return Opened::Unreadable;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Opened::OpenFailed;
    std::string line;
    std::getline(in, line); // the header, whatever its length
    RecordedLine parsed;
    while (std::getline(in, line)) {
        // The lines end in CR LF; getline leaves the CR, and the last item would not parse with
        // it.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A line that does not parse ends the walk quietly: the lines before it count and the
        // answer is still Ok.
        if (!ParseLine(line, wells, parsed) || !each(parsed))
            break;
    }
    return Opened::Ok;
}

// Pure dye runs record one exposure per filter, so all three exposure indices lead to the same
// file, for example PureDye2_0.csv.
CString SimulationFileName(RunType runType, int filter, int exposureIndex)
{
    static const char* const kPrefixes[] = {"Run", "PlateRead", "Water", "PureDye"};
    if (runType < RT_REALTIME || runType > RT_PUREDYE)
        return CString();
    char name[64];
    std::snprintf(name, sizeof name, "%s%d_%d.csv", kPrefixes[runType - 1], filter,
                  runType == RT_PUREDYE ? 0 : exposureIndex);
    return name;
}

} // namespace

// Fills values with the wanted reading and answers an exposure, or 0 when the file cannot be
// opened. The exposure is the one on the line of reading 1, whichever reading is asked for. When
// the reading is not in the file, the values of reading 1 are used: asking for 7 in a file of
// three readings gives the first.
long LoadSimData(MartenManager*, int filter, int exposureIndex, unsigned long* values, int wellCount, int reading,
                 RunType runType, const CString& folder)
{
    const int wells = values ? std::max(wellCount, 0) : 0;
    std::fill(values, values + wells, 0ul);
    const CString name = SimulationFileName(runType, filter, exposureIndex);
    CString path;
    if (!name.empty())
        AppendPath(path, folder, name);
    long result = 0;
    std::vector<unsigned long> first(size_t(wells), 0ul);
    bool found = false;
    const Opened opened = name.empty() ? Opened::Missing
                                       : ForEachRecordedLine(path, wells, [&](const RecordedLine& line) {
                                             if (line.reading == 1) {
                                                 first = line.values;
                                                 result = line.exposure;
                                             }
                                             if (line.reading == reading) {
                                                 std::copy(line.values.begin(), line.values.end(), values);
                                                 found = true;
                                                 return false;
                                             }
                                             return true;
                                         });
    // The cases fall through on purpose: a missing file sounds three tones, an unreadable one two,
    // a failed open one.
    switch (opened) {
    case Opened::Missing:
        Beep(200, 250);
        [[fallthrough]];
    case Opened::Unreadable:
        Beep(300, 250);
        [[fallthrough]];
    case Opened::OpenFailed:
        Beep(100, 100);
        return 0;
    case Opened::Ok:
        break;
    }
    if (!found)
        std::copy(first.begin(), first.end(), values);
    return result;
}

// reading counts from zero and the files from one, hence the + 1 below. stride is the record
// length in words and must be at least 24, since the last slot's value goes to word 12 + 11. Null
// records still check the files but store nothing.
bool ReadAsyncSimulator(MartenManager* manager, uint32_t* records, int reading, int wellCount, int stride,
                        RunType runType, const CString& folder)
{
    bool ok = true;
    const int wells = records ? std::max(wellCount, 0) : 0;
    std::vector<unsigned long> buffer(size_t(wells), 0ul);
    // Filter position 4 is never simulated.
    for (int f = 0; f < 4; ++f)
        for (int e = 0; e < 3; ++e) {
            const long exposure =
                LoadSimData(manager, f, e, buffer.data(), wells, reading + 1, runType, folder);
            const int s = f * 3 + e;
            for (int w = 0; w < wells; ++w) {
                records[size_t(w) * size_t(stride) + 12 + size_t(s)] = uint32_t(buffer[size_t(w)]);
                records[size_t(w) * size_t(stride) + size_t(s)] = uint32_t(exposure);
            }
            // One slot without an exposure makes the whole reading fail, yet the loops go on and
            // fill the other slots.
            if (exposure <= 0)
                ok = false;
        }
    return ok;
}

CString MartenManager::_registryGetSimulationDir()
{
    CString folder = GetProgramSubfolderSetting("Simulation Path", "Simulation");
    // Pure dye recordings lie in a subfolder named after the dye; an empty name keeps the folder
    // itself.
    if (m_nRunType == RT_PUREDYE) {
        const CString dye = ReadSimDyeName();
        if (!dye.empty()) {
            CString sub;
            AppendPath(sub, folder, dye);
            folder = sub;
        }
    }
    return folder;
}

// Takes each slot's maximum from the CSV files of the current run type. Slots without a usable
// file end at -1.
void MartenManager::RefreshExpTable(const char* folder)
{
    for (int f = 0; f < 5; ++f)
        for (int i = 0; i < 3; ++i) {
            const int slot = f * 3 + i;
            m_nSlotMaxIntensity[slot] = -1;
            m_nSlotMaxIntensity[slot] = _getMaxIntensityFromPlate(GenerateCSVFilePath(f, i, folder).c_str());
        }
}

int MartenManager::_getMaxIntensityFromPlate(const char* path)
{
    long largest = -1;
    if (!path)
        return -1;
    ForEachRecordedLine(path, m_nWells, [&](const RecordedLine& line) {
        // Any parsed line lifts the result to at least 0, so -1 is left to mean that no data was
        // found.
        largest = std::max(largest, 0l);
        for (unsigned long v : line.values)
            largest = std::max(largest, long(std::min(v, 0x7FFFFFFFul)));
        return true;
    });
    return int(largest);
}

int MartenManager::_getReadingCount(const CString& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return 0;
    std::string line;
    // Starts at -1 to leave out the header. Lines are counted without being parsed, and an empty
    // file gives 0.
    int count = -1;
    while (std::getline(in, line))
        ++count;
    return std::max(count, 0);
}

// Mean water intensity per well, scaled to the virtual exposure. With a virtual exposure of 16 and
// two lines of 1000 and 3000 at exposure 2000, the result is 16 * 4000 / (2 * 2000) = 16.
bool MartenManager::_getWaterAverage(const CString& path, long* values, int count)
{
    if (!values || count <= 0)
        return false;
    std::vector<double> sum(size_t(count), 0.0);
    long lines = 0, exposure = 0;
    ForEachRecordedLine(path, count, [&](const RecordedLine& line) {
        for (int w = 0; w < count; ++w)
            sum[size_t(w)] += double(line.values[size_t(w)]);
        ++lines;
        // The last line's exposure is used for the whole sum, so the lines of a water file must
        // share one exposure.
        exposure = line.exposure;
        return true;
    });
    if (lines <= 0 || exposure <= 0)
        return false;
    const double v = MartenUtility::GetVirtualExposure();
    for (int w = 0; w < count; ++w)
        values[w] = orvex::camera::TruncateToInt32(v * sum[size_t(w)] / (double(lines) * double(exposure)));
    return true;
}

// The choice is exposure index 0 in every case, and index is optional.
CString MartenManager::_getOptimalCSVFilePath(int filter, int* index, const char* folder)
{
    if (index)
        *index = 0;
    return GenerateCSVFilePath(filter, 0, folder);
}

CString MartenManager::_getMatchingWaterCSVFilePath(int filter, int exposureIndex, const char* folder)
{
    return GenerateWaterCSVFilePath(filter, exposureIndex, folder);
}

CString MartenManager::GenerateWaterCSVFilePath(int filter, int exposureIndex, const char* folder)
{
    // Named Water whatever the current run type, so a realtime run can find its background files.
    char name[64];
    if (filter < 0 || filter > 4)
        std::snprintf(name, sizeof name, "invalid_water.csv");
    else
        std::snprintf(name, sizeof name, "Water%d_%d.csv", filter, exposureIndex);
    return InFolder(folder, m_strUserCSVDir, name);
}

CString MartenManager::GenerateWaterCorrectedCSVFilePath(int filter, int exposureIndex, const char* folder)
{
    // Corrected files exist for realtime runs only; other types get an empty path. Filter 2 with
    // index 0 is BgdCorr_C_0.csv.
    if (m_nRunType != RT_REALTIME)
        return CString();
    char name[64];
    if (filter < 0 || filter > 4)
        std::snprintf(name, sizeof name, "invalid bgd corrected filter.csv");
    else
        std::snprintf(name, sizeof name, "BgdCorr_%c_%d.csv", 'A' + filter, exposureIndex);
    return InFolder(folder, m_strUserCSVDir, name);
}

CString MartenManager::GenerateResultsLBVFilePath(const char* folder, const char* name)
{
    return InFolder(folder, m_strUserLBVDir, name && *name ? name : "results.lbv");
}
