/*
 * Turns end-point fluorescence readings into a positive, negative or undetermined call per
 * detector slot. Analyze reads the confidence and read flags from the host, wipes old calls, works
 * out the read positions and the plate mode, then runs two passes. The first pass measures the
 * wells and collects the NTC values in populations filed under text keys; the second rebuilds the
 * same keys to compare each unknown with its population's threshold and writes the calls back to
 * the host. The passes share the mode, the IPC detector name, the per-well results and the key
 * format, so a key changed in one pass must change in the other.
 */
#include "PMAnalysis.h"

#include "APFramework.h"
#include "KVR2FileManager.h"
#include "KXResults.h"
#include "ProbeRecord.h"
#include "RequestIds.h"
#include "WellRecord.h"

#include <cmath>
#include <string_view>

namespace {

// Serves both as the task text a slot is compared with and as a piece of the population keys, so
// changing it affects which wells match and which keys are built.
constexpr const char* kNTC = "NTC";
constexpr const char* kIPCPlus = "IPC+";

bool IsIPCTask(const CString& task) { return task == kTaskIPC || task == kTaskIPCPlus; }

// The two slots of a well as the passes see them.
struct Slots {
    CString detector[2];
    CString task[2];
    // The detector name alone decides whether a slot is in use; a task without a detector does not
    // count.
    bool Has(int s) const { return !detector[s].empty(); }
};

Slots ReadSlots(const TAGWELL& well)
{
    Slots s;
    for (int i = 0; i < 2; ++i) {
        s.detector[i] = well.detectorName[i];
        s.task[i] = well.task[i];
    }
    return s;
}

// Key for the values of d in wells where e is present and both are NTC. The order matters: for
// detectors A and B, "ANTCBNTC" holds the values of A and "BNTCANTC" those of B.
CString PairKey(const CString& d, const CString& e) { return d + kNTC + e + kNTC; }

struct ConfidenceText {
    const char* text;
    float value;
};

// The text has to match the host's setting exactly, and the number has to be one GetStudentTValue
// knows by exact float comparison. For any other number that function gives 0, and the threshold
// would drop to the bare mean.
constexpr ConfidenceText kConfidences[] = {
    {"95.00", 95.0f}, {"97.00", 97.0f}, {"99.00", 99.0f}, {"99.50", 99.5f}, {"99.70", 99.7f}, {"99.90", 99.9f},
};

} // namespace

const char* PMCallText(int32_t call)
{
    switch (call) {
        case kPMPositive:
            return "(+)";
        case kPMNegative:
            return "(-)";
        case kPMUndetermined:
            return "(?)";
        default:
            return nullptr;
    }
}

// ---- populations ------------------------------------------------------------

void CPopulation::Add(double x)
{
    ++m_nCount;
    m_dSum += x;
    m_dSumOfSquares += x * x;
}

// An empty population has mean 0, which avoids a division by zero.
double CPopulation::GetMean() const { return m_nCount <= 0 ? 0 : m_dSum / m_nCount; }

double CPopulation::GetStdDev() const
{
    if (m_nCount <= 1)
        return 0;
    // Sum squared over count, so the spread comes from running sums without keeping the members.
    // For 1, 2 and 3 the sum is 6 and the squares add up to 14; c is 36 / 3 = 12, and the
    // deviation is sqrt((14 - 12) / 2) = 1.
    const double c = m_dSum * m_dSum / m_nCount;
    // For nearly equal members rounding can bring the difference to zero or just below it; the
    // test keeps a negative number out of the square root.
    if (m_dSumOfSquares > c)
        return std::sqrt((m_dSumOfSquares - c) / (m_nCount - 1));
    return 0;
}

double CThresholdPopulation::GetThreshold(float confidence) const
{
    // With a single member the deviation is 0, so the threshold is that member's own value.
    return GetMean() + GetStdDev() * GetStudentTValue(GetCount() - 1, confidence);
}

// ---- the well result --------------------------------------------------------

