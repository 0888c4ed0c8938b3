// Multicomponenting: the raw filter readings of each well and frame become
// the contributions of the well's dyes, through the least-squares inverse of
// the matrix of the dyes' normalised pure spectra.
#include "KVRAnalysisManager.h"

#include "KVR2FileManager.h"
#include "KXDocumentQueries.h"
#include "KXLogs.h"
#include "KXRegistry.h"
#include "KXResultObjects.h"
#include "KXUnmixing.h"
#include "RequestIds.h"
#include "PlateRecord.h"
#include "Util.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <map>
#include <utility>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace {

constexpr int kFilterFirst = 24;
constexpr int kFilters = 4;
// Wells have at most this many dyes but for hosts that allow more.
constexpr long kKXFewDyes = 8;
// Up to this many dyes, a reading's sums are written out for their count.
constexpr long kKXUnrolledDyes = 4;
// Wells unmixed frame by frame together.
constexpr size_t kKXUnmixedTogether = 32;

// The dye list by (well index, name), built once per call: a plate holds one
// entry per dye and well, so searching the list for every well and dye
// costs the square of the plate size. The first equal entry wins, as a
// search from the head would find.
class DyeIndex {
public:
    explicit DyeIndex(const CObList& list)
    {
        for (CObject* o : list)
            if (auto* entry = KXResultCast<CDyeListEntry>(o))
                m_entries.push_back({entry->m_Index, &entry->m_Name, entry});
        // Equal keys keep the list's order, so the first of them is found.
        std::stable_sort(m_entries.begin(), m_entries.end(), Before);
    }
    bool Find(const CString& name, int index, float (&values)[kFilters]) const
    {
        const Entry wanted{index, &name, nullptr};
        const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), wanted, Before);
        if (it == m_entries.end() || it->index != index || *it->name != name)
            return false;
        for (int i = 0; i < kFilters; ++i)
            values[i] = it->entry->m_Values[i];
        return true;
    }

private:
    struct Entry {
        int index;
        const CString* name;
        const CDyeListEntry* entry;
    };
    static bool Before(const Entry& a, const Entry& b)
    {
        return a.index != b.index ? a.index < b.index : *a.name < *b.name;
    }
    std::vector<Entry> m_entries;
};

struct DiagnosticFiles {
    CString pureDyes, preInversion, model, spectra;

    explicit DiagnosticFiles(const CString& folder)
    {
        if (folder.empty())
            return;
        AppendPath(pureDyes, folder, "MRU_MC_NormalizedPureDyes.csv");
        AppendPath(preInversion, folder, "MRU_MC_PreInversionMatrix.csv");
        AppendPath(model, folder, "MRU_MC_Model.csv");
        AppendPath(spectra, folder, "MRU_MC_Spectra.csv");
    }

    void DeleteAll() const
    {
        for (const CString* path : {&pureDyes, &preInversion, &model, &spectra})
            if (!path->empty())
                ::unlink(path->c_str()); // a folder of that name stays
    }
};

// Well, frame and the first k values of a row, in the model file's form.
void AppendRow(const CString& path, int well, int frame, const float* row, long k)
{
    switch (k) {
    case 1:
        KXAppendLine(path, "%d,%d,%f", well, frame, row[0]);
        break;
    case 2:
        KXAppendLine(path, "%d,%d,%f,%f", well, frame, row[0], row[1]);
        break;
    case 3:
        KXAppendLine(path, "%d,%d,%f,%f,%f", well, frame, row[0], row[1], row[2]);
        break;
    case 4:
        KXAppendLine(path, "%d,%d,%f,%f,%f,%f", well, frame, row[0], row[1], row[2], row[3]);
        break;
    default:
        break;
    }
}

bool AllFinite(const CMatrix& m)
{
    for (long r = 1; r <= m.m_nRows; ++r)
        for (long c = 1; c <= m.m_nCols; ++c)
            if (!std::isfinite(m.m_pRows[r][c]))
                return false;
    return true;
}

