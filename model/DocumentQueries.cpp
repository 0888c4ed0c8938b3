/*
 * Answers questions about a loaded document, such as its assay, status, usage masks, dyes, spectra
 * and plate counts, and edits its header and required dye list in memory. Several plate queries
 * turn to the embedded plate documents when the document is a study, and StudyPlates collects
 * these. Spectra go from the raw data block through KVR2SpectrumSource, which finds the record for
 * a frame and well and, if the document asks for it, runs the values through CorrectBackground and
 * its line fit.
 */
#include "DocumentQueries.h"

#include "AcqData.h"
#include "KVR2FileManager.h"
#include "PlateSetup.h"
#include "Studies.h"
#include "Util.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The assay codes by their numbers.
constexpr struct {
    // Compared as four bytes with the header, so a shorter code carries its blank, as "+/- " does.
    const char* code;
    int number;
} kAssays[] = {
    {"BGND", 950}, {"PDye", 951}, {"AbsQ", 1000}, {"RelQ", 1001}, {"RQSt", 1002}, {"AllD", 1003}, {"+/- ", 1004},
};

// A row's mask is one 32-bit word with a bit per column; a larger column number would shift past
// its end.
constexpr int kMaxUsageCols = 32;
// The twelve lowest bits set, the value each row's mask starts from in SetUsageArray.
constexpr uint32_t kUnusedMask = 4095;

// The study's plates in list order.
std::vector<const KVR2FileManagerComponent*> StudyPlates(const KVR2FileManager& study)
{
    // The pointers belong to the study and hold only as long as its plate list is not changed.
    // Entries that carry no plate document are left out.
    std::vector<const KVR2FileManagerComponent*> plates;
    for (const auto& c : study.GetComponents()) {
        if (!c->HasTag("MPLC"))
            continue;
        // The cast is unchecked and relies on the factory giving MPLC a class derived from
        // CContainerComp. Only the first MPLC is looked at.
        for (const auto& child : static_cast<const CContainerComp&>(*c).GetChildren())
            if (const auto* rqpl = dynamic_cast<const CRQPlateComp*>(child.get()))
                if (rqpl->GetPlate())
                    plates.push_back(rqpl->GetPlate());
        break;
    }
    return plates;
}

} // namespace

// ---------------------------------------------------------------- line fit

bool LeastSquaresFit(const double* x, const double* y, int count, double& intercept, double& slope)
{
    // Cleared before the checks, so a failed fit leaves both results at 0.
    intercept = slope = 0;
    if (!x || !y || count < 1)
        return false;
    double sx = 0, sy = 0;
    for (int j = 0; j < count; ++j) {
        sx += x[j];
        sy += y[j];
    }
    const double mean = sx / count;
    double sxy = 0, sxx = 0;
    for (int j = 0; j < count; ++j) {
        // y needs no centring of its own, because the deviations of x add up to zero. For x = 1,
        // 2, 3 and y = 3, 5, 7 the mean is 2, sxy is 4 and sxx is 2, which gives slope 2 and
        // intercept (15 - 12) / 3 = 1.
        sxy += (x[j] - mean) * y[j];
        sxx += (x[j] - mean) * (x[j] - mean);
    }
    // With equal x values, or a single point, there is no slope and the division below would be by
    // zero.
    if (sxx == 0)
        return false;
    slope = sxy / sxx;
    intercept = (sy - slope * sx) / count;
    return true;
}

// Both results are above 0, as CorrectBackground requires of its exposure.
int GetVirtualExposure() { return ReadRegistryFlag(true, "Blue LED Array Illumination", 0) ? 1024 : 16; }