int CPMWellResult::SlotOf(const CString& name) const
{
    for (int s = 0; s < kSlots; ++s)
        if (detector[s] == name)
            return s;
    return -1;
}

// A name found in neither slot is ignored without notice, as in the other setters.
void CPMWellResult::SetValue(const CString& name, double v)
{
    if (int s = SlotOf(name); s >= 0)
        value[s] = v;
}

// On false v is left as it was, so a caller that ignores the result must set v beforehand, as
// SecondPass does with its zeros.
bool CPMWellResult::GetValue(const CString& name, double& v) const
{
    const int s = SlotOf(name);
    if (s < 0)
        return false;
    v = value[s];
    return true;
}

void CPMWellResult::SetThreshold(const CString& name, double v)
{
    if (int s = SlotOf(name); s >= 0)
        threshold[s] = v;
}

bool CPMWellResult::GetThreshold(const CString& name, double& v) const
{
    const int s = SlotOf(name);
    if (s < 0)
        return false;
    v = threshold[s];
    return true;
}

void CPMWellResult::SetControlThreshold(const CString& name, double v)
{
    if (int s = SlotOf(name); s >= 0)
        controlThreshold[s] = v;
}

bool CPMWellResult::GetControlThreshold(const CString& name, double& v) const
{
    const int s = SlotOf(name);
    if (s < 0)
        return false;
    v = controlThreshold[s];
    return true;
}

bool CPMWellResult::IsMeasured(const CString& name) const
{
    const int s = SlotOf(name);
    return s >= 0 && measured[s];
}

// Leaves detectors, values and measured flags alone, because SecondPass calls this on results that
// FirstPass has just filled.
void CPMWellResult::ClearThresholds()
{
    for (int s = 0; s < kSlots; ++s)
        threshold[s] = controlThreshold[s] = 0;
}

// ---- the analysis -----------------------------------------------------------

CPMAnalysis::CPMAnalysis(CXDispatch* sender, CXDispatch* host) : CAssayAnalysis(sender, host), m_pSender(sender) {}

CPMAnalysis::~CPMAnalysis() = default;

CString CPMAnalysis::ReplicateKey(const CString& sample, const CString& detector, const CString& task)
{
    return sample + detector + task;
}

// Requests that fetch something pass the address of a local in param or data as an integer.
// Without a host or sender nothing is sent, and that local keeps what the caller put in it.
CXErr CPMAnalysis::Send(int32_t request, intptr_t param, intptr_t data) const
{
    if (!m_pHost || !m_pSender)
        return CXErr(-1);
    return m_pHost->DoCommand(m_pSender, request, param, data);
}

bool CPMAnalysis::GetWellResult(int well, CPMWellResult& out) const
{
    const int size = m_pFileManager ? m_pFileManager->GetPlateSize() : 0;
    // Wells count from 1. Both limits are needed because m_Results keeps the size of the first
    // analysis that filled it, while the plate size is asked for anew.
    if (m_Results.empty() || well < 1 || well > size || static_cast<size_t>(well) > m_Results.size())
        return false;
    out = m_Results[static_cast<size_t>(well - 1)];
    return true;
}

bool CPMAnalysis::GetReplicateStats(const CString& key, double& mean, double& sd) const
{
    // Cleared before the lookup, so both outputs are 0 whenever the result is false.
    mean = sd = 0;
    if (key.empty())
        return false;
    auto it = m_Replicates.find(key);
    if (it == m_Replicates.end())
        return false;
    mean = it->second.GetMean();
    sd = it->second.GetStdDev();
    return true;
}

// An empty key gives no call, and a key without a population gives undetermined. The comparison is
// strict, so a value exactly on the threshold is negative.
int CPMAnalysis::CallValue(const CString& key, double value, float confidence) const
{
    if (key.empty())
        return kPMNoCall;
    auto it = m_Thresholds.find(key);
    if (it == m_Thresholds.end())
        return kPMUndetermined;
    return value > it->second.GetThreshold(confidence) ? kPMPositive : kPMNegative;
}