// The inverse over only the spectrum positions some dye reads, position by
// position. A skipped position adds an exact zero to every sum (the readings
// are finite, the inverse is checked finite), so each value is the one the
// whole inverse gives, added in the same order.
void KeepInverse(const CMatrix& inverse, KXUnmixInverse& kept)
{
    kept.dyes = inverse.m_nRows;
    kept.columns.clear();
    kept.weights.clear();
    const long cols = std::min<long>(kKXSpectrumValues, inverse.m_nCols);
    for (long j = 1; j <= cols; ++j) {
        bool used = false;
        for (long i = 1; i <= inverse.m_nRows; ++i)
            used = used || inverse.m_pRows[i][j] != 0.0f;
        if (used)
            kept.columns.push_back(int(j - 1));
    }
    const size_t group = KXWeightGroup(kept.dyes);
    for (int j : kept.columns) {
        for (long i = 1; i <= inverse.m_nRows; ++i)
            kept.weights.push_back(static_cast<double>(inverse.m_pRows[i][j + 1]));
        kept.weights.resize(kept.weights.size() + group - size_t(kept.dyes), 0.0);
    }
}

// The positions of a reading that hold something other than 0, as bits:
// the record's data as they are, or a corrected spectrum.
inline uint32_t ReadPositions(const uint16_t* data)
{
    static_assert(kKXSpectrumValues == 32, "a position is a bit of a 32-bit mask");
#if defined(__SSE2__)
    // Packed to bytes with saturation, a reading is 0 exactly when its
    // 16 bits are.
    const auto* p = reinterpret_cast<const __m128i*>(data);
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_packs_epi16(_mm_loadu_si128(p), _mm_loadu_si128(p + 1));
    const __m128i high = _mm_packs_epi16(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3));
    const auto zeroLow = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(low, zero)));
    const auto zeroHigh = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(high, zero)));
    return ~(zeroLow | zeroHigh << 16);
#else
    uint32_t reads = 0;
    for (int j = 0; j < kKXSpectrumValues; ++j)
        reads |= uint32_t(data[j] != 0) << j;
    return reads;
#endif
}

inline uint32_t ReadPositions(const uint32_t* data)
{
#if defined(__SSE2__)
    // Packed to bytes with signed saturation, twice, a value is 0 exactly
    // when its 32 bits are.
    const auto* p = reinterpret_cast<const __m128i*>(data);
    const auto Words = [p](int at) { return _mm_packs_epi32(_mm_loadu_si128(p + at), _mm_loadu_si128(p + at + 1)); };
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_packs_epi16(Words(0), Words(2));
    const __m128i high = _mm_packs_epi16(Words(4), Words(6));
    const auto zeroLow = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(low, zero)));
    const auto zeroHigh = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(high, zero)));
    return ~(zeroLow | zeroHigh << 16);
#else
    uint32_t reads = 0;
    for (int j = 0; j < kKXSpectrumValues; ++j)
        reads |= uint32_t(data[j] != 0) << j;
    return reads;
#endif
}

// A well's kept inverse as the sums of one reading take it: the kept
// positions in ascending order and as bits, their weights one group after
// the other.
struct PositionWeights {
    explicit PositionWeights(const KXUnmixInverse& kept)
        : dyes(kept.dyes), group(KXWeightGroup(kept.dyes)), columns(kept.columns.data()),
          count(kept.columns.size()), weights(kept.weights.data())
    {
        for (int j : kept.columns)
            positions |= 1u << j;
    }
    // Position j's weights, j being kept.
    const double* At(int j) const
    {
        return weights + group * size_t(std::popcount(positions & ((1u << j) - 1u)));
    }

    long dyes;
    size_t group;
    uint32_t positions = 0;
    const int* columns;
    size_t count;
    const double* weights;
};

// Up to this many kept positions, a reading's sums go over all of them
// rather than only over those that read something.
constexpr size_t kKXAllPositions = 8;

