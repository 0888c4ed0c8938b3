#include "CalibrationFile.h"

#include "AtomicFile.h"
#include "Util.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kCaption = "K4Q KVR";
constexpr int kArrays = 8;
constexpr int kBlockWells[] = {24, 48, 384, 1536};

using Bytes = std::vector<uint8_t>;

// "MART" as the file's first little-endian word.
constexpr uint32_t kMagic = 'M' | ('A' << 8) | ('R' << 16) | (uint32_t('T') << 24);

void PutU32(Bytes& out, uint32_t v)
{
    for (int s = 0; s < 32; s += 8)
        out.push_back(static_cast<uint8_t>(v >> s));
}
uint32_t GetU32(const uint8_t* p)
{
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Reads one little-endian word; false on a short read.
bool ReadWord(std::FILE* f, uint32_t& v)
{
    uint8_t b[4];
    if (std::fread(b, 1, 4, f) != 4)
        return false;
    v = GetU32(b);
    return true;
}

CString AsciiUpper(CString text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The name as it goes into a 32-byte field: upper case, at most 31
// characters.
CString FieldName(const CString& name)
{
    CString upper = AsciiUpper(name);
    if (upper.size() > kCalibrationNameBytes - 1)
        upper.resize(kCalibrationNameBytes - 1);
    return upper;
}

// "%f" in the C locale, whatever the process's locale.
void AppendFixed(std::string& out, double v)
{
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    out.append(buf, r.ec == std::errc() ? r.ptr : buf);
}

CString JoinFolder(const CString& folder, const CString& name)
{
    CString path;
    AppendPath(path, folder, name);
    return path;
}

// The well count of the file's background block, from its length and
// version word; 96 for everything but the exact size of another block.
int BlockWells(long length, int32_t version)
{
    if (version == 2)
        for (int n : kBlockWells)
            if (length == 8L + 32L * n)
                return n;
    return 96;
}

long FileLength(std::FILE* f)
{
    struct stat st {};
    if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<long>(st.st_size);
}

bool WriteFileAtomically(const std::string& path, const Bytes& bytes)
{
    return !path.empty() && orvex::AtomicFile::Save(path, bytes);
}

bool WriteTextAtomically(const std::string& target, const std::string& text)
{
    return !target.empty() && orvex::AtomicFile::Save(target, text);
}

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The file at path for reading, when it is a regular file: a FIFO or a
// device is refused at once instead of waiting for a writer. why: the
// reason, empty for a file that is not there.
FilePtr OpenRegularFile(const CString& path, std::string* why = nullptr)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (why && errno != ENOENT)
            *why = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (why)
            *why = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "Not a regular file";
        ::close(fd);
        return nullptr;
    }
    FilePtr f(::fdopen(fd, "rb"));
    if (!f)
        ::close(fd);
    return f;
}

// "MART" and a version the readers know: anything else is not a
// calibration file, however long it is.
bool IsCalibrationHeader(uint32_t magic, int32_t version)
{
    return magic == kMagic && (version == 1 || version == 2);
}

// The records of an open 96-well file, from byte 3080 to its end.
bool ReadDyeRecords(std::FILE* f, int32_t version, CDyeList& list)
{
    const size_t nameBytes = version == 1 ? 4 : (version == 2 ? kCalibrationNameBytes : 0);
    bool any = false;
    for (;;) {
        char field[kCalibrationNameBytes] = {};
        if (nameBytes && std::fread(field, 1, nameBytes, f) != nameBytes)
            break;
        uint8_t rest[20];
        if (std::fread(rest, 1, sizeof rest, f) != sizeof rest)
            break; // a record cut off by the end of the file is dropped
        const CString name = AsciiUpper(CString(field, ::strnlen(field, nameBytes)));
        if (!IsValidName(name))
            continue;
        auto entry = std::make_unique<CDyeListEntry>();
        entry->m_Name = name;
        entry->m_Index = static_cast<int32_t>(GetU32(rest));
        bool finite = true;
        for (int i = 0; i < 4; ++i) {
            entry->m_Values[i] = std::bit_cast<float>(GetU32(rest + 4 + 4 * i));
            finite = finite && std::isfinite(entry->m_Values[i]);
        }
        if (!finite)
            continue; // no dye is calibrated to that
        list.push_back(std::move(entry));
        any = true;
    }
    return any;
}