// The 0 for a missing population looks the same as a real threshold of 0, which is why CallValue
// does its own lookup to tell them apart.
double CPMAnalysis::GetPopulationThreshold(const CString& key, float confidence) const
{
    if (key.empty())
        return 0;
    auto it = m_Thresholds.find(key);
    return it == m_Thresholds.end() ? 0 : it->second.GetThreshold(confidence);
}

void CPMAnalysis::AddToThresholdPopulation(const CString& key, double value)
{
    // The first value for a key creates its population, so a key present in the map has at least
    // one member. CallValue relies on this when it takes an absent key to mean undetermined.
    if (!key.empty())
        m_Thresholds[key].Add(value);
}

// Scans the plate up to three times: for a well with two detectors, then for IPC tasks, then for
// the IPC detector used as an unknown. The mode, the error code and ipcDetector are set afresh on
// each call, and no message is shown here.
int CPMAnalysis::ComputePlateMode(int wellCount, CString& ipcDetector)
{
    m_nPlateSetupError = 0;
    m_nPlateMode = kModeSingle;
    ipcDetector.clear();
    if (!m_pHost || !m_pSender)
        return m_nPlateMode;

    std::vector<Slots> wells;
    // A negative count would become a huge size in the cast, so it reserves nothing.
    wells.reserve(static_cast<size_t>(wellCount > 0 ? wellCount : 0));
    for (int w = 1; w <= wellCount; ++w) {
        TAGWELL record;
        Send(SH_CMD_GETWELL, w, reinterpret_cast<intptr_t>(&record));
        wells.push_back(ReadSlots(record));
    }

    // One well with both slots filled is enough to make the whole plate dual.
    for (const Slots& s : wells)
        if (s.Has(0) && s.Has(1)) {
            m_nPlateMode = kModeDual;
            break;
        }

    // IPC tasks are looked for on dual plates only; a plate with one detector per well stays
    // single and leaves ipcDetector empty.
    if (m_nPlateMode == kModeDual) {
        // Every well is looked at: one IPC detector per plate and one IPC
        // slot per well, or no calls at all.
        for (const Slots& s : wells) {
            const bool ipc0 = IsIPCTask(s.task[0]);
            const bool ipc1 = IsIPCTask(s.task[1]);
            if (!ipc0 && !ipc1)
                continue;
            if (ipc0 && ipc1) {
                m_nPlateSetupError = -1;
                m_nPlateMode = kModeInvalid;
                break;
            }
            const CString& name = ipc0 ? s.detector[0] : s.detector[1];
            // The first IPC well names the plate's control and later ones must agree. If one well
            // has C as IPC and a later one has D, the plate becomes invalid with error -2.
            if (ipcDetector.empty()) {
                ipcDetector = name;
                m_nPlateMode = kModeIPC;
            } else if (name != ipcDetector) {
                m_nPlateSetupError = -2;
                m_nPlateMode = kModeInvalid;
                break;
            }
        }
    }

    // Needs a scan of its own, since the IPC detector may be named by a well that comes after the
    // one where it is the unknown.
    if (m_nPlateMode != kModeInvalid && !ipcDetector.empty())
        for (const Slots& s : wells) {
            bool unknownIPC = false;
            for (int i = 0; i < 2; ++i)
                unknownIPC = unknownIPC || (s.detector[i] == ipcDetector && s.task[i] == kTaskUnknown);
            if (unknownIPC) {
                m_nPlateMode = kModeInvalid;
                m_nPlateSetupError = -3;
                break;
            }
        }
    return m_nPlateMode;
}

CString CPMAnalysis::PlateSetupErrorText() const
{
    static const char kNoCalls[] = "\nCalls will not be made until the plate setup is corrected.";
    switch (m_nPlateSetupError) {
        case -1:
            return CString("Multiple detectors with IPC or IPC+ task in well(s)\n") + kNoCalls +
                   "Please limit one IPC detector per well and try again";
        case -2:
            return CString("Multiple IPC detectors in plate") + kNoCalls +
                   "\nPlease correct plate setup (max of one IPC detector per plate) and try again";
        case -3:
            // Takes the name from the member, so ComputePlateMode must have been given
            // m_strIPCDetector as its output, as both CheckPlateSetup and Analyze do.
            return "IPC Detector '" + m_strIPCDetector + "'\n" + "Cannot have Task = " + kTaskUnknown + kNoCalls +
                   "\n\nPlease change IPC task and try again";
        default:
            return {};
    }
}

