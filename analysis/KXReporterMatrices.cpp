// Normalised reporter curves (Rn) and their baseline-corrected copies (delta
// Rn) per well, built from the multicomponent matrices.
#include "KVRAnalysisManager.h"

#include "AnalysisSettings.h"
#include "Baselib.h"
#include "KVR2FileManager.h"
#include "KXAmplification.h"
#include "KXBaseline.h"
#include "KXDocumentQueries.h"
#include "KXRegistry.h"
#include "KXResultObjects.h"
#include "RequestIds.h"
#include "PlateRecord.h"
#include "ProbeRecord.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace {

enum SmoothMethod : uint32_t {
    kSmoothRnAverage = 2,
    kSmoothDyesAverage = 3,
    kSmoothDyesSavgol = 4,
    kSmoothPassiveSavgol = 5,
    kSmoothRnSavgol = 6,
};

struct Smoothing {
    uint32_t method;
    uint32_t order;
    uint32_t widths[4];

    static Smoothing Read()
    {
        return {KXReadSetting(KXSetting::SmoothMethod),
                KXReadSetting(KXSetting::SmoothOrder),
                {KXReadSetting(KXSetting::SmoothWidth1), KXReadSetting(KXSetting::SmoothWidth2),
                 KXReadSetting(KXSetting::SmoothWidth3), 0}};
    }

    void Savgol(float* curve, int n) const { kxbaseline::SmoothSavgolPasses(curve, n, widths, order); }
    // Whether each Rn value stands on its own frame's dyes alone.
    bool Local() const
    {
        return method != kSmoothRnAverage && method != kSmoothDyesAverage && method != kSmoothDyesSavgol &&
               method != kSmoothPassiveSavgol && method != kSmoothRnSavgol;
    }
    // Whether Dye and Passive write into the rows they are given.
    bool WritesDyes() const { return method == kSmoothDyesSavgol || method == kSmoothDyesAverage; }
    bool WritesPassive() const { return WritesDyes() || method == kSmoothPassiveSavgol; }
    // The multicomponent rows of the passive reference, reporter and
    // quencher dyes.
    void Dye(float* curve, int n) const
    {
        if (method == kSmoothDyesSavgol)
            Savgol(curve, n);
        else if (method == kSmoothDyesAverage)
            kxbaseline::SmoothThreePoint(curve, n);
    }
    void Passive(float* curve, int n) const
    {
        if (method == kSmoothDyesSavgol || method == kSmoothPassiveSavgol)
            Savgol(curve, n);
        else if (method == kSmoothDyesAverage)
            kxbaseline::SmoothThreePoint(curve, n);
    }
    void Rn(float* curve, int n) const
    {
        if (method == kSmoothRnSavgol)
            Savgol(curve, n);
        else if (method == kSmoothRnAverage)
            kxbaseline::SmoothThreePoint(curve, n);
    }
};

// Rn = reporter / passive value by value. A passive value of 0 or 1 leaves
// the reporter's value: as a division by 1, exact. A 0 becomes that 1 by
// adding the comparison rather than by choosing, so that the values go by
// lanes (adding 0 to any other value leaves it as it is). The rows lie in
// different matrices.
void Normalise(const float* __restrict reporter, const float* __restrict passive, float* __restrict rn, int n)
{
    for (int i = 0; i < n; ++i) {
        const float p = passive[i];
        rn[i] = reporter[i] / (p + static_cast<float>(p == 0.0f));
    }
}

} // namespace