void CorrectBackground(uint32_t* values, double exposure)
{
    // The array must hold 28 words: 12 exposures, 12 readings and 4 results, in groups of three
    // per filter. Filter 1 uses exposures 3 to 5 and readings 15 to 17 and writes word 25.
    if (!values || exposure <= 0)
        return;
    for (int k = 0; k < 4; ++k) {
        double x[3], y[3];
        for (int j = 0; j < 3; ++j) {
            x[j] = values[3 * k + j];
            // Scales each reading by its own exposure so that the background becomes the intercept
            // of a line. With exposure 16, exposures 16, 32, 64 and readings 100, 90, 85, y is
            // 100, 180, 340; the fit gives slope 5 and intercept 20, and the result is 16 * (100 -
            // 20) / 16 = 80.
            y[j] = values[12 + 3 * k + j] * x[j] / exposure;
        }
        double a = 0, b = 0;
        double reading = 0;
        // Without a first exposure or a spread of them there is no line to
        // subtract: the filter reads 0.
        if (x[0] != 0 && LeastSquaresFit(x, y, 3, a, b))
            reading = exposure * (y[0] - a) / x[0];
        // Written as a negation so that a value that is not a number also ends as 0, together with
        // negative results.
        if (!(reading > 0))
            reading = 0;
        // Converting a double beyond the range of uint32_t is undefined, so the value is capped
        // first; the fraction is cut off and not rounded.
        const double top = static_cast<double>(std::numeric_limits<uint32_t>::max());
        values[24 + k] = static_cast<uint32_t>(std::trunc(std::min(reading, top)));
    }
}

// ---------------------------------------------------------------- assay and status

bool KVR2FileManager::IsAssayType(int code) const
{
    // An assay code missing from the table keeps the number 0, so asking for 0 tells whether the
    // type is unknown.
    int number = 0;
    for (const auto& a : kAssays)
        if (std::memcmp(m_Header.m_AssayType, a.code, 4) == 0)
            number = a.number;
    return number == code;
}

// Replaces whatever assay type stands in the header, without looking at it first.
void KVR2FileManager::ConvertAQ2RQ() { std::memcpy(m_Header.m_AssayType, "RelQ", 4); }

bool KVR2FileManager::IsAcquisitionZero() const { return std::memcmp(m_Header.m_Status, "ZERO", 4) == 0; }
bool KVR2FileManager::IsAcquisitionProg() const { return std::memcmp(m_Header.m_Status, "PROG", 4) == 0; }
bool KVR2FileManager::IsAcquisitionDone() const { return std::memcmp(m_Header.m_Status, "DONE", 4) == 0; }

// ---------------------------------------------------------------- usage masks

bool KVR2FileManager::SetUsageArray(const bool* usage, int rows, int cols)
{
    return SetUsageArray(usage, rows, cols, m_Header);
}

bool KVR2FileManager::SetUsageArray(const bool* usage, int rows, int cols, KVR2HeaderData& header)
{
    // More rows than the header holds masks for could never be written.
    if (!usage || rows < 1 || cols < 1 || cols > kMaxUsageCols || rows > KVR2HeaderData::kMaxRows)
        return false;
    // Only the row count is set here. GetUsageArray unpacks with m_Cols, which has to be set
    // separately.
    header.m_Rows = static_cast<uint16_t>(rows);
    header.m_Usage.assign(static_cast<size_t>(rows), kUnusedMask);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const uint32_t bit = 1u << c;
            // Rows follow each other in usage: with 12 columns, row 1 column 2 is element 14. Bits
            // from cols upward keep their start value, so a row of 8 unused columns ends as 0xF00.
            if (usage[r * cols + c])
                header.m_Usage[static_cast<size_t>(r)] |= bit;
            else
                header.m_Usage[static_cast<size_t>(r)] &= ~bit;
        }
    return true;
}

bool KVR2FileManager::GetUsageArray(std::vector<bool>& usage) const
{
    const int rows = m_Header.m_Rows, cols = m_Header.m_Cols;
    // All checks come before usage is touched, so a false result leaves the caller's vector as it
    // was.
    if (m_Header.m_Usage.empty() || rows < 1 || cols < 1 || cols > kMaxUsageCols ||
        static_cast<size_t>(rows) > m_Header.m_Usage.size())
        return false;
    usage.assign(static_cast<size_t>(rows) * cols, false);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            usage[static_cast<size_t>(r * cols + c)] = (m_Header.m_Usage[static_cast<size_t>(r)] >> c) & 1u;
    return true;
}

// ---------------------------------------------------------------- required dyes

int KVR2FileManager::GetNumberOfRequiredDyes(int& count) const
{
    // Set before the lookup, so a document without a list reports 0 along with -300.
    count = 0;
    const CRequiredDyeListComp* list = GetRequiredDyeListComp();
    if (!list)
        return -300;
    count = list->GetNameCount();
    return 0;
}

int KVR2FileManager::GetRequiredDyeListInfo(std::vector<CString>& dyes) const
{
    const CRequiredDyeListComp* list = GetRequiredDyeListComp();
    if (!list)
        return -300;
    if (list->GetChildren().empty())
        return 0;
    dyes.clear();
    for (const auto& c : list->GetChildren())
        dyes.push_back(c->GetText());
    return 0;
}