BOOL CPMAnalysis::CheckPlateSetup(BOOL recompute)
{
    // The message appears only in a call that computes the mode. An invalid mode already found by
    // Analyze just returns false here unless recompute is set.
    if (m_nPlateMode == kModeUnknown || recompute) {
        const int size = m_pFileManager ? m_pFileManager->GetPlateSize() : 0;
        ComputePlateMode(size, m_strIPCDetector);
        if (m_nPlateMode < kModeSingle || m_nPlateMode > kModeIPC) {
            const CString text = PlateSetupErrorText();
            if (!text.empty())
                orvex::Presenter().MessageBox(m_hOwner, text, orvex::ap::kCaption,
                                              orvex::mb::OK | orvex::mb::ICONEXCLAMATION);
        }
    }
    return m_nPlateMode >= kModeSingle && m_nPlateMode <= kModeIPC;
}

// Divides the reporter by the passive reference in each read and subtracts the pre-read ratio when
// there is one. Reporter 6000 over passive 2000 after, and 3000 over 2000 before, give 3.0 - 1.5 =
// 1.5.
bool CPMAnalysis::MeasureWellValue(int well, const CString& reporter, const CString& passive, double& value)
{
    value = 0;
    IKXMCMatrix* matrix = nullptr;
    // The upper limit keeps the cast to a 16-bit well number from wrapping round to another well.
    // A post index of -1 means there is no post-read to measure.
    if (!m_pFileManager || well < 1 || well > 0xFFFF || m_nPostReadIndex < 0)
        return false;
    if (!m_pFileManager->GetMCDataAt(matrix, static_cast<uint16_t>(well)) || !matrix)
        return false;
    const int readings = matrix->GetCycleCount();
    const int post = m_nPostReadIndex;
    const int pre = m_nPreReadIndex;
    // A reading the matrix does not hold gives no value (rather than one
    // read past the row).
    if (post >= readings || pre >= readings)
        return false;
    const float* passiveRow = passive.empty() ? nullptr : matrix->GetDyeValues(passive);
    const float* reporterRow = reporter.empty() ? nullptr : matrix->GetDyeValues(reporter);
    if (!reporterRow)
        return false;
    // Without a passive row the divisor is 1, so the raw reporter reading is used; a passive
    // reading of 0 is treated the same way below.
    double passivePost = passiveRow ? passiveRow[post] : 1.0;
    double passivePre = passiveRow && pre != -1 ? passiveRow[pre] : 1.0;
    if (passivePost == 0)
        passivePost = 1;
    if (passivePre == 0)
        passivePre = 1;
    const double reporterPost = reporterRow[post];
    const double reporterPre = pre != -1 ? reporterRow[pre] : 0.0;
    value = reporterPost / passivePost;
    // The second test keeps a reading from being subtracted from itself, which would turn the
    // value into 0.
    if (pre != -1 && pre != post)
        value -= reporterPre / passivePre;
    // One NaN or infinity added to a population would spoil its running sums for good, so such a
    // value counts as not measured.
    if (!std::isfinite(value)) {
        value = 0;
        return false;
    }
    return true;
}

// The success flag is dropped, so a failed measurement and a true value of 0 look alike; use
// MeasureWellValue where the difference matters.
double CPMAnalysis::GetWellValue(int well, const CString& reporter, const CString& passive)
{
    double value = 0;
    MeasureWellValue(well, reporter, passive, value);
    return value;
}