// Each dye's contribution in a reading: its sum over the kept positions in
// ascending order. A position that reads 0 adds an exact 0 (the weights are
// finite, and a sum that starts at +0 never becomes -0), so only those that
// read something are added: the inverse keeps positions whose weights are
// only rounding noise, where no filter reads. The dyes' sums go side by
// side; dyes is a constant where the caller names one, so that they stay in
// registers for the usual few.
template <typename Reading>
[[gnu::always_inline]] inline void UnmixSums(const Reading* data, const PositionWeights& kept, long dyes,
                                             double* sums, float* out)
{
    std::fill_n(sums, dyes, 0.0);
    for (uint32_t bits = ReadPositions(data) & kept.positions; bits != 0; bits &= bits - 1) {
        const int j = std::countr_zero(bits);
        const double reading = data[j];
        const double* weights = kept.At(j);
        for (long i = 0; i < dyes; ++i)
            sums[i] += weights[i] * reading;
    }
    for (long i = 0; i < dyes; ++i)
        out[i] = static_cast<float>(sums[i]);
}

// Doubles side by side, each lane computed as a double on its own.
typedef double KXTwoLanes __attribute__((vector_size(2 * sizeof(double))));
typedef double KXFourLanes __attribute__((vector_size(4 * sizeof(double))));

// The same for two to four dyes side by side: each lane adds exactly what
// the sum of its own dye does, in the same order, whether the processor's
// registers take two lanes or four (never fused); a position's weights are
// padded with zeros to four.
template <long Dyes, typename Reading>
[[gnu::always_inline]] inline void UnmixSideBySide(const Reading* data, const PositionWeights& kept, float* out)
{
    static_assert(Dyes >= 2 && Dyes <= 4);
    using Lanes = std::conditional_t<(Dyes > 2), KXFourLanes, KXTwoLanes>;
    Lanes sums{};
    Lanes weights;
    if (kept.count <= kKXAllPositions) {
        // The 0 a position may read adds an exact 0, as above: the sums are
        // those of the positions that read something. A handful of kept
        // positions are fewer steps than finding those.
        for (size_t c = 0; c < kept.count; ++c) {
            std::memcpy(&weights, kept.weights + 4 * c, sizeof weights);
            sums += weights * double(data[kept.columns[c]]);
        }
    } else {
        for (uint32_t bits = ReadPositions(data) & kept.positions; bits != 0; bits &= bits - 1) {
            const int j = std::countr_zero(bits);
            std::memcpy(&weights, kept.At(j), sizeof weights);
            sums += weights * double(data[j]);
        }
    }
    for (long i = 0; i < Dyes; ++i)
        out[i] = static_cast<float>(sums[i]);
}

// The same for any number of dyes, sums holding room for them.
template <typename Reading>
void UnmixReading(const Reading* data, const PositionWeights& kept, double* sums, float* out)
{
    double few[4];
    switch (kept.dyes) {
    case 1:
        return UnmixSums(data, kept, 1, few, out);
    case 2:
        return UnmixSums(data, kept, 2, few, out);
    case 3:
        return UnmixSums(data, kept, 3, few, out);
    case 4:
        return UnmixSums(data, kept, 4, few, out);
    default:
        return UnmixSums(data, kept, kept.dyes, sums, out);
    }
}

