// Melting points: over the readings taken at rising temperature after the
// cycles, each detector's normalised reporter curve is smoothed and
// differentiated with 11-point Savitzky-Golay kernels; the smoothed curve,
// the negative derivative and the temperatures are stored per well, and the
// temperature of each derivative peak goes to "tm.csv".
#include "KVRAnalysisManager.h"

#include "KVR2FileManager.h"
#include "KXDocumentQueries.h"
#include "KXLogs.h"
#include "KXNames.h"
#include "KXRegistry.h"
#include "KXResultObjects.h"
#include "RequestIds.h"
#include "PlateRecord.h"
#include "ProbeRecord.h"

#include <algorithm>
#include <optional>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace {

constexpr int32_t kNoHost = 13;
constexpr int32_t kWellNotAnalysed = 60;

constexpr char kTmFile[] = "tm.csv";

// Readings on either side of a point's centre, and readings before the
// first point's centre plus those after the last one's.
constexpr int kHalfWindow = 5;
constexpr int kWindowSlack = 2 * kHalfWindow;

// Cubic first derivative and quadratic smoothing over 11 points, kept as
// the exact fractions.
constexpr int kDerivativeKernel[2 * kHalfWindow + 1] = {300, -294, -532, -503, -296, 0, 296, 503, 532, 294, -300};
constexpr double kDerivativeNorm = 5148.0;
constexpr int kSmoothingKernel[2 * kHalfWindow + 1] = {-36, 9, 44, 69, 84, 89, 84, 69, 44, 9, -36};
constexpr double kSmoothingNorm = 429.0;

// A record's text field may come from any plug-in: never read past it.
template <size_t N>
std::string_view FieldView(const char (&field)[N])
{
    return std::string_view(field, strnlen(field, N));
}

template <size_t N>
CString FieldText(const char (&field)[N])
{
    return CString(FieldView(field));
}

// Each point needs its whole window of readings; a melting start from the
// host may be anything.
int PointCount(int frames, int meltingStart)
{
    const long long points = static_cast<long long>(frames) - meltingStart - kWindowSlack;
    return points < 1 ? 0 : static_cast<int>(std::min<long long>(points, frames));
}

bool HasTask(const CString& task) { return !task.empty() && task != kTaskNone; }

// The temperature of the well's reading in a frame, in degrees Celsius;
// 0 when the frame holds no reading of the well.
float Temperature(const KVR2WellRecord* record) { return record ? static_cast<float>(record->header[3] * 0.1) : 0.0f; }

float ReadingTemperature(const KXWellReadings& readings, int frame) { return Temperature(readings.Record(frame)); }

// Each kernel's weights as the fractions they stand for, divided once.
struct Weights {
    double w[2 * kHalfWindow + 1];
};

constexpr Weights MakeWeights(const int (&kernel)[2 * kHalfWindow + 1], double norm)
{
    Weights weights{};
    for (int i = 0; i < 2 * kHalfWindow + 1; ++i)
        weights.w[i] = kernel[i] / norm;
    return weights;
}

constexpr Weights kDerivativeWeights = MakeWeights(kDerivativeKernel, kDerivativeNorm);
constexpr Weights kSmoothingWeights = MakeWeights(kSmoothingKernel, kSmoothingNorm);

// Four doubles side by side, each lane computed as a double on its own.
typedef double Lanes __attribute__((vector_size(4 * sizeof(double))));

} // namespace

// Both kernels at the n points whose windows start at x[0], x[1], ...: each
// point's sums from the window's first reading to its last, four points at
// a time. The lanes do the very operations one point's sums do, in the same
// order, with or without the wider registers (never fused).
namespace kxmelt {

__attribute__((target_clones("avx2", "default"))) void Kernels(const double* x, size_t n, float* derivative,
                                                               float* smoothed)
{
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Lanes slope{0.0, 0.0, 0.0, 0.0}, level{0.0, 0.0, 0.0, 0.0};
        for (int o = 0; o <= 2 * kHalfWindow; ++o) {
            Lanes a;
            std::memcpy(&a, x + i + o, sizeof a);
            slope += a * kDerivativeWeights.w[o];
            level += a * kSmoothingWeights.w[o];
        }
        for (int l = 0; l < 4; ++l) {
            derivative[i + l] = static_cast<float>(-slope[l]);
            smoothed[i + l] = static_cast<float>(level[l]);
        }
    }
    for (; i < n; ++i) {
        double slope = 0.0, level = 0.0;
        for (int o = 0; o <= 2 * kHalfWindow; ++o) {
            slope += x[i + o] * kDerivativeWeights.w[o];
            level += x[i + o] * kSmoothingWeights.w[o];
        }
        derivative[i] = static_cast<float>(-slope);
        smoothed[i] = static_cast<float>(level);
    }
}

} // namespace kxmelt