bool KVR2FileManager::AppendRequiredDyenfo(const CString& dye)
{
    CRequiredDyeListComp* list = GetRequiredDyeListComp();
    if (!list) {
        AppendComponent(std::make_unique<CRequiredDyeListComp>("RqDy", dye));
        return true;
    }
    // A dye already in the list is not added twice, and false tells the caller so. A missing list
    // is created above with this dye as its first entry.
    if (list->FindName(dye))
        return false;
    list->AppendName(dye);
    return true;
}

int KVR2FileManager::UpdateRequiredDyeList(const CString* dyes, int count)
{
    // The old list goes before the new one is appended, so names are replaced and not merged.
    // Without names an empty list is still put in, whereas RemoveRequiredDyeInfo drops the list
    // along with its last name.
    RemoveComponent(GetRequiredDyeListComp());
    if (!dyes || count < 1)
        AppendComponent(std::make_unique<CRequiredDyeListComp>("RqDy"));
    else
        AppendComponent(std::make_unique<CRequiredDyeListComp>("RqDy", dyes, count));
    return 0;
}

bool KVR2FileManager::RemoveRequiredDyeInfo(const CString& dye)
{
    CRequiredDyeListComp* list = GetRequiredDyeListComp();
    if (!list)
        return false;
    const bool removed = list->RemoveName(dye);
    // An empty list is taken out of the document even if this call removed nothing. The result is
    // saved beforehand, and list must not be used afterwards.
    if (list->GetChildren().empty())
        RemoveComponent(list);
    return removed;
}

int KVR2FileManager::AppendRequiredDyeListToFile(const char* path)
{
    CRequiredDyeListComp* list = GetRequiredDyeListComp();
    if (!list)
        return -300;
    return AppendChunkToFile(path, list);
}

// ---------------------------------------------------------------- dyes and spectra

bool KVR2FileManager::LoadDyeListByName(CDyeList* list, const char* plate)
{
    // No plate name means the document itself. A name that is not found gives false and leaves the
    // list alone.
    if (!plate)
        return LoadDyeList(list);
    KVR2FileManagerComponent* source = GetSinglePlatePtrByName(plate);
    return source ? source->LoadDyeList(list) : false;
}

bool KVR2FileManager::LoadSpectrum(MartenSpectrum* spectrum, const char* plate)
{
    if (!spectrum || !spectrum->m_pValues)
        return false;
    // The source is built anew for each call. To load many spectra, make one KVR2SpectrumSource
    // and call its Load repeatedly, which looks up the block and the exposure once.
    return KVR2SpectrumSource(*this, plate).Load(*spectrum);
}

KVR2SpectrumSource::KVR2SpectrumSource(const KVR2FileManager& document, const char* plate)
{
    const KVR2FileManager* source = plate ? document.GetSinglePlatePtrByName(plate) : nullptr;
    // An unknown plate name falls back to the document, unlike LoadDyeListByName, which fails.
    if (!source)
        source = &document;
    m_pBlock = source->GetAcqDataBlock(kRawDataType);
    // Whether to correct is decided by the document asked, even when the data come from one of its
    // plates.
    m_bCorrected = document.IsBackground();
    // The flag is a registry read: only a document that corrects pays it.
    if (m_bCorrected)
        m_dExposure = GetVirtualExposure();
}

int KVR2SpectrumSource::GetWellIndex(int well) const
{
    // The range is checked because the block takes 16 bits: well 65537 would otherwise be cut to
    // well 1.
    if (!m_pBlock || well < 0 || well > 0xFFFF)
        return -1;
    return m_pBlock->GetWellIndex(static_cast<uint16_t>(well));
}

void KVR2SpectrumSource::GetValues(const KVR2WellRecord& record, uint32_t* values) const
{
    // The raw values are copied first because the correction works in place on the caller's array;
    // the record in the block stays unchanged. values must have room for kValueCount words.
    for (int i = 0; i < MartenSpectrum::kValueCount; ++i)
        values[i] = record.data[i];
    if (m_bCorrected)
        CorrectBackground(values, m_dExposure);
}