// One well's dye contributions from its spectra, from frame first on; the
// frames before it are those kept from earlier analyses.
class WellUnmixing {
public:
    // growing: the run goes on, its frames to come are made room for.
    WellUnmixing(int well, const KXWellReadings& readings, KXWellUnmixing& kept, int frames, int first,
                 bool growing)
        : m_nWell(well), m_Readings(readings), m_Kept(kept), m_Inverse(*kept.inverse), m_Weights(*kept.inverse),
          m_nFirst(first), m_nFrames(frames)
    {
        // Until every frame is done, only those before first count as kept.
        m_Kept.frames = first;
        const size_t dyes = size_t(m_Inverse.dyes);
        if (m_Kept.stride < size_t(frames) || m_Kept.contributions.size() != dyes * m_Kept.stride) {
            // A run adds a frame at a time: room for the frames to come, so
            // that the frames kept are not copied at every new one.
            const size_t stride = size_t(frames) + (growing ? size_t(frames) / 2 : 0);
            std::vector<float> grown(dyes * stride, 0.0f);
            const size_t keep = std::min(size_t(first), m_Kept.stride);
            if (m_Kept.contributions.size() == dyes * m_Kept.stride)
                for (size_t i = 0; i < dyes; ++i)
                    std::copy_n(m_Kept.contributions.data() + i * m_Kept.stride, keep, grown.data() + i * stride);
            m_Kept.contributions.swap(grown);
            m_Kept.stride = stride;
        }
        if (m_Inverse.dyes > kKXFewDyes) {
            m_ManySums.resize(size_t(m_Inverse.dyes));
            m_Many.resize(size_t(m_Inverse.dyes));
        }
        for (long i = 0; i < std::min<long>(m_Inverse.dyes, kKXUnrolledDyes); ++i)
            m_Out[i] = Dye(i);
    }

    int First() const { return m_nFirst; }
    int Well() const { return m_nWell; }

    // The frame's contributions, as Frame below without diagnostics, from
    // the frame's records (null: the frame holds none). Without a
    // correction a record's data are its spectrum and are read as they lie.
    [[gnu::always_inline]] void Unmix(int f, const KVR2WellRecord* frameRecords, uint32_t* scratch)
    {
        const KVR2WellRecord* record = m_Readings.Record(frameRecords);
        if (m_Readings.Corrected())
            Unmix(f, record ? m_Readings.Spectrum(*record, scratch) : nullptr);
        else
            Unmix(f, record ? record->data : nullptr);
    }

    // The frame's contributions from the well's spectrum in it; a frame
    // without a reading of the well has all 0. scratch holds a spectrum.
    void Frame(int f, const KVR2WellRecord* frameRecords, uint32_t* scratch, const DiagnosticFiles* diagnostics)
    {
        const KVR2WellRecord* record = m_Readings.Record(frameRecords);
        const uint32_t* values = record ? m_Readings.Spectrum(*record, scratch) : nullptr;
        if (diagnostics) {
            const auto Reading = [&](int j) { return values ? double(values[j]) : 0.0; };
            KXAppendLine(diagnostics->spectra, "%d,%d, %f,%f,%f,%f", m_nWell, f, Reading(24), Reading(25),
                         Reading(26), Reading(27));
        }
        Contributions(f, values, diagnostics);
    }

    // Every frame from first on is done.
    void Complete() { m_Kept.frames = m_nFrames; }

private:
    // Dye i's contributions, frame by frame.
    float* Dye(long i) const { return m_Kept.contributions.data() + size_t(i) * m_Kept.stride; }

    template <typename Reading>
    [[gnu::always_inline]] void Unmix(int f, const Reading* spectrum)
    {
        switch (m_Inverse.dyes) {
        case 1:
            return Unmix<1>(f, spectrum);
        case 2:
            return Unmix<2>(f, spectrum);
        case 3:
            return Unmix<3>(f, spectrum);
        case 4:
            return Unmix<4>(f, spectrum);
        default:
            return Contributions(f, spectrum, nullptr);
        }
    }

    template <long Dyes, typename Reading>
    [[gnu::always_inline]] void Unmix(int f, const Reading* spectrum)
    {
        float values[Dyes] = {};
        if (spectrum) {
            if constexpr (Dyes == 1) {
                double sums[Dyes];
                UnmixSums(spectrum, m_Weights, Dyes, sums, values);
            } else {
                UnmixSideBySide<Dyes>(spectrum, m_Weights, values);
            }
        }
        for (long i = 0; i < Dyes; ++i)
            m_Out[i][f] = values[i];
    }