namespace {

void MeltKernels(const double* x, size_t n, float* derivative, float* smoothed)
{
    kxmelt::Kernels(x, n, derivative, smoothed);
}

// The normalised curve at positions from to to - 1 of the reporter and
// passive rows. Dividing by 1 where the passive reference reads 0 keeps the
// reporter's value exactly, and lets the division go by lanes (the divisor
// chosen in a statement of its own, which the compiler takes for no branch);
// a reporter without a row leaves a curve of zeros, which melts nothing.
void Normalise(const float* reporter, const float* passive, int from, int to, float* __restrict out)
{
    if (passive && reporter)
        for (int j = from; j < to; ++j) {
            const float p = passive[j];
            const float divisor = p == 0.0f ? 1.0f : p;
            out[j] = reporter[j] / divisor;
        }
    else if (passive)
        for (int j = from; j < to; ++j) {
            const float p = passive[j];
            const float divisor = p == 0.0f ? 1.0f : p;
            out[j] = 0.0f / divisor;
        }
    else if (reporter)
        std::copy(reporter + from, reporter + to, out + from);
    else
        std::fill(out + from, out + to, 0.0f);
}

// How many of the first n values of a and b are the same to the bit: 0 and
// -0 differ, and NaNs unless their bits agree.
size_t SameValues(const float* a, const float* b, size_t n)
{
    if (n == 0 || std::memcmp(a, b, n * sizeof(float)) == 0)
        return n;
    constexpr size_t kBlock = 16;
    size_t same = 0;
    while (same + kBlock <= n && std::memcmp(a + same, b + same, kBlock * sizeof(float)) == 0)
        same += kBlock;
    while (same < n && std::memcmp(a + same, b + same, sizeof(float)) == 0)
        ++same;
    return same;
}

} // namespace

void KVRAnalysisManager::MeltCurves::Fit(size_t wells, size_t slots, size_t read)
{
    if (wells <= m_nWells && slots <= m_nSlots && read <= m_nStride)
        return;
    // Room for as many readings again as the melt grows, reading by reading.
    const size_t stride = read <= m_nStride ? m_nStride : 2 * read;
    const size_t nWells = std::max(wells, m_nWells);
    const size_t nSlots = std::max(slots, m_nSlots);
    // Left unset: a melt reads only what it wrote, and the curves of a
    // plate of 384 wells would be cleared at every analysis of a new engine.
    std::unique_ptr<float[]> rows(new float[nWells * nSlots * 3 * stride]);
    std::vector<size_t> kept(nWells * nSlots), points(nWells * nSlots);
    std::vector<Source> sources(nWells * nSlots);
    for (size_t w = 0; w < m_nWells; ++w)
        for (size_t s = 0; s < m_nSlots; ++s) {
            const size_t from = w * m_nSlots + s, to = w * nSlots + s;
            // The bytes as they are, unset ones among them.
            for (size_t row = 0; row < 3; ++row)
                std::memcpy(rows.get() + (3 * to + row) * stride, m_Rows.get() + (3 * from + row) * m_nStride,
                            m_nStride * sizeof(float));
            kept[to] = m_Read[from];
            points[to] = m_Points[from];
            sources[to] = m_Sources[from];
        }
    m_nWells = nWells;
    m_nSlots = nSlots;
    m_nStride = stride;
    m_Rows.swap(rows);
    m_Read.swap(kept);
    m_Points.swap(points);
    m_Sources.swap(sources);
}

KVRAnalysisManager::MeltCurves::Melt KVRAnalysisManager::MeltCurves::At(size_t well, size_t slot)
{
    const size_t i = well * m_nSlots + slot;
    float* rows = m_Rows.get() + 3 * i * m_nStride;
    return {rows, rows + m_nStride, rows + 2 * m_nStride, m_Read[i], m_Points[i], m_Sources[i]};
}

void KVRAnalysisManager::MeltCurves::Forget()
{
    std::fill(m_Read.begin(), m_Read.end(), 0);
    std::fill(m_Points.begin(), m_Points.end(), 0);
    std::fill(m_Sources.begin(), m_Sources.end(), Source{});
}