CXErr CPMAnalysis::Analyze(int32_t postReadOnly)
{
    // Populations only ever grow by Add, so without this a second analysis would count the wells
    // twice.
    m_Replicates.clear();
    m_Thresholds.clear();

    CString confidenceText;
    int hostPostReadOnly = 0;
    Send(SH_CMD_GETCONFIDENCE, 0, reinterpret_cast<intptr_t>(&confidenceText));
    Send(SH_CMD_ISPOSTREADONLY, 0, reinterpret_cast<intptr_t>(&hostPostReadOnly));
    // Either side can ask for the post-read only: the argument or the host's own setting.
    if (hostPostReadOnly)
        postReadOnly = 1;
    // Stays in force when the text matches no entry; "99" is not "99.00" and so gives 95.
    m_fConfidence = 95.0f;
    for (const ConfidenceText& c : kConfidences)
        if (confidenceText == c.text)
            m_fConfidence = c.value;
    if (m_pFileManager)
        m_pFileManager->UpdateConfidencePercent(m_fConfidence);

    // Old calls are wiped before anything can stop the analysis, so a plate without a post-read or
    // with an invalid setup does not keep them.
    const int plateSize = m_pFileManager ? m_pFileManager->GetPlateSize() : 0;
    for (int w = 1; w <= plateSize; ++w) {
        TAGWELL record;
        // A well that could not be fetched is not written back, as that would replace it with a
        // blank record.
        if (Send(SH_CMD_GETWELL, w, reinterpret_cast<intptr_t>(&record)).GetID() != 0)
            continue;
        record.markerCall[0] = record.markerCall[1] = kPMNoCall;
        Send(SH_CMD_SETWELL, w, reinterpret_cast<intptr_t>(&record));
    }

    if (m_Results.empty() && plateSize > 0)
        m_Results.assign(static_cast<size_t>(plateSize), CPMWellResult{});

    // Positions of the reads in the data, -1 for none. Both flags give pre 0 and post 1, post
    // alone gives post 0, and pre alone leaves post at -1.
    m_nPreReadIndex = m_nPostReadIndex = -1;
    int pre = 0, post = 0;
    if (m_pFileManager)
        m_pFileManager->GetPrePostFlags(pre, post);
    if (pre) {
        m_nPreReadIndex = 0;
        if (post)
            m_nPostReadIndex = 1;
    } else if (post) {
        m_nPostReadIndex = 0;
    }
    // Only the pre-read is dropped; the post index stays 1, because the reading is still the
    // second one in the data.
    if (m_nPreReadIndex == 0 && postReadOnly)
        m_nPreReadIndex = -1;

    CString passive;
    if (m_pFileManager)
        m_pFileManager->GetPassiveReference(passive);
    // Must run before the passes, which choose their keys by the mode and the IPC detector it
    // sets.
    ComputePlateMode(plateSize, m_strIPCDetector);

    // Nothing can be called without a post-read. This counts as success, but m_bAnalyzed is left
    // as it was.
    if (m_nPostReadIndex == -1)
        return CXErr(0);
    // Runs for an invalid plate too, so its wells still get values and replicate statistics; in
    // that mode no threshold population is filled and the second pass is skipped.
    FirstPass(plateSize, passive, m_strIPCDetector);
    if (m_nPlateMode != kModeInvalid)
        SecondPass(plateSize, m_strIPCDetector);
    m_bAnalyzed = 1;
    return CXErr(0);
}