// The file at path when it is a readable 96-well file, positioned at its
// dye records; null otherwise.
FilePtr OpenNinetySixWellFile(const CString& path, int32_t& version)
{
    if (path.empty() || ::access(path.c_str(), R_OK) != 0)
        return nullptr;
    FilePtr f = OpenRegularFile(path);
    if (!f)
        return nullptr;
    const long length = FileLength(f.get());
    uint32_t magic = 0;
    if (length < kCalibrationDyeRecordsAt || !ReadCalibrationHeader(f.get(), magic, version) ||
        !IsCalibrationHeader(magic, version) || BlockWells(length, version) != 96 ||
        std::fseek(f.get(), kCalibrationDyeRecordsAt, SEEK_SET) != 0)
        return nullptr;
    return f;
}

// The header and 96-well block of the file at path, when it is a 96-well
// file; its own dye records into records.
bool ReadNinetySixWellFile(const CString& path, Bytes& head, CDyeList& records)
{
    int32_t version = 0;
    FilePtr f = OpenNinetySixWellFile(path, version);
    if (!f)
        return false;
    head.assign(kCalibrationDyeRecordsAt, 0);
    if (std::fseek(f.get(), 0, SEEK_SET) != 0 || std::fread(head.data(), 1, head.size(), f.get()) != head.size())
        return false;
    ReadDyeRecords(f.get(), version, records);
    return true;
}

void AppendRecord(Bytes& out, std::string& csv, const CDyeListEntry& e)
{
    char field[kCalibrationNameBytes] = {};
    CString name = FieldName(e.m_Name);
    if (name.empty())
        name = "<none>";
    CopyToBuffer(name.c_str(), field, kCalibrationNameBytes);
    out.insert(out.end(), field, field + kCalibrationNameBytes);
    PutU32(out, static_cast<uint32_t>(e.m_Index));
    csv += name;
    csv += ',';
    csv += std::to_string(e.m_Index);
    for (float v : e.m_Values) {
        PutU32(out, std::bit_cast<uint32_t>(v));
        csv += ',';
        AppendFixed(csv, v);
    }
    csv += '\n';
}

} // namespace

bool ReadCalibrationHeader(std::FILE* file, uint32_t& first, int32_t& version)
{
    first = 0;
    version = 0;
    if (!file || !ReadWord(file, first))
        return false;
    uint32_t v = 0;
    if (ReadWord(file, v))
        version = static_cast<int32_t>(v);
    return true;
}

bool WriteCalibrationHeader(std::FILE* file)
{
    if (!file)
        return false;
    static const uint8_t header[8] = {'M', 'A', 'R', 'T', 2, 0, 0, 0};
    return std::fwrite(header, 1, sizeof header, file) == sizeof header;
}

namespace {

// The background block into the arrays given; told to the user (report)
// when the file is there but cannot be read or is no calibration.
bool ReadBackground(const CString& folder, int wells, float* const (&arrays)[kArrays], bool report)
{
    if (wells < 1 || folder.empty())
        return false;
    const CString path = JoinFolder(folder, GetCalibrationFileName());
    std::string damage;
    bool ok = false;
    if (FilePtr f = OpenRegularFile(path, &damage)) {
        uint32_t magic = 0;
        int32_t version = 0;
        const long length = FileLength(f.get());
        ok = ReadCalibrationHeader(f.get(), magic, version) && length >= 8;
        if (ok && !IsCalibrationHeader(magic, version)) {
            ok = false;
            damage = "The file is not a calibration file";
        } else if (ok && BlockWells(length, version) != wells) {
            return false; // a block of another well count
        }
        // Every value is read before any is given out: a damaged block
        // never leaves half of itself in the caller's arrays.
        std::vector<float> values(ok ? size_t(kArrays) * size_t(wells) : 0);
        for (size_t i = 0; ok && i < values.size(); ++i) {
            uint32_t v = 0;
            ok = ReadWord(f.get(), v);
            values[i] = std::bit_cast<float>(v);
            if (ok && !std::isfinite(values[i])) {
                ok = false;
                damage = "A background value in the file is not a number";
            }
        }
        if (!ok && damage.empty() && std::ferror(f.get()))
            damage = std::strerror(errno);
        for (int a = 0; ok && a < kArrays; ++a)
            if (arrays[a])
                std::copy_n(values.begin() + ptrdiff_t(a) * wells, wells, arrays[a]);
    }
    if (!damage.empty() && report) {
        const std::string text = damage + ".\nFailed to read all background well data from \n" + path +
                                 "\nPlease verify that the correct number of wells were\n" +
                                 "configured during the background calibration and try again.";
        orvex::Presenter().MessageBox(GetMainWindowHandle(), text, kCaption, orvex::mb::OK | orvex::mb::ICONERROR);
    }
    return ok;
}

} // namespace

bool ReadBackgroundWellData(const CString& folder, int wells, float* offsetA, float* offsetB, float* offsetC,
                            float* offsetD, float* slopeA, float* slopeB, float* slopeC, float* slopeD)
{
    float* const arrays[kArrays] = {offsetA, offsetB, offsetC, offsetD, slopeA, slopeB, slopeC, slopeD};
    return ReadBackground(folder, wells, arrays, true);
}