void KVRAnalysisManager::UpdateMeltTemperatures(const char* plate, int plateSize, int frames)
{
    MeltTemperatures& table = m_MeltTemps;
    std::optional<KVR2SpectrumSource> source;
    if (m_pFileManager)
        source.emplace(*m_pFileManager, plate);
    const CAcqDataComp* block = source ? source->GetBlock() : nullptr;
    const uint64_t revision = block ? block->GetRevision() : 0;
    const CString name = plate ? plate : "";
    const size_t count = static_cast<size_t>(std::max(frames, 0));
    const size_t wells = static_cast<size_t>(std::max(plateSize, 0)) + 1;
    // The newest frame may still have been filling in: it is read again.
    size_t kept = table.byWell.size() == wells * table.stride ? table.frames : 0;
    kept = kept == 0 ? 0 : kept - 1;
    if (!block || table.block != block || table.revision != revision || table.plate != name ||
        table.wells != plateSize || table.start != m_nMeltingStart) {
        kept = 0;
        // The curves were read from readings that may be gone.
        table.curves.Forget();
    }
    table.plate = name;
    table.block = block;
    table.revision = revision;
    table.wells = plateSize;
    table.start = m_nMeltingStart;
    kept = std::min(kept, count);
    table.frames = count;
    if (kept == 0 || count > table.stride || table.byWell.size() != wells * table.stride) {
        // Room for as many frames again as the run grows, frame by frame.
        const size_t stride = std::max(count > table.stride ? 2 * count : table.stride, size_t(1));
        std::vector<float> rows(wells * stride, 0.0f);
        if (kept > 0)
            for (size_t w = 0; w < wells; ++w)
                std::copy_n(table.byWell.begin() + std::ptrdiff_t(w * table.stride), kept,
                            rows.begin() + std::ptrdiff_t(w * stride));
        table.byWell.swap(rows);
        table.stride = stride;
    }
    table.unchanged = kept;
    table.stamps.resize(wells);
    table.meltedSlots.resize(wells);
    table.names.resize(wells);
    if (!block || m_nMeltingStart < 0)
        return;
    std::vector<KXWellReadings> readings;
    readings.reserve(static_cast<size_t>(plateSize));
    for (int w = 1; w <= plateSize; ++w)
        readings.emplace_back(*source, w);
    // Frame by frame, the wells of a frame as the readings lie.
    for (size_t f = std::max(kept, static_cast<size_t>(m_nMeltingStart)); f < count; ++f) {
        const KVR2WellRecord* records = block->GetFrameRecords(int(f));
        for (int w = 1; w <= plateSize; ++w)
            table.byWell[size_t(w) * table.stride + f] = Temperature(readings[size_t(w - 1)].Record(records));
    }
}

void KVRAnalysisManager::FetchMeltingStart()
{
    if (!m_pHost)
        return;
    int start = -1;
    m_pHost->DoCommand(this, SH_CMD_GETMELTPARAMS, 0, reinterpret_cast<intptr_t>(&start));
    // Any other negative answer means no melting readings as well.
    m_nMeltingStart = start >= 0 ? start : -1;
}

CXErr KVRAnalysisManager::ComputeMelting(const char* plate)
{
    if (!m_pHost)
        return CXErr(kNoHost);
    CXErr answer(0);
    const KXSettingsSnapshot settings;
    try {
        const int plateSize = GetPlateSize();
        // A record as freshly made: the host fills in what it has.
        const char* name = plate ? plate : "";
        if (!m_pMeltPlate || !m_pMeltPlate->wells || m_pMeltPlate->wellCount != plateSize) {
            m_pMeltPlate = std::make_unique<TAGPLATE>(plateSize, name);
        } else {
            m_pMeltPlate->name = name;
            for (int w = 0; w <= plateSize; ++w)
                m_pMeltPlate->wells[w].Clear();
        }
        TAGPLATE& record = *m_pMeltPlate;
        m_pHost->DoCommand(this, SH_CMD_GETPLATE, 0, reinterpret_cast<intptr_t>(&record));
        if (m_nMeltingStart == -1)
            FetchMeltingStart();
        const int frames = GetFrameCount(plate);
        const int points = PointCount(frames, m_nMeltingStart);
        if (points > 0) {
            UpdateMeltTemperatures(plate, plateSize, frames);
            m_bMeltTemps = true;
        }

        m_bStartMeltingFile = true;
        KXDataFileBatch tmFile(kTmFile);
        m_pTmFile = &tmFile;
        // The document's passive reference does not change while the wells
        // melt.
        CString passive;
        if (m_pFileManager)
            m_pFileManager->GetPassiveReference(passive);
        m_pMeltPassive = &passive;
        KXDetectorDyes dyes(m_pHost, this);
        m_pMeltDyes = &dyes;
        m_nMeltFinished = IsRunFinished() ? 1 : 0;
        for (int w = 1; w <= plateSize; ++w) {
            // The host may answer a plate of another size: a well it has no
            // record of is not analysed.
            // The record is this call's own copy: nothing else sees it.
            TAGWELL* well = record.wells && w <= record.wellCount ? &record.wells[w] : nullptr;
            answer = ComputeWellMelting(w, well, plate, points, frames);
        }
        m_pTmFile = nullptr;
        m_pMeltPassive = nullptr;
        m_pMeltDyes = nullptr;
        m_nMeltFinished = -1;
        m_bMeltTemps = false;
    } catch (...) {
        // What was stored stays; the rest is left unstored.
    }
    m_bStartMeltingFile = false;
    m_pTmFile = nullptr;
    m_pMeltPassive = nullptr;
    m_pMeltDyes = nullptr;
    m_nMeltFinished = -1;
    m_bMeltTemps = false;
    return answer;
}