void CPMAnalysis::FirstPass(int plateSize, const CString& passive, const CString& ipc)
{
    const int wells = std::min(plateSize, static_cast<int>(m_Results.size()));
    for (int w = 1; w <= wells; ++w) {
        CPMWellResult& result = m_Results[static_cast<size_t>(w - 1)];
        // Reset before the omitted test, so an omitted well does not keep the result of an earlier
        // run.
        result = CPMWellResult{};
        TAGWELL record;
        Send(SH_CMD_GETWELL, w, reinterpret_cast<intptr_t>(&record));
        if (record.omitted)
            continue;
        const Slots s = ReadSlots(record);
        const CString sample = record.sampleName;
        double v[2] = {0, 0};
        bool measured[2] = {false, false};
        for (int i = 0; i < 2; ++i) {
            if (!s.Has(i))
                continue;
            TAGPROBE probe;
            Send(SH_CMD_GETDETECTORBYNAME, reinterpret_cast<intptr_t>(s.detector[i].c_str()),
                 reinterpret_cast<intptr_t>(&probe));
            measured[i] = MeasureWellValue(w, probe.reporter, passive, v[i]);
            // The name is stored even when the measurement failed, so that lookups find the slot
            // and IsMeasured can report false for it.
            result.detector[i] = s.detector[i];
            result.value[i] = v[i];
            result.measured[i] = measured[i];
            // Replicates take in wells of whatever task as long as the sample is named; the
            // threshold populations below take NTC values only.
            if (!sample.empty() && measured[i])
                m_Replicates[ReplicateKey(sample, s.detector[i], s.task[i])].Add(v[i]);
        }

        // A failed measurement left 0 in v, which would pull the population's mean down, so it is
        // kept out.
        const auto add = [&](const CString& key, int i) {
            if (measured[i])
                AddToThresholdPopulation(key, v[i]);
        };
        const bool both = s.Has(0) && s.Has(1);
        const bool only0 = s.Has(0) && !s.Has(1);
        const bool ntc0 = s.task[0] == kNTC;
        const bool ntc1 = s.task[1] == kNTC;
        const CString& d0 = s.detector[0];
        const CString& d1 = s.detector[1];
        // NTC of a target next to a working control. With target T and control C the key is
        // "TNTCCIPC+", the one ipcRule looks up; the next branch files the same key when the slots
        // are swapped.
        if (m_nPlateMode == kModeIPC && both && d0 != ipc && ntc0 && d1 == ipc && s.task[1] == kIPCPlus) {
            add(d0 + kNTC + d1 + kIPCPlus, 0);
        } else if (m_nPlateMode == kModeIPC && both && d1 != ipc && ntc1 && d0 == ipc && s.task[0] == kIPCPlus) {
            add(d1 + kNTC + d0 + kIPCPlus, 1);
        } else if ((m_nPlateMode == kModeDual || m_nPlateMode == kModeIPC) && both && ntc0 && ntc1) {
            // Each value joins the population of its own detector paired with the other. On an IPC
            // plate this also supplies the control's threshold, from wells where the control
            // itself is NTC.
            add(PairKey(d0, d1), 0);
            add(PairKey(d1, d0), 1);
        } else if (m_nPlateMode >= kModeSingle && m_nPlateMode <= kModeIPC && only0 && ntc0) {
            add(d0 + kNTC, 0);
        }
    }
}