bool KVR2SpectrumSource::Load(MartenSpectrum& spectrum) const
{
    if (!spectrum.m_pValues)
        return false;
    const KVR2WellRecord* record = GetRecord(spectrum.m_nFrame, GetWellIndex(spectrum.m_nWell));
    if (!record) {
        // Separates a reading that does not exist from the other false result, a spectrum without
        // a buffer.
        spectrum.m_bMissing = true;
        return false;
    }
    GetValues(*record, spectrum.GetValues());
    spectrum.m_nHeaderValue = record->header[3];
    return true;
}

// ---------------------------------------------------------------- plate data

int KVR2FileManager::GetDataCntInWell(int well, int type) const
{
    const CAcqDataComp* block = FindAcqBlock(type);
    if (!block || well < 0 || well > 0xFFFF)
        return 0;
    const int index = block->GetWellIndex(static_cast<uint16_t>(well));
    int n = 0;
    // Counts frames from 0 up to the first one that has no record for the well.
    while (block->GetRecord(n, index))
        ++n;
    return n;
}

void KVR2FileManager::GetPlateDataInfo(int& wells, int& readings) const
{
    wells = readings = 0;
    if (IsRQS()) {
        for (const KVR2FileManagerComponent* plate : StudyPlates(*this)) {
            if (plate->IsRQS())
                continue; // plates do not nest
            // The call resets both numbers, so plates are not added up: a study reports the first
            // plate that has readings, and zeros if there is none.
            plate->GetPlateDataInfo(wells, readings);
            if (readings > 0)
                return;
        }
        return;
    }
    const int size = GetPlateSize();
    // Well numbers start at 1. Wells with 40, 40, 0 and 38 readings give wells 3 and readings 40,
    // the largest count and not the sum.
    for (int well = 1; well <= size; ++well) {
        const int n = GetDataCntInWell(well, kRawDataType);
        readings = std::max(readings, n);
        if (n > 0)
            ++wells;
    }
}

long KVR2FileManager::GetPlateInfo(long& plateSize) const
{
    if (!IsRQS()) {
        plateSize = GetPlateSize();
        return GetDataFrameCount(kRawDataType);
    }
    plateSize = 0;
    for (const KVR2FileManagerComponent* plate : StudyPlates(*this)) {
        // Stored before the test, so a study without readings returns 0 together with the size of
        // its last plate.
        plateSize = plate->GetPlateSize();
        const long readings = plate->GetDataFrameCount(kRawDataType);
        if (readings > 0)
            return readings;
    }
    return 0;
}

void KVR2FileManager::FindPCRMeltingParams(const char* plate, int& amplificationReadings,
                                           int& firstMeltingReading) const
{
    // -1 stands for no melting reading and is also what a caller sees when the plate is not found.
    firstMeltingReading = -1;
    amplificationReadings = 0;
    const KVR2FileManager* source = this;
    if (plate) {
        source = GetSinglePlatePtrByName(plate);
    } else if (IsRQS()) {
        const auto plates = StudyPlates(*this);
        // A study asked without a plate name answers for its first plate.
        source = plates.empty() ? nullptr : plates.front();
    }
    if (!source)
        return;
    const CAcqDataComp* block = source->GetAcqDataBlock(kRawDataType);
    // No block means 0 readings, so the loop does not run and block is not dereferenced.
    const int readings = block ? block->GetFrameCount() : 0;
    bool found = false;
    for (int f = 0; f < readings && !found; ++f)
        if (IsMeltingReading(*block, f)) {
            firstMeltingReading = f;
            found = true;
        }
    // Frames count from 0, so the index of the first melting frame is also the number of frames
    // before it. Of 45 readings with frame 40 as the first melting one, 40 are amplification;
    // without one, all 45 are.
    amplificationReadings = std::max(0, found ? firstMeltingReading : readings);
}

bool KVR2FileManager::IsMeltingReading(const CAcqDataComp& block, int frame)
{
    // A well record of it marks its step 0 or 65000; a frame that holds no
    // record reads as records of zeros.
    if (frame < 0 || frame >= block.GetFrameCount())
        return false;
    const KVR2WellRecord* records = block.GetFrameRecords(frame);
    // One marked well is enough for the whole frame. The null test stands first because a frame
    // without records has no header to look at.
    for (int i = 0; i < block.GetWellCount(); ++i)
        if (!records || records[i].header[4] == 0 || records[i].header[4] == 65000)
            return true;
    return false;
}
