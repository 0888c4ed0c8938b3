/*
 * Takes a detector's curves through baseline, threshold and Ct for a plate, by a manual or an
 * automatic method. The baseline step corrects each curve and records the window it used and, for
 * the automatic caller, the noise status; the Ct step later reads both, so baselines have to come
 * first and the threshold before the Cts. CallPlateCts is the shared loop over the wells: it sets
 * the detector name and curve length that SearchWellCt relies on, then stores each result through
 * the file manager. Wells count from 1 in the records and matrices but from 0 in the settings and
 * stored Cts.
 */
#include "KXCallers.h"

#include "AnalysisSettings.h"
#include "CMNCurveFit.h"
#include "CXDispatch.h"
#include "KVR2FileManager.h"
#include "KXAmplification.h"
#include "KXAutoBaseline.h"
#include "KXBaseline.h"
#include "KXResultObjects.h"
#include "KXResults.h"
#include "KXThresholdAcceptance.h"
#include "Presenter.h"
#include "RequestIds.h"
#include "PlateRecord.h"
#include "Util.h"

#include <algorithm>

namespace {

constexpr char kCaption[] = "K4Q KVR";

void ShowEngineMessage(const char* text, unsigned icon)
{
    orvex::Presenter().MessageBox(GetMainWindowHandle(), text, kCaption, orvex::mb::OK | icon);
}

// The skipped correction of the callers that take the fallback baseline;
// each names its own failure.
bool SkippedToFallback(CAnalysisSettings* settings, int well, const float* curve, float* corrected, short frames,
                       int from, const char* failure)
{
    // An exception ends here as a message and a false answer, so it does not reach the code that
    // asked for the correction.
    try {
        return kxbaseline::SubtractFallbackBaseline(settings, well, curve, corrected, frames, from);
    } catch (...) {
        ShowEngineMessage(failure, orvex::mb::ICONEXCLAMATION);
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------- BaseCaller

void BaseCaller::SetPlateSize(int) { OnPlateSize(); }

bool BaseCaller::GetBaselineRange(const char*, CString*, CAnalysisSettings*, int, TAGWELL*, float*, int, int, short*,
                                  short*)
{
    return false;
}

bool BaseCaller::ApplyBaseline(const char*, CString*, CAnalysisSettings*, int, TAGWELL*, float*, short, short, short,
                               short, bool)
{
    return false;
}

bool BaseCaller::ApplySkippedBaseline(const char* plate, CString* detector, CAnalysisSettings* settings, int well,
                                      TAGWELL* record, const float* curve, float* corrected, short frames,
                                      short meltingStart, int)
{
    if (!curve || !corrected || frames < 0)
        return false;
    // ApplyBaseline works in place, so the raw curve is copied first; corrected still holds that
    // copy when the base version refuses. The whole row is rewritten here, whatever starting value
    // was asked for.
    std::copy_n(curve, frames, corrected);
    return ApplyBaseline(plate, detector, settings, well, record, corrected, frames, meltingStart, 1, 3, true);
}

bool BaseCaller::ComputeThreshold(const char*, CString*, CXDispatch*, CAnalysisSettings*, KVR2FileManager*)
{
    // There is nothing to compute at this level: the threshold already in the settings stands, and
    // that counts as success.
    return true;
}

bool BaseCaller::ComputeCts(const char* plate, CString* detector, CXDispatch* host, CAnalysisSettings* settings,
                            KVR2FileManager* fileManager)
{
    try {
        // The host writes the cycle count through this pointer. Without a host it stays 0, which
        // does no harm because CallPlateCts then returns at once; the answer is still true.
        int end = 0;
        if (host)
            host->DoCommand(nullptr, SH_CMD_GETCYCLECOUNT, reinterpret_cast<intptr_t>(plate),
                            reinterpret_cast<intptr_t>(&end));
        CallPlateCts(plate, detector, host, settings, fileManager, end, false);
        return true;
    } catch (...) {
        ShowEngineMessage("Exception Caught Computing CTs", orvex::mb::ICONSTOP);
        return false;
    }
}

bool BaseCaller::FitBaseline(const char*, CString*, CAnalysisSettings* settings, int, TAGWELL*, float* curve,
                             short frames, short)
{
    // The window comes from the settings and counts cycles from 1, so it has to lie within 1 to
    // frames before it is turned into a pointer into the curve.
    if (!settings || !curve || settings->m_BaselineStart < 1 || settings->m_BaselineEnd > frames)
        return false;
    CMNCurveFit& line = kxbaseline::EmptyFit(2);
    const int start = settings->m_BaselineStart, end = settings->m_BaselineEnd;
    // A window of 3 to 15 gives 13 points, the first at x = 3 with the value curve[2]. An end
    // before the start adds no points and leaves the outcome to the fit.
    if (end >= start)
        line.AddPoints(start, curve + (start - 1), end - start + 1);
    return kxbaseline::SubtractFit(line, curve, frames);
}

int BaseCaller::ComputeWellCt(const char*, CAnalysisSettings*, int, TAGWELL* record, float* curve, int start,
                              int end, float threshold, float* ct)
{
    // Unlike the automatic caller, this one also looks back before the baseline's end when nothing
    // crosses after it.
    return SearchWellCt(record, curve, start, end, threshold, ct, true);
}

void BaseCaller::OnPlateSize() {}

// Finds where the curve rises through the threshold and writes the fractional cycle to ct.
// m_DetectorName and m_nCurveLength must already belong to this curve, since they select the
// status that is read and limit the values that may be touched.
int BaseCaller::SearchWellCt(TAGWELL* record, const float* y, int start, int end, float threshold, float* ct,
                             bool backward) const
{
    float found = kNoCt;
    // The window may name cycles the curve does not have (settings allow a
    // window of 0 or beyond the run): only values 0 to n - 1 are read.
    const int n = y ? m_nCurveLength : 0;
    const int boundedEnd = std::min(end, n);
    int status = 0;
    if (record)
        record->GetCtStatus(m_DetectorName, status);
    // A curve already marked noisy gets no Ct at all. An earlier kNoCrossing does not stop the
    // search, so a well can be tried again with another threshold.
    if (status == kxbaseline::kNoisy) {
        if (ct)
            *ct = kNoCt;
        return kxbaseline::kNoisy;
    }
    const auto crossing = [&](int i) {
        if (y[i] > threshold && y[i - 1] <= threshold) {
            // Linear interpolation between two neighbouring cycles; value i belongs to cycle i +
            // 1. With y[23] = 0.1, y[24] = 0.3 and a threshold of 0.2 the result is 25 - 0.1 / 0.2
            // = 24.5. The divisor is above 0 because y[i] is over the threshold and y[i - 1] is
            // not.
            found = float((i + 1) - (y[i] - threshold) / (y[i] - y[i - 1]));
            return true;
        }
        return false;
    };
    bool forward = false;
    // A start of 15 first compares y[14] with y[15], that is cycles 15 and 16. The lower limit of
    // 1 keeps y[i - 1] inside the curve.
    for (int i = std::max(start, 1); i < boundedEnd; ++i)
        if ((forward = crossing(i)))
            break;
    int answer = 0;
    if (!forward || found < 0 || found >= boundedEnd) {
        found = kNoCt;
        answer = kxbaseline::kNoCrossing;
    }
    if (!forward && backward)
        for (int i = std::min(start, n - 1); i >= 1; --i)
            if (crossing(i)) {
                answer = 0;
                break;
            }
    if (ct)
        *ct = found;
    return answer;
}

void BaseCaller::CallPlateCts(const char* plate, CString* detector, CXDispatch* host, CAnalysisSettings* settings,
                              KVR2FileManager* fileManager, int end, bool automaticCaller)
{
    if (!host || !fileManager || !detector)
        return;
    TAGPLATE* wells = nullptr;
    host->DoCommand(nullptr, SH_CMD_GETPLATEWELLS, reinterpret_cast<intptr_t>(plate),
                    reinterpret_cast<intptr_t>(&wells));
    if (!wells || !wells->wells)
        return;
    // The plate size and the record count may differ, so the smaller one bounds the loop. Records
    // are read at k + 1, which leaves element 0 unused.
    const int plateSize = std::min(fileManager->GetPlateSize(), int(wells->wellCount));
    const CAnalysisSettings defaults;
    const CAnalysisSettings& values = settings ? *settings : defaults;
    // The search starts at the baseline's end.
    int baselineEnd = values.m_BaselineEnd;
    const float threshold = values.m_Threshold;
    const bool automatic = values.m_AutoCt != 0 || values.m_AutoBaseline != 0;

    for (int k = 0; k < plateSize; ++k) {
        uint16_t wellStart, wellEnd;
        // With automatic settings the end of the well's own recorded window replaces the common
        // one, so the search begins where that well's fitted baseline stopped.
        if (automatic && settings && settings->GetWellBaseline(k, wellStart, wellEnd))
            baselineEnd = wellEnd;
        IKXClippedMatrix* matrix = nullptr;
        fileManager->GetReporterAt(plate, matrix, k + 1, true);
        TAGWELL& record = wells->wells[k + 1];
        // Wells without data, omitted or invalid are passed over, and their stored Ct is not
        // touched.
        if (!matrix || matrix->GetCycleCount() < 1 || record.omitted != 0 || !record.IsValid())
            continue;
        // The Ct search only reads the curve: read so, the matrix still
        // holds what the engine wrote, for its next analysis to keep.
        float* y = const_cast<float*>(ReadClippedValues(*matrix, detector->c_str()));
        if (!y || (automaticCaller && !settings)) {
            // The automatic caller clears the Ct of a well it cannot evaluate; the manual one
            // leaves the stored value standing.
            if (automaticCaller)
                fileManager->SetCtAt(plate, detector->c_str(), kNoCt, k);
            continue;
        }
        // Both members must be set before ComputeWellCt, because SearchWellCt takes them from the
        // object rather than as arguments.
        m_DetectorName = *detector;
        m_nCurveLength = matrix->GetCycleCount();
        float ct = kNoCt;
        const int status = ComputeWellCt(plate, settings, k + 1, &record, y, baselineEnd, end, threshold, &ct);
        // Only the two failures are written to the record; a successful search leaves the status
        // as it was.
        if (status == kxbaseline::kNoisy || status == kxbaseline::kNoCrossing)
            record.SetCtStatus(*detector, status);
        fileManager->SetCtAt(plate, detector->c_str(), ct, k);
    }
    // The automatic caller hands the plate's records, with their new statuses, back to the host
    // once after the loop.
    if (automaticCaller)
        host->DoCommand(nullptr, SH_CMD_SETPLATE, 0, reinterpret_cast<intptr_t>(wells));
}

// ---------------------------------------------------------------- ManualCaller

bool ManualCaller::GetBaselineRange(const char*, CString*, CAnalysisSettings* settings, int, TAGWELL*, float*, int,
                                    int, short* start, short* end)
{
    // Without settings the range is the single cycle 6.
    if (start)
        *start = static_cast<short>(settings ? settings->m_BaselineStart : 6);
    if (end)
        *end = static_cast<short>(settings ? settings->m_BaselineEnd : 6);
    return true;
}

bool ManualCaller::ApplyBaseline(const char* plate, CString* detector, CAnalysisSettings* settings, int well,
                                 TAGWELL* record, float* curve, short frames, short, short start, short end,
                                 bool skip)
{
    try {
        if (skip)
            return kxbaseline::SubtractFallbackBaseline(settings, well, curve, frames);
        // Windows of fewer than three cycles get a plain mean instead of a line: 6 to 7 is
        // averaged, 3 to 15 is fitted. A reversed window also lands here and is refused by
        // SubtractCycleMean.
        if (end - start + 1 < 3)
            return kxbaseline::SubtractCycleMean(curve, frames, start, end);
        // start and end only decide which way is taken; FitBaseline reads its window from the
        // settings again, so the two should agree.
        if (start >= 1 && end <= frames)
            return FitBaseline(plate, detector, settings, well, record, curve, frames, 0);
        return false;
    } catch (...) {
        ShowEngineMessage("Failed to Apply Baseline Correction", orvex::mb::ICONEXCLAMATION);
        return false;
    }
}

bool ManualCaller::ApplySkippedBaseline(const char*, CString*, CAnalysisSettings* settings, int well, TAGWELL*,
                                        const float* curve, float* corrected, short frames, short, int from)
{
    // The correction goes straight from curve to corrected, so the copy made by the base version
    // is not needed and values before from stay as they are.
    return SkippedToFallback(settings, well, curve, corrected, frames, from, "Failed to Apply Baseline Correction");
}

// ---------------------------------------------------------------- AutoCallerM900

void AutoCallerM900::SetPlateSize(int plateSize)
{
    BaseCaller::SetPlateSize(plateSize);
    const size_t n = static_cast<size_t>(std::max(plateSize, 0));
    // One candidate pair per well, all unset. ComputeThreshold sizes and clears both arrays again
    // for each detector.
    m_A.assign(n, kNoValue);
    m_B.assign(n, kNoValue);
}

bool AutoCallerM900::GetBaselineRange(const char*, CString*, CAnalysisSettings*, int, TAGWELL*, float*, int, int,
                                      short*, short*)
{
    // The answer is true but start and end are not written: the window is chosen later, curve by
    // curve, in FitAutoBaseline.
    return true;
}

bool AutoCallerM900::ApplyBaseline(const char* plate, CString* detector, CAnalysisSettings* settings, int well,
                                   TAGWELL* record, float* curve, short frames, short meltingStart, short start,
                                   short end, bool skip)
{
    try {
        // The tests run in order, so the noise test is made only for a detector that is ready, and
        // over the amplification cycles alone. It also writes its status into the record, where
        // SearchWellCt later finds it and gives a noisy well no Ct.
        if (!skip && curve && detector && record && record->IsCTReady(*detector) &&
            kxbaseline::NoiseStatus(curve, kxcycles::AmplificationCycles(frames, meltingStart), record,
                                    detector->c_str()) == 0) {
            const bool corrected = frames < 3
                                       ? kxbaseline::SubtractCycleMean(curve, frames, start, end)
                                       : FitBaseline(plate, detector, settings, well, record, curve, frames,
                                                     meltingStart);
            if (corrected)
                return true;
        }
        // Everything not corrected above ends here: skipped, not ready, noisy, or refused by the
        // fit. Such wells still get a baseline and a recorded window.
        return kxbaseline::SubtractFallbackBaseline(settings, well, curve, frames);
    } catch (...) {
        ShowEngineMessage("Unexpected failure while Applying Baseline Correction", orvex::mb::ICONEXCLAMATION);
        return false;
    }
}

bool AutoCallerM900::ApplySkippedBaseline(const char*, CString*, CAnalysisSettings* settings, int well, TAGWELL*,
                                          const float* curve, float* corrected, short frames, short, int from)
{
    return SkippedToFallback(settings, well, curve, corrected, frames, from,
                             "Unexpected failure while Applying Baseline Correction");
}

bool AutoCallerM900::ComputeThreshold(const char* plate, CString* detector, CXDispatch* host,
                                      CAnalysisSettings* settings, KVR2FileManager* fileManager)
{
    // Without both the file manager and the host the size is 0, so no well is considered and the
    // manual threshold is reported below.
    const int plateSize = fileManager && host ? std::max(fileManager->GetPlateSize(), 0) : 0;
    TAGPLATE* wells = nullptr;
    if (host)
        host->DoCommand(nullptr, SH_CMD_GETPLATEWELLS, reinterpret_cast<intptr_t>(plate),
                        reinterpret_cast<intptr_t>(&wells));
    // Cleared for each call, so that candidates of the previous detector cannot take part.
    m_A.assign(size_t(plateSize), kNoValue);
    m_B.assign(size_t(plateSize), kNoValue);
    const CString name = detector ? *detector : CString();
    const int meltingStart = kxcycles::HostMeltingStart(host, nullptr);

    int qualifying = 0;
    if (wells && wells->wells && fileManager && detector)
        for (int w = 1; w <= std::min(plateSize, int(wells->wellCount)); ++w)
            if (kxauto::WellThresholdCandidates(*fileManager, plate, w, wells->wells[w], name, settings,
                                                meltingStart, m_A[size_t(w - 1)], m_B[size_t(w - 1)]))
                ++qualifying;

    bool found = false;
    float threshold = 0.0f;
    try {
        // The number of qualifying wells limits the steps, so the search ends even if no step
        // accepts a threshold. With none qualifying, no step is made and found stays false.
        for (int step = 0; step < qualifying && !found; ++step)
            found = kxthreshold::AcceptanceStep(m_A, m_B, threshold);
    } catch (...) {
        ShowEngineMessage("Unexpected failure in 2nd pass of ComputeThreshold", orvex::mb::ICONEXCLAMATION);
        found = false;
    }
    // The settings change only when a threshold was both found and usable. Otherwise the value
    // already there stays in force and is the one named in the message.
    if (found && kxthreshold::IsUsableThreshold(threshold) && settings) {
        settings->m_Threshold = threshold;
    } else {
        const float manual = settings ? settings->m_Threshold : CAnalysisSettings().m_Threshold;
        ShowEngineMessage(
            kxauto::ThresholdFallbackText("Unable to automatically compute valid threshold for ", name, manual).c_str(),
            orvex::mb::ICONINFORMATION);
    }
    // True on both paths, since a failed search still leaves the manual threshold to work with.
    return true;
}

bool AutoCallerM900::ComputeCts(const char* plate, CString* detector, CXDispatch* host, CAnalysisSettings* settings,
                                KVR2FileManager* fileManager)
{
    int end = 0, firstMelting = -1;
    // The end of the search comes from the plate's melting parameters instead of the host's cycle
    // count; firstMelting is only there to receive the second result.
    if (fileManager)
        fileManager->FindPCRMeltingParams(plate, end, firstMelting);
    CallPlateCts(plate, detector, host, settings, fileManager, end, true);
    // False is the answer even after Cts were stored, so it says nothing about the outcome; the
    // results are in the file manager and the records.
    return false;
}

bool AutoCallerM900::FitBaseline(const char*, CString* detector, CAnalysisSettings* settings, int well,
                                 TAGWELL* record, float* curve, short frames, short searchCycles)
{
    // Without a detector the curve counts as not ready, and FitAutoBaseline is told so instead of
    // the call being refused. The registry values are read anew for each curve.
    const bool ready = detector && kxauto::IsDetectorReady(settings, record, *detector);
    return kxauto::FitAutoBaseline(kxauto::AutoBaselineValues::Read(), settings, well, curve, frames, searchCycles,
                                   ready);
}

int AutoCallerM900::ComputeWellCt(const char*, CAnalysisSettings*, int, TAGWELL* record, float* curve, int start,
                                  int end, float threshold, float* ct)
{
    // No backward search: a crossing before the end of the baseline does not count, and the well
    // is reported as kNoCrossing.
    return SearchWellCt(record, curve, start, end, threshold, ct, false);
}

// ---------------------------------------------------------------- AutoCallerBrannock

bool AutoCallerBrannock::GetBaselineRange(const char*, CString*, CAnalysisSettings* settings, int well, TAGWELL*,
                                          float*, int, int, short* start, short* end)
{
    // Here start and end are inputs: the window given is recorded as the well's own, where
    // CallPlateCts can pick it up. The false answer does not mean that recording failed.
    if (settings && start && end)
        settings->SetWellBaseline(well - 1, static_cast<uint16_t>(*start), static_cast<uint16_t>(*end));
    return false;
}

bool AutoCallerBrannock::ApplyBaseline(const char*, CString*, CAnalysisSettings*, int, TAGWELL*, float*, short,
                                       short, short, short, bool)
{
    // The curve is left unchanged and the request refused, with no fallback baseline as in the
    // other automatic caller.
    return false;
}

bool AutoCallerBrannock::FitBaseline(const char*, CString*, CAnalysisSettings*, int, TAGWELL*, float*, short, short)
{
    return false;
}