// Needs the completed FirstPass, since a threshold depends on NTC wells anywhere on the plate,
// including those after the well being called.
void CPMAnalysis::SecondPass(int plateSize, const CString& ipc)
{
    const int wells = std::min(plateSize, static_cast<int>(m_Results.size()));
    const float confidence = m_fConfidence;
    for (int w = 1; w <= wells; ++w) {
        TAGWELL record;
        Send(SH_CMD_GETWELL, w, reinterpret_cast<intptr_t>(&record));
        if (record.omitted)
            continue;
        CPMWellResult& result = m_Results[static_cast<size_t>(w - 1)];
        result.ClearThresholds();
        const Slots s = ReadSlots(record);
        double v[2] = {0, 0};
        bool measured[2] = {false, false};
        for (int i = 0; i < 2; ++i) {
            result.GetValue(s.detector[i], v[i]);
            measured[i] = s.Has(i) && result.IsMeasured(s.detector[i]);
        }
        // A slot without a value cannot be told from its population.
        const auto call = [&](int i, const CString& key, double value) {
            // Without this test the 0 standing in for a missing value would be compared with the
            // threshold and could come out negative.
            return measured[i] ? CallValue(key, value, confidence) : kPMUndetermined;
        };
        const auto callSlot = [&](int i, const CString& key) {
            record.markerCall[i] = call(i, key, v[i]);
            result.SetThreshold(s.detector[i], GetPopulationThreshold(key, confidence));
        };
        // A negative target is accepted only if the control in the same well is positive. With
        // thresholds 1.2 for the target and 0.8 for the control, target 1.5 is (+) whatever the
        // control; target 0.9 is (-) with control 2.0 but (?) with control 0.5. The control's own
        // call slot is not written.
        const auto ipcRule = [&](int target, int control) {
            const CString& t = s.detector[target];
            const CString key = t + kNTC + ipc + kIPCPlus;
            const int c = call(target, key, v[target]);
            result.SetThreshold(t, GetPopulationThreshold(key, confidence));
            if (c == kPMPositive) {
                record.markerCall[target] = kPMPositive;
            } else if (c == kPMNegative) {
                const CString controlKey = PairKey(ipc, t);
                const int c2 = call(control, controlKey, v[control]);
                // Set only on this path; for a positive or undetermined target the control
                // threshold stays at the 0 from ClearThresholds.
                result.SetControlThreshold(ipc, GetPopulationThreshold(controlKey, confidence));
                record.markerCall[target] = c2 == kPMPositive ? kPMNegative : kPMUndetermined;
            } else {
                record.markerCall[target] = kPMUndetermined;
            }
        };

        const bool both = s.Has(0) && s.Has(1);
        const bool only0 = s.Has(0) && !s.Has(1);
        const CString& d0 = s.detector[0];
        const CString& d1 = s.detector[1];
        const CString& t0 = s.task[0];
        const CString& t1 = s.task[1];
        // A slot that no case calls keeps the no-call code Analyze wrote before the passes.
        switch (m_nPlateMode) {
            case kModeSingle:
                // An unknown gets a call and a threshold; an NTC well only gets the threshold, for
                // display beside its value.
                if (only0 && t0 == kTaskUnknown)
                    callSlot(0, d0 + kNTC);
                else if (only0 && t0 == kNTC)
                    result.SetThreshold(d0, GetPopulationThreshold(d0 + kNTC, confidence));
                break;
            case kModeDual:
                if (both && t0 == kTaskUnknown && t1 == kTaskUnknown) {
                    callSlot(0, PairKey(d0, d1));
                    callSlot(1, PairKey(d1, d0));
                } else if (both && t0 == kTaskUnknown && t1 == kNTC) {
                    // Only the unknown slot is called, but still against the pair population,
                    // because the other detector is present in the well.
                    callSlot(0, PairKey(d0, d1));
                } else if (both && t0 == kNTC && t1 == kTaskUnknown) {
                    callSlot(1, PairKey(d1, d0));
                } else if (only0 && t0 == kTaskUnknown) {
                    // A well with one detector on a dual plate is compared with NTC wells that
                    // also hold that detector alone.
                    callSlot(0, d0 + kNTC);
                }
                break;
            case kModeIPC:
                // Wells with one detector use the plain NTC population, an unknown beside an IPC
                // task goes through ipcRule, and an unknown beside the control as NTC is compared
                // with the pair population without the control rule.
                if (only0 && d0 != ipc && t0 == kTaskUnknown)
                    callSlot(0, d0 + kNTC);
                else if (only0 && d0 == ipc && t0 == kTaskIPC)
                    callSlot(0, d0 + kNTC);
                else if (both && d1 == ipc && t0 == kTaskUnknown && t1 == kTaskIPC)
                    ipcRule(0, 1);
                else if (both && d0 == ipc && t1 == kTaskUnknown && t0 == kTaskIPC)
                    ipcRule(1, 0);
                else if (both && d1 == ipc && t0 == kTaskUnknown && t1 == kNTC)
                    callSlot(0, PairKey(d0, d1));
                else if (both && d0 == ipc && t1 == kTaskUnknown && t0 == kNTC)
                    callSlot(1, PairKey(d1, d0));
                break;
            default:
                break;
        }
        // Sends the whole record, so it has to be the one fetched for this well at the top of the
        // loop, with only its call slots changed.
        Send(SH_CMD_SETWELL, w, reinterpret_cast<intptr_t>(&record));
    }
}
