// Normalised reporter curves (Rn) and their baseline-corrected copies (delta
// Rn) per well, built from the multicomponent matrices.
#include "KVRAnalysisManager.h"

#include "AnalysisSettings.h"
#include "Baselib.h"
#include "KVR2FileManager.h"
#include "KXAmplification.h"
#include "KXBaseline.h"
#include "KXRegistry.h"
#include "KXResultObjects.h"
#include "RequestIds.h"
#include "PlateRecord.h"
#include "ProbeRecord.h"

#include <algorithm>
#include <memory>
#include <set>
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

} // namespace

void KVRAnalysisManager::DoBuildReporterMatrices(const char* plate, bool baselineCorrected)
{
    // The storage takes the matrix over only when it has the well's slot.
    const auto Store = [this](const char* name, std::unique_ptr<CDetectorMatrix> matrix, int well, bool second) {
        auto clipped = std::make_unique<CKXClippedMatrix>(matrix.release());
        if (m_pFileManager->SetReporterAt(name, clipped.get(), well, second))
            clipped.release();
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

    for (int w = 1; w <= plateSize; ++w) {
        m_pFileManager->RemoveReporterAt(plate, w, true);
        m_pFileManager->RemoveReporterAt(plate, w, false);
        if (frames < 1 || !wells || !wells->wells || w > wells->wellCount)
            continue;
        TAGWELL& record = wells->wells[w];
        IKXMCMatrix* mc = nullptr;
        if (!m_pFileManager->GetMCDataAt(plate, mc, w) || !mc || record.omitted != 0 || !record.IsValid())
            continue;

        std::vector<std::string> names;
        for (int s = 0; s < TAGWELL::kSlots; ++s)
            if (record.detectorName[s][0] != 0 && record.detectorUse[s] == 1)
                names.emplace_back(record.detectorName[s]);
        if (names.empty())
            continue;
        const long k = static_cast<long>(names.size());
        // Multicomponent rows may be shorter than the plate's frames: values
        // past them are not read, and the Rn row keeps 0 there.
        const int dyeValues = std::clamp(mc->GetCycleCount(), 0, frames);

        auto rn = std::make_unique<CDetectorMatrix>(k, frames + 1, names);
        float* passive = passiveName.empty() ? nullptr : mc->GetDyeValues(passiveName);
        if (passive)
            smoothing.Passive(passive, dyeValues);

        std::set<CString> quenchersDone;
        // Delta Rn of the detectors whose correction answered true.
        std::vector<std::pair<std::string, std::vector<float>>> corrected;
        for (long j = 0; j < k; ++j) {
            CString detector = names[size_t(j)];
            TAGPROBE probe; // a fresh one: the host leaves it untouched for a name it does not know
            if (m_pHost)
                m_pHost->DoCommand(this, SH_CMD_GETDETECTORBYNAME, reinterpret_cast<intptr_t>(detector.c_str()),
                                   reinterpret_cast<intptr_t>(&probe));
            CAnalysisSettings* global = LookupSettings(nullptr, detector);
            CAnalysisSettings* settings = LookupSettings(plate, detector);
            if (global && settings && global != settings)
                CopyAnalysisValues(*global, *settings);

            std::vector<float> values(static_cast<size_t>(frames), 0.0f);
            if (float* reporter = probe.reporter.empty() ? nullptr : mc->GetDyeValues(probe.reporter)) {
                smoothing.Dye(reporter, dyeValues);
                for (int i = 0; i < dyeValues; ++i) {
                    const float p = passive ? passive[i] : 0.0f;
                    values[size_t(i)] = (passive && p != 0.0f && p != 1.0f) ? reporter[i] / p : reporter[i];
                }
                smoothing.Rn(values.data(), frames);
            }
            for (int i = 0; i < frames; ++i)
                rn->m_pRows[j + 1][i + 1] = values[size_t(i)];

            if (!probe.quencher.empty() && !quenchersDone.count(probe.quencher))
                if (float* quencher = mc->GetDyeValues(probe.quencher)) {
                    quenchersDone.insert(probe.quencher);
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
            short start = 1, end = 3;
            if (finished)
                caller->GetBaselineRange(plate, &detector, settings, w, &record, values.data(), frames, meltingStart,
                                         &start, &end);
            if (caller->ApplyBaseline(plate, &detector, settings, w, &record, values.data(),
                                      static_cast<short>(std::min(frames, 0x7FFF)),
                                      static_cast<short>(std::min(meltingStart, 0x7FFF)), start, end, !finished))
                corrected.emplace_back(names[size_t(j)], std::move(values));
        }

        Store(plate, std::move(rn), w, false);
        if (corrected.empty())
            continue;
        std::vector<std::string> deltaNames;
        for (const auto& c : corrected)
            deltaNames.push_back(c.first);
        auto delta = std::make_unique<CDetectorMatrix>(long(corrected.size()), frames + 1, deltaNames);
        for (size_t r = 0; r < corrected.size(); ++r)
            for (int i = 0; i < frames; ++i)
                delta->m_pRows[r + 1][i + 1] = corrected[r].second[size_t(i)];
        Store(plate, std::move(delta), w, true);
    }
}