    template <typename Reading>
    void Contributions(int f, const Reading* values, const DiagnosticFiles* diagnostics)
    {
        if (!values) {
            for (long i = 0; i < m_Inverse.dyes; ++i)
                Dye(i)[f] = 0.0f;
            return;
        }
        // The files show at most four dyes.
        float shown[4] = {};
        if (diagnostics)
            AppendRow(diagnostics->preInversion, m_nWell, f, shown, m_Inverse.dyes);
        double fewSums[kKXFewDyes];
        float few[kKXFewDyes];
        const bool many = !m_Many.empty();
        float* out = many ? m_Many.data() : few;
        UnmixReading(values, m_Weights, many ? m_ManySums.data() : fewSums, out);
        for (long i = 0; i < m_Inverse.dyes; ++i) {
            Dye(i)[f] = out[i];
            if (i < 4)
                shown[i] = out[i];
        }
        if (diagnostics)
            AppendRow(diagnostics->model, m_nWell, f, shown, m_Inverse.dyes);
    }

public:

    // The matrix of the contributions, one row per dye, into the storage:
    // the well's previous one when it was the engine's, else a new one.
    void Store(KVR2FileManager& fileManager, const char* plate, std::unique_ptr<IKXMCMatrix> previous) const
    {
        auto matrix = ReuseResult<CKXMCMatrix>(std::move(previous));
        // The matrix still holding the contributions as last stored keeps
        // the frames before first: every other value is written here.
        const bool holdsKept = m_Kept.stored != 0 && matrix->Stamp() == m_Kept.stored;
        bool kept = false;
        CMatrix& values = matrix->Refit(m_Inverse.dyes, m_nFrames, m_Inverse.dyeNames, kept);
        const int from = holdsKept && kept ? m_nFirst : 0;
        if (from < m_nFrames)
            for (long i = 0; i < m_Inverse.dyes; ++i)
                std::copy_n(Dye(i) + from, m_nFrames - from, values.GetPtrTo(i + 1, from + 1));
        m_Kept.stored = matrix->Restamp(size_t(from));
        if (fileManager.SetMCDataAt(plate, matrix.get(), m_nWell))
            matrix.release();
    }

private:
    int m_nWell;
    KXWellReadings m_Readings;
    KXWellUnmixing& m_Kept;
    const KXUnmixInverse& m_Inverse;
    PositionWeights m_Weights;
    int m_nFirst;
    int m_nFrames;
    // One frame's sums and values of more dyes than a few.
    std::vector<double> m_ManySums;
    std::vector<float> m_Many;
    // Where the contributions of the unrolled few dyes go.
    float* m_Out[kKXUnrolledDyes] = {};
};

// The frames from first on of count wells side by side, as Unmix for each,
// in the wider registers where the processor has them.
__attribute__((target_clones("avx2", "default"))) void UnmixTogether(WellUnmixing* wells, size_t count, int first,
                                                                     int frames,
                                                                     const KVR2WellRecord* const* frameRecords,
                                                                     uint32_t* scratch)
{
    for (int f = first; f < frames; ++f)
        for (size_t w = 0; w < count; ++w)
            if (f >= wells[w].First())
                wells[w].Unmix(f, frameRecords[size_t(f)], scratch);
}

struct DyeListOwner {
    CObList list;
    ~DyeListOwner() { FreeDyeList(list); }
};

} // namespace