CXErr KVRAnalysisManager::ComputeWellMelting(int well, TAGWELL* record, const char* plate, int points, int frames)
{
    if (!m_pHost)
        return CXErr(kNoHost);
    if (!m_pFileManager)
        return CXErr(kWellNotAnalysed);
    try {
        // The well's previous points, refilled when it melts again.
        std::unique_ptr<IKXMeltingPoints> previous;
        IKXMeltingPoints* old = nullptr;
        if (m_pFileManager->GetMeltingDataAt(old, well) && old) {
            if (m_pFileManager->SetMeltingDataAt(nullptr, well))
                previous.reset(old);
            else
                m_pFileManager->RemoveMeltingDataAt(well);
        }
        CString passive;
        if (m_pMeltPassive)
            passive = *m_pMeltPassive;
        else
            m_pFileManager->GetPassiveReference(passive);

        IKXMCMatrix* mc = nullptr;
        if (!record || !record->IsValid() || record->omitted != 0 || !m_pFileManager->GetMCDataAt(mc, well) || !mc)
            return CXErr(kWellNotAnalysed);
        if (!HasTask(record->task[0]) || frames <= 0 || points <= 0)
            return CXErr(0);

        // Points and frames may come from any caller: the curves read
        // nothing past the multicomponent rows.
        if (frames > mc->GetCycleCount())
            frames = mc->GetCycleCount();
        if (m_nMeltingStart == -1 && well == 1)
            FetchMeltingStart();
        if (m_nMeltingStart >= 0)
            points = std::min(points, PointCount(frames, m_nMeltingStart));
        if (points == 0)
            return CXErr(0);

        int slots = 0;
        for (int s = 0; s < TAGWELL::kSlots; ++s)
            if (record->detectorName[s][0] != 0)
                slots = s + 1;
        // Neighbouring wells mostly carry the same detectors: their row
        // names are made again only when the detectors differ.
        CStringArray& detectors = m_MeltNamesOf;
        bool same = int(detectors.size()) == slots;
        for (int s = 0; s < slots && same; ++s)
            same = KXSameName(detectors[size_t(s)], FieldView(record->detectorName[s]));
        if (!same) {
            detectors.clear();
            m_MeltNames.clear();
            ++m_nMeltNames;
            for (int s = 0; s < slots; ++s) {
                const CString detector = FieldText(record->detectorName[s]);
                detectors.push_back(detector);
                m_MeltNames.push_back(kMeltDerivativeTag + detector);
                m_MeltNames.push_back(kMeltReporterTag + detector);
                m_MeltNames.push_back(kMeltTempTag + detector);
            }
        }
        // Every detector of the well melts over the same readings, whose
        // temperatures the plate's melt keeps.
        const bool table = m_bMeltTemps && well >= 1 && well <= m_MeltTemps.wells &&
                           (size_t(well) + 1) * m_MeltTemps.stride <= m_MeltTemps.byWell.size();
        // Each slot's rows are written below, their zeros included, but for
        // the points the matrix still holds as they were last made. The
        // points the plate's melt last stored bear the row names they were
        // given then.
        auto melting = ReuseResult<CKXMeltingPoints>(std::move(previous));
        const bool stored = table && m_MeltTemps.stamps[size_t(well)] != 0 &&
                            melting->Stamp() == m_MeltTemps.stamps[size_t(well)];
        bool kept = false;
        CDetectorMatrix& matrix = melting->Refit(3L * slots, points + 1L, m_MeltNames, kept,
                                                 stored && m_MeltTemps.names[size_t(well)] == m_nMeltNames);

        const float* passiveCurve = passive.empty() ? nullptr : ReadDyeValues(*mc, passive);
        const auto* mine = KXResultCast<const CKXMCMatrix>(mc);
        const float* temperatures = nullptr;
        if (m_nMeltingStart >= 0) {
            const size_t first = size_t(m_nMeltingStart) + kHalfWindow;
            const size_t count = size_t(points);
            if (table && first + count <= m_MeltTemps.frames) {
                temperatures = m_MeltTemps.byWell.data() + size_t(well) * m_MeltTemps.stride + first;
            } else {
                m_MeltTemperatures.resize(count);
                const KXWellReadings readings(*m_pFileManager, plate, well);
                for (size_t i = 0; i < count; ++i)
                    m_MeltTemperatures[i] = ReadingTemperature(readings, int(first + i));
                temperatures = m_MeltTemperatures.data();
            }
        }
        // Only the values from the melt's first reading on are written and
        // read.
        std::vector<float>& rn = m_MeltRn;
        rn.resize(static_cast<size_t>(frames));
        // The kept curves serve the plate's melt; a well melted on its own
        // is melted afresh.
        MeltCurves& curves = table ? m_MeltTemps.curves : m_MeltAlone;
        const size_t at = table ? size_t(well) : 0;
        // The plate's melt stored the well's last points from the kept
        // curves: while the matrix holds them, only what changed is written.
        uint32_t heldSlots = 0;
        size_t temperaturesKept = 0;
        if (table) {
            curves.Fit(size_t(m_MeltTemps.wells) + 1, size_t(slots), size_t(points) + kWindowSlack);
            if (kept && stored)
                heldSlots = m_MeltTemps.meltedSlots[size_t(well)];
            m_MeltTemps.stamps[size_t(well)] = 0;
            m_MeltTemps.meltedSlots[size_t(well)] = 0;
            if (m_nMeltingStart >= 0 && m_MeltTemps.unchanged > size_t(m_nMeltingStart) + kHalfWindow)
                temperaturesKept = m_MeltTemps.unchanged - (size_t(m_nMeltingStart) + kHalfWindow);
        } else {
            curves.Fit(1, size_t(slots), size_t(points) + kWindowSlack);
            curves.Forget();
        }
        // A well melted on its own asks the host for its detectors itself.
        std::unique_ptr<KXDetectorDyes> ownDyes;
        if (!m_pMeltDyes)
            ownDyes = std::make_unique<KXDetectorDyes>(m_pHost, this);
        KXDetectorDyes& dyes = m_pMeltDyes ? *m_pMeltDyes : *ownDyes;
        bool any = false;
        uint32_t meltedSlots = 0;
        for (int s = 0; s < slots; ++s) {
            const CString detector = FieldText(record->detectorName[s]);
            const float* reporter = nullptr;
            if (!detector.empty()) {
                const KXDetectorDyes::Dyes& found = dyes.Find(detector);
                if (found.answer == 0)
                    reporter = ReadDyeValues(*mc, found.reporter);
            }
            // The readings of a melt from the same dye rows, which their
            // matrix kept since the melt was last normalised, are the melt's
            // still.
            const MeltCurves::Melt melt = curves.At(at, size_t(s));
            const size_t meltStart = size_t(std::max(m_nMeltingStart, 0));
            size_t readingsKept = 0;
            if (mine && melt.source.reporter == reporter && melt.source.passive == passiveCurve) {
                const size_t kept = mine->KeptSince(melt.source.mc);
                readingsKept = std::min(kept > meltStart ? kept - meltStart : 0, melt.read);
            }
            // Until the melt holds the curve normalised now, it stands for no
            // rows.
            const MeltCurves::Source source{reporter, passiveCurve, mine ? mine->Stamp() : 0};
            melt.source = {};
            Normalise(reporter, passiveCurve, int(std::min(meltStart + readingsKept, size_t(frames))), frames,
                      rn.data());
            // A detector that melts writes its first points values of its
            // rows, one that does not none; the rest read 0.
            const bool melted = MeltDetector(well, temperatures, rn, points, s, matrix, melt,
                                             (heldSlots >> s & 1u) != 0, temperaturesKept, readingsKept, source);
            any = any || melted;
            meltedSlots |= uint32_t(melted) << s;
            for (long row = 3L * s + 1; row <= 3L * s + 3; ++row) {
                float* values = matrix.GetPtrTo(row, 1);
                std::fill(values + (melted ? points : 0), values + points + 1, 0.0f);
            }
        }
        if (!any)
            return CXErr(0);
        const uint64_t stamp = melting->Restamp();
        if (table) {
            m_MeltTemps.stamps[size_t(well)] = stamp;
            m_MeltTemps.meltedSlots[size_t(well)] = meltedSlots;
            m_MeltTemps.names[size_t(well)] = m_nMeltNames;
        }
        if (m_pFileManager->SetMeltingDataAt(melting.get(), well))
            melting.release();
    } catch (...) {
        // Nothing half-built is stored.
    }
    return CXErr(0);
}