void KVRAnalysisManager::DoBuildReporterMatrices(const char* plate, bool baselineCorrected)
{
    // The well's previous matrix, out of the storage.
    const auto Take = [this](const char* name, int well, bool second) {
        std::unique_ptr<IKXClippedMatrix> taken;
        IKXClippedMatrix* old = nullptr;
        if (m_pFileManager->GetReporterAt(name, old, well, second) && old) {
            if (m_pFileManager->SetReporterAt(name, nullptr, well, second))
                taken.reset(old);
            else
                m_pFileManager->RemoveReporterAt(name, well, second);
        }
        return taken;
    };
    // The storage takes the matrix over only when it has the well's slot.
    const auto Store = [this](const char* name, std::unique_ptr<CKXClippedMatrix> matrix, int well, bool second) {
        if (m_pFileManager->SetReporterAt(name, matrix.get(), well, second))
            matrix.release();
    };
    const Smoothing smoothing = Smoothing::Read();
    bool finished = false;
    int meltingStart = 0;
    if (m_pHost) {
        finished = IsRunFinished();
        const int melt = kxcycles::HostMeltingStart(m_pHost, this);
        meltingStart = melt > -1 ? melt : 0;
    }
    if (!m_pFileManager)
        return;
    const int plateSize = GetPlateSize();
    CString passiveName;
    m_pFileManager->GetPassiveReference(passiveName);
    TAGPLATE* wells = GetPlateWells(plate);
    const int frames = GetFrameCount(plate);

    // A detector's dyes and settings are the same in every well: the host
    // is asked once per detector, and the global values are carried to the
    // plate's settings once (nothing here changes them).
    KXDetectorDyes detectorDyes(m_pHost, this);
    struct DetectorSettings {
        CString detector;
        CAnalysisSettings* settings;
    };
    std::vector<DetectorSettings> settingsKnown;
    const auto SettingsOf = [&](const CString& detector) {
        for (const DetectorSettings& known : settingsKnown)
            if (known.detector == detector)
                return known.settings;
        CAnalysisSettings* global = LookupSettings(nullptr, detector);
        CAnalysisSettings* settings = LookupSettings(plate, detector);
        if (global && settings && global != settings)
            CopyAnalysisValues(*global, *settings);
        settingsKnown.push_back({detector, settings});
        return settings;
    };

    // A well's Rn values of the frames its multicomponent values kept since
    // they were divided, from the same rows, stay as they are.
    std::vector<RnSources>& sourcesOf = m_RnSources[plate ? plate : ""];
    sourcesOf.resize(size_t(std::max(plateSize, 0)) + 1);
    static_assert(std::size(RnSources{}.reporters) == TAGWELL::kSlots, "a reporter row a slot");
    // Made once for every well: the detectors' names, those corrected, and
    // the quenchers smoothed so far.
    std::vector<std::string> names;
    std::vector<std::string> deltaNames;
    std::vector<long> corrected;
    std::vector<CString> quenchersDone;
    for (int w = 1; w <= plateSize; ++w) {
        std::unique_ptr<IKXClippedMatrix> rnTaken = Take(plate, w, false);
        std::unique_ptr<IKXClippedMatrix> deltaTaken = Take(plate, w, true);
        if (frames < 1 || !wells || !wells->wells || w > wells->wellCount)
            continue;
        TAGWELL& record = wells->wells[w];
        RnSources& sources = sourcesOf[size_t(w)];
        const RnSources last = sources;
        sources = {};
        IKXMCMatrix* mc = nullptr;
        if (!m_pFileManager->GetMCDataAt(plate, mc, w) || !mc || record.omitted != 0 || !record.IsValid())
            continue;

        names.clear();
        for (int s = 0; s < TAGWELL::kSlots; ++s)
            if (record.detectorName[s][0] != 0 && record.detectorUse[s] == 1)
                names.emplace_back(record.detectorName[s]);
        if (names.empty())
            continue;
        const long k = static_cast<long>(names.size());
        // Multicomponent rows may be shorter than the plate's frames: values
        // past them are not read, and the Rn row keeps 0 there.
        const int dyeValues = std::clamp(mc->GetCycleCount(), 0, frames);

        // Each row is written below, its zeros included, but for the values
        // the matrix still holds as they were last made.
        auto rnResult = ReuseResult<CKXClippedMatrix>(std::move(rnTaken));
        const bool rnHeld = last.rn != 0 && rnResult->Stamp() == last.rn;
        bool rowsKept = false;
        CDetectorMatrix* rn = &rnResult->RefitKeepingRows(k, frames + 1, names, rowsKept);
        const auto* mine = KXResultCast<const CKXMCMatrix>(mc);
        size_t keptValues = smoothing.Local() && rnHeld && rowsKept && mine
                                ? std::min(mine->KeptSince(last.mc), size_t(last.values))
                                : 0;
        // A row the smoothing writes into is asked for as one to write, so
        // that the matrix knows its values changed; the others are only
        // read.
        const auto Row = [mc](const CString& dye, bool written) {
            return written ? mc->GetDyeValues(dye) : const_cast<float*>(ReadDyeValues(*mc, dye));
        };
        float* passive = passiveName.empty() ? nullptr : Row(passiveName, smoothing.WritesPassive());
        if (passive)
            smoothing.Passive(passive, dyeValues);
        if (passive != last.passive)
            keptValues = 0;
        sources.passive = passive;

        quenchersDone.clear();
        corrected.clear();
        // The corrected curves go straight into their rows, one for each
        // detector until the corrections have answered.
        std::unique_ptr<CKXClippedMatrix> deltaResult;
        CDetectorMatrix* delta = nullptr;
        // While a run goes on, a curve corrected by the fallback baseline is
        // its Rn row less the mean of its first values: the corrections of
        // the Rn values kept stay as they are while the matrix holds those
        // last made, row by row, and the mean stays with those values.
        bool deltaHeld = false;
        if (baselineCorrected) {
            deltaResult = ReuseResult<CKXClippedMatrix>(std::move(deltaTaken));
            const bool stamped = last.delta != 0 && deltaResult->Stamp() == last.delta;
            delta = &deltaResult->RefitKeepingRows(k, frames + 1, names, deltaHeld);
            deltaHeld = deltaHeld && stamped;
        }
        bool fallbackRows = true;
        for (long j = 0; j < k; ++j) {
            CString detector = names[size_t(j)];
            const KXDetectorDyes::Dyes& dyes = detectorDyes.Find(detector);
            CAnalysisSettings* settings = SettingsOf(detector);

            // Values past the dyes' and the last column read 0, and so does
            // the row of a detector without a reporter row.
            float* values = rn->GetPtrTo(j + 1, 1);
            float* reporter = dyes.reporter.empty() ? nullptr : Row(dyes.reporter, smoothing.WritesDyes());
            std::fill(values + (reporter ? dyeValues : 0), values + frames + 1, 0.0f);
            // The Rn values before this one are those last written.
            const int from = reporter && reporter == last.reporters[j]
                                 ? int(std::min<size_t>(keptValues, size_t(dyeValues)))
                                 : 0;
            if (reporter) {
                smoothing.Dye(reporter, dyeValues);
                if (passive)
                    Normalise(reporter + from, passive + from, values + from, dyeValues - from);
                else
                    std::copy(reporter + from, reporter + dyeValues, values + from);
                smoothing.Rn(values, frames);
            }
            sources.reporters[j] = reporter;

            if (!dyes.quencher.empty() &&
                std::find(quenchersDone.begin(), quenchersDone.end(), dyes.quencher) == quenchersDone.end())
                if (float* quencher = Row(dyes.quencher, smoothing.WritesDyes())) {
                    quenchersDone.push_back(dyes.quencher);
                    smoothing.Dye(quencher, dyeValues);
                }

            if (!baselineCorrected)
                continue;
            const bool automatic = settings && (settings->m_AutoCt != 0 || settings->m_AutoBaseline != 0);
            // A study on the second method has no automatic caller: its
            // detectors get the manual baseline.
            BaseCaller* caller = automatic && m_pAutoCaller ? m_pAutoCaller.get() : m_pManualCaller.get();
            if (!caller)
                continue;
            const long row = long(corrected.size());
            float* corrections = delta->GetPtrTo(row + 1, 1);
            const auto frameCount = static_cast<short>(std::min(frames, 0x7FFF));
            const auto meltFrom = static_cast<short>(std::min(meltingStart, 0x7FFF));
            bool done = false;
            if (!finished) {
                // The row holds this detector's corrections of the last
                // analysis only where every row before it was corrected too.
                const bool fallback = caller->SkipsToFallback();
                const int keep = fallback && deltaHeld && row == j && from >= kxbaseline::kFallbackValues ? from : 0;
                done = caller->ApplySkippedBaseline(plate, &detector, settings, w, &record, values, corrections,
                                                    frameCount, meltFrom, keep);
                // Values past what a caller is told of stay the curve's.
                std::copy(values + frameCount, values + frames, corrections + frameCount);
                fallbackRows = fallbackRows && fallback;
            } else {
                fallbackRows = false;
                std::copy_n(values, frames, corrections);
                short start = 1, end = 3;
                caller->GetBaselineRange(plate, &detector, settings, w, &record, corrections, frames, meltingStart,
                                         &start, &end);
                done = caller->ApplyBaseline(plate, &detector, settings, w, &record, corrections, frameCount,
                                             meltFrom, start, end, false);
            }
            if (done)
                corrected.push_back(j);
        }

        // The multicomponent values read are those of its stamp now: a row
        // handed out to be written leaves none.
        sources.mc = mine ? mine->Stamp() : 0;
        sources.values = dyeValues;
        sources.rn = rnResult->Restamp();
        Store(plate, std::move(rnResult), w, false);
        if (corrected.empty())
            continue;
        deltaNames.clear();
        for (long j : corrected)
            deltaNames.push_back(names[size_t(j)]);
        // As many columns: the corrected rows keep their places and values.
        bool placed = false;
        delta = &deltaResult->RefitKeepingRows(long(corrected.size()), frames + 1, deltaNames, placed);
        for (size_t r = 0; r < corrected.size(); ++r)
            *delta->GetPtrTo(long(r) + 1, frames + 1) = 0.0f;
        const uint64_t deltaStamp = deltaResult->Restamp();
        sources.delta = fallbackRows && long(corrected.size()) == k ? deltaStamp : 0;
        Store(plate, std::move(deltaResult), w, true);
    }
}