bool SaveBackgroundCalibration(const CString& folder, int wells, const float* offsetA, const float* offsetB,
                               const float* offsetC, const float* offsetD, const float* slopeA,
                               const float* slopeB, const float* slopeC, const float* slopeD)
{
    if (folder.empty() || (wells != 96 && std::find(std::begin(kBlockWells), std::end(kBlockWells), wells) ==
                                              std::end(kBlockWells)))
        return false;
    const float* const arrays[kArrays] = {offsetA, offsetB, offsetC, offsetD, slopeA, slopeB, slopeC, slopeD};
    for (const float* a : arrays) {
        if (!a)
            return false;
        for (int w = 0; w < wells; ++w)
            if (!std::isfinite(a[w]))
                return false; // a failed extraction never replaces a calibration
    }
    const CString path = JoinFolder(folder, GetCalibrationFileName());
    const CString csvPath = JoinFolder(folder, GetBackgroundExportFileName());
    // A damaged file is what this save replaces: no reason to tell of it.
    float* const none[kArrays] = {};
    const bool fits = ReadBackground(folder, wells, none, false);

    std::string csv = "[Offsets] rows = Filters A B C D : columns = wells\n";
    for (int a = 0; a < kArrays; ++a) {
        if (a == 4)
            csv += "[Background slopes, from formula for water subtraction [(Dye-offset)*VE/exp] - [(slope*VE)]: "
                   "Rows = Filters A B C D : columns = wells\n";
        for (int w = 0; w < wells; ++w) {
            AppendFixed(csv, arrays[a][w]);
            csv += ',';
        }
        csv += '\n';
    }

    CDyeList records;
    if (fits && wells == 96)
        LoadCalibrationDyeList(path, records);
    Bytes out = {'M', 'A', 'R', 'T'};
    PutU32(out, kCalibrationVersion);
    for (const float* a : arrays)
        for (int w = 0; w < wells; ++w)
            PutU32(out, std::bit_cast<uint32_t>(a[w]));
    std::string unused;
    for (const auto& e : records)
        AppendRecord(out, unused, *e);
    // The export describes the file: none for a calibration not saved.
    if (!WriteFileAtomically(path, out))
        return false;
    WriteTextAtomically(csvPath, csv);
    return true;
}

bool LoadCalibrationDyeList(const CString& path, CDyeList& list)
{
    int32_t version = 0;
    FilePtr f = OpenNinetySixWellFile(path, version);
    return f && ReadDyeRecords(f.get(), version, list);
}

void MergeDyeRecords(CDyeList& target, const CDyeList& source)
{
    for (const auto& s : source) {
        if (!s)
            continue;
        auto same = std::find_if(target.begin(), target.end(), [&](const auto& t) {
            return t && t->m_Index == s->m_Index && t->m_Name == s->m_Name;
        });
        if (same != target.end())
            **same = *s;
        else
            target.push_back(std::make_unique<CDyeListEntry>(*s));
    }
}

bool SavePureDyeCalibration(const CString& folder, const CDyeList& records)
{
    if (folder.empty())
        return false;
    const CString path = JoinFolder(folder, GetCalibrationFileName());
    const CString csvPath = JoinFolder(folder, GetPureDyesExportFileName());
    Bytes out;
    CDyeList merged;
    float* const none[kArrays] = {};
    if (!ReadBackground(folder, 96, none, false) || !ReadNinetySixWellFile(path, out, merged))
        return false; // no sound background calibration to add dyes to
    // Written as they are compared: a rerun of a dye finds its records.
    CDyeList fresh;
    for (const auto& r : records) {
        if (!r)
            continue;
        auto copy = std::make_unique<CDyeListEntry>(*r);
        copy->m_Name = FieldName(copy->m_Name);
        fresh.push_back(std::move(copy));
    }
    MergeDyeRecords(merged, fresh);
    out[4] = kCalibrationVersion;
    out[5] = out[6] = out[7] = 0;
    std::string csv = "Dye Name, Well, Filter D, Filter C, Filter B, Filter A\n";
    for (const auto& e : merged)
        AppendRecord(out, csv, *e);
    if (!WriteFileAtomically(path, out))
        return false;
    WriteTextAtomically(csvPath, csv);
    return true;
}

CString GetBackgroundExportFileName() { return IsSimulationModeOn() ? "SimBackground.csv" : "Background.csv"; }
CString GetPureDyesExportFileName() { return IsSimulationModeOn() ? "SimPureDyes.csv" : "PureDyes.csv"; }