bool KVRAnalysisManager::MeltDetector(int well, const float* temperatureOf, const std::vector<float>& rn, int points,
                                      int slot, CDetectorMatrix& matrix, MeltCurves::Melt melt, bool matrixHolds,
                                      size_t temperaturesKept, size_t readingsKept,
                                      const MeltCurves::Source& source)
{
    const bool finished = m_nMeltFinished == -1 ? IsRunFinished() : m_nMeltFinished != 0;
    const int frames = static_cast<int>(rn.size());
    const int start = m_nMeltingStart;
    // The caller keeps points within the frames. The melt's first reading
    // is rn's unless the melt kept it.
    readingsKept = std::min(readingsKept, melt.read);
    if (frames == 0 || start < 0 || points <= 0 || points > PointCount(frames, start) ||
        (readingsKept > 0 ? melt.rn[0] : rn[static_cast<size_t>(start)]) == 0.0f)
        return false;

    // The readings of the points' windows, from the first one's first.
    const size_t n = static_cast<size_t>(points);
    const size_t read = n + size_t(kWindowSlack);
    const float* x = rn.data() + start;
    // A point is as it was while every reading of its window is; the first
    // reading that is not, or is new, ends the points kept.
    const size_t compared = std::min(melt.read, read);
    readingsKept = std::min(readingsKept, compared);
    const size_t same = readingsKept + SameValues(x + readingsKept, melt.rn + readingsKept, compared - readingsKept);
    constexpr size_t kSlack = kWindowSlack;
    const size_t from = std::min({melt.points, same > kSlack ? same - kSlack : 0, n});
    // The matrix holds the points last made, as many as were.
    const size_t held = matrixHolds ? melt.points : 0;
    m_MeltWork.resize(read - from);
    std::copy(x + same, x + read, melt.rn + same);
    melt.read = read;
    melt.source = source;
    melt.points = n;
    // Both kernels over the same readings, each point's sums taken from the
    // window's first reading to its last.
    double* window = m_MeltWork.data();
    // The melt holds every reading now, those rn does not among them.
    for (size_t i = from; i < read; ++i)
        window[i - from] = melt.rn[i];
    MeltKernels(window, n - from, melt.derivative + from, melt.smoothed + from);

    float* derivative = matrix.GetPtrTo(3L * slot + 1, 1);
    float* smoothed = matrix.GetPtrTo(3L * slot + 2, 1);
    float* temperatures = matrix.GetPtrTo(3L * slot + 3, 1);
    const size_t kept = std::min(from, held);
    std::copy(melt.derivative + kept, melt.derivative + n, derivative + kept);
    std::copy(melt.smoothed + kept, melt.smoothed + n, smoothed + kept);
    const size_t keptTemperatures = std::min({temperaturesKept, held, n});
    std::copy(temperatureOf + keptTemperatures, temperatureOf + n, temperatures + keptTemperatures);

    // The peak serves "tm.csv" alone, which only a finished run writes.
    if (finished) {
        const int peak = KXMeltingPeakIndex(derivative, points);
        KXDataFileBatch single(kTmFile);
        KXDataFileBatch& tmFile = m_pTmFile ? *m_pTmFile : single;
        if (m_bStartMeltingFile) {
            tmFile.Add(true, "Dissociation Data, Well, Temperature");
            m_bStartMeltingFile = false;
        }
        tmFile.Add(false, " , %d, %f", well, temperatures[peak]);
    }
    return true;
}