void KVRAnalysisManager::DoMulticomponent(const char* plate)
{
    const bool diagnosticsOn = KXReadSetting(KXSetting::AnalysisDiagnosticsLogging) != 0;
    const DiagnosticFiles files(GetSystemLogsFolder());
    files.DeleteAll();

    bool finished = false;
    int maxDyes = 4;
    if (m_pHost) {
        finished = IsRunFinished();
        CStringList plateDyes; // the host marks each well valid or not
        m_pHost->DoCommand(this, SH_CMD_GETPLATEDYES, reinterpret_cast<intptr_t>(&plateDyes),
                           reinterpret_cast<intptr_t>(plate));
        m_pHost->DoCommand(this, SH_CMD_GETMAXDYESPERWELL, 0, reinterpret_cast<intptr_t>(&maxDyes));
    }
    const bool diagnostics = diagnosticsOn && finished;

    const int plateSize = GetPlateSize();
    DyeListOwner dyes;
    if (m_pHost)
        m_pHost->DoCommand(this, SH_CMD_LOADDYELIST, reinterpret_cast<intptr_t>(&dyes.list),
                           reinterpret_cast<intptr_t>(plate));
    TAGPLATE* wells = GetPlateWells(plate);
    const int frames = GetFrameCount(plate);
    if (dyes.list.empty() || !m_pFileManager)
        return;

    const DyeIndex dyeIndex(dyes.list);
    // Contributions of frames before the newest one computed stay good while
    // the readings do, and the correction the document gives them; the
    // newest may still have been filling in.
    KXPlateUnmixing& memory = m_pUnmixing->plates[plate ? plate : ""];
    const KVR2SpectrumSource source(*m_pFileManager, plate);
    const CAcqDataComp* block = source.GetBlock();
    const uint64_t revision = block ? block->GetRevision() : 0;
    const bool readingsKept = block && memory.block == block && memory.revision == revision &&
                              memory.corrected == source.IsCorrected() && memory.exposure == source.GetExposure();
    memory.corrected = source.IsCorrected();
    memory.exposure = source.GetExposure();
    memory.block = block;
    memory.revision = revision;
    if (memory.wells.size() < size_t(plateSize) + 1)
        memory.wells.resize(size_t(plateSize) + 1);

    CStringList names;
    std::vector<WellUnmixing> unmixings;
    // The wells' previous matrices, taken from the storage: each well's is
    // refilled when it is unmixed again, else deleted.
    std::vector<std::unique_ptr<IKXMCMatrix>> previous(size_t(std::max(plateSize, 0)) + 1);
    // The inverses made in this call, by a hash of their pure dyes.
    std::unordered_multimap<size_t, std::shared_ptr<const KXUnmixInverse>> madeNow;
    // A well's pure dyes, made anew for each well in the same room.
    std::vector<float> pureDyes;
    CStringArray dyeNames;
    unmixings.reserve(size_t(std::max(plateSize, 0)));
    for (int w = 1; w <= plateSize; ++w) {
        IKXMCMatrix* old = nullptr;
        if (m_pFileManager->GetMCDataAt(plate, old, w) && old) {
            m_pFileManager->SetMCDataAt(plate, nullptr, w);
            previous[size_t(w)].reset(old);
        }
        // A well not unmixed now starts afresh when it is again.
        std::unique_ptr<KXWellUnmixing> kept = std::move(memory.wells[size_t(w)]);

        // A well past the plate record's count has no record.
        if (frames == 0 || !wells || !wells->wells || w > wells->wellCount)
            continue;
        TAGWELL& record = wells->wells[w];
        if (record.omitted != 0 || !record.IsValid())
            continue;

        names.clear();
        m_pHost->DoCommand(this, SH_CMD_GETWELLDYES, reinterpret_cast<intptr_t>(&names),
                           reinterpret_cast<intptr_t>(&record));
        const KXWellReadings readings(source, w);
        if (!readings.Record(0))
            continue;
        const long n = static_cast<long>(names.size());
        if (n == 0 || n > maxDyes)
            continue;

        pureDyes.assign(size_t(kKXSpectrumValues) * size_t(n), 0.0f);
        dyeNames.clear();
        long found = 0;
        bool finite = true;
        int j = 0;
        for (const CString& name : names) {
            ++j;
            if (name.empty())
                continue; // its column stays 0
            dyeNames.push_back(name);
            float values[kFilters] = {};
            if (!dyeIndex.Find(name, w - 1, values))
                continue;
            ++found;
            float* column = pureDyes.data() + size_t(kKXSpectrumValues) * size_t(j - 1);
            for (int i = 0; i < kFilters; ++i) {
                if (!std::isfinite(values[i]))
                    finite = false;
                else if (values[i] > 0)
                    column[kFilterFirst + i] = values[i];
            }
            float largest = 0;
            for (int i = 0; i < kKXSpectrumValues; ++i)
                largest = std::max(largest, column[i]);
            if (largest != 0 && largest != 1)
                for (int i = 0; i < kKXSpectrumValues; ++i)
                    column[i] /= largest;
            if (diagnostics)
                KXAppendLine(files.pureDyes, "%d,%d,%.63s,%f,%f,%f,%f", j, w, name.c_str(), values[0], values[1],
                             values[2], values[3]);
        }
        if (found != n || !finite)
            continue;

        // The same pure dyes (to the bit) give the same inverse.
        const bool sameDyes = kept && kept->inverse->MadeFrom(dyeNames, pureDyes);
        // Wells of one calibration often share their pure dyes: the inverse
        // made for one serves every well whose dyes are the same to the bit.
        std::shared_ptr<const KXUnmixInverse> twin;
        size_t key = 0;
        if (!sameDyes) {
            key = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(pureDyes.data()),
                                                                 pureDyes.size() * sizeof(float)));
            const auto range = madeNow.equal_range(key);
            for (auto it = range.first; it != range.second && !twin; ++it)
                if (it->second->MadeFrom(dyeNames, pureDyes))
                    twin = it->second;
        }
        if (twin) {
            kept = std::make_unique<KXWellUnmixing>();
            kept->inverse = std::move(twin);
        } else if (!sameDyes) {
            CMatrix pure(kKXSpectrumValues, n);
            for (long c = 1; c <= n; ++c)
                pure.CopyToCol(pureDyes.data() + size_t(kKXSpectrumValues) * size_t(c - 1), kKXSpectrumValues, c);
            std::unique_ptr<CMatrix> inverse(pure.PseudoInverse());
            if (!inverse || inverse->m_nRows != found || !AllFinite(*inverse))
                continue;
            auto made = std::make_shared<KXUnmixInverse>();
            made->pureDyes = pureDyes;
            made->dyeNames = dyeNames;
            KeepInverse(*inverse, *made);
            kept = std::make_unique<KXWellUnmixing>();
            kept->inverse = made;
            madeNow.emplace(key, std::move(made));
        }
        const int first = diagnostics || !sameDyes || !readingsKept ? 0 : std::clamp(kept->frames - 1, 0, frames);
        memory.wells[size_t(w)] = std::move(kept);
        unmixings.emplace_back(w, readings, *memory.wells[size_t(w)], frames, first, !finished);
    }

    uint32_t scratch[MartenSpectrum::kValueCount];
    if (diagnostics) {
        // The files list each well's frames together.
        for (WellUnmixing& u : unmixings)
            for (int f = 0; f < frames; ++f)
                u.Frame(f, block ? block->GetFrameRecords(f) : nullptr, scratch, &files);
    } else {
        // A frame's readings lie together in the document: a few dozen
        // wells at a time are taken frame by frame, so that the readings
        // are read in the order they lie, and those wells' weights and
        // contributions stay in the nearest cache from frame to frame.
        std::vector<const KVR2WellRecord*> frameRecords(size_t(std::max(frames, 0)));
        for (int f = 0; f < frames; ++f)
            frameRecords[size_t(f)] = block ? block->GetFrameRecords(f) : nullptr;
        for (size_t b = 0; b < unmixings.size(); b += kKXUnmixedTogether) {
            const size_t e = std::min(unmixings.size(), b + kKXUnmixedTogether);
            int first = frames;
            for (size_t w = b; w < e; ++w)
                first = std::min(first, unmixings[w].First());
            UnmixTogether(unmixings.data() + b, e - b, first, frames, frameRecords.data(), scratch);
        }
    }
    for (WellUnmixing& u : unmixings) {
        u.Complete();
        u.Store(*m_pFileManager, plate, std::move(previous[size_t(u.Well())]));
    }
}
