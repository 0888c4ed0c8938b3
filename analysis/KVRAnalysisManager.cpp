/*
 * Carries out the analysis steps of one document by asking the host, through DoCommand, for plate
 * records, detectors and settings, and handing the curve work to a manual or an automatic caller.
 * PrepareAnalysis has to come before CallCts, because it makes the callers; without them CallCts
 * clears the old Cts and computes none. The operations whose work can throw run their Do... body
 * inside Guarded, so the host gets a result code and no exception.
 */
#include "KVRAnalysisManager.h"

#include "AnalysisSettings.h"
#include "KVR2FileManager.h"
#include "KXRegistry.h"
#include "KXUnmixing.h"
#include "RequestIds.h"
#include "PlateRecord.h"

#include <new>

namespace {

// The threshold of freshly made analysis settings.
constexpr float kDefaultThreshold = 0.2f;
constexpr int32_t kUnhandled = 10;

// The result is 0 whether body finished or threw, so the return value does not tell a caller that
// results are absent.
template <class F>
CXErr Guarded(F&& body)
{
    // Declared outside the try, so it lives until body has ended, even by an exception.
    const KXSettingsSnapshot settings;
    try {
        body();
    } catch (...) {
        // A failure leaves results unstored; the host goes on.
    }
    return CXErr(0);
}

} // namespace

KVRAnalysisManager::KVRAnalysisManager(CXDispatch* host)
    : m_pHost(host), m_pUnmixing(std::make_unique<KXUnmixingMemory>())
{
    // The host is called while this object is still being constructed, so a call back into it
    // would not reach a derived class's overrides. Without an answer m_pFileManager stays null,
    // which later methods check for.
    if (m_pHost)
        m_pHost->DoCommand(this, SH_CMD_GETFILEMANAGER, 0, reinterpret_cast<intptr_t>(&m_pFileManager));
}

// Defined here because the header only forward-declares types that its unique_ptr members must
// delete.
KVRAnalysisManager::~KVRAnalysisManager() = default;

CXErr KVRAnalysisManager::DoCommand(CXDispatch*, int32_t request, intptr_t, intptr_t data)
{
    if (request != KX_CMD_GETDEFAULTTHRESHOLD)
        return CXErr(kUnhandled);
    if (data)
        *reinterpret_cast<float*>(data) = kDefaultThreshold;
    return CXErr(0);
}

void KVRAnalysisManager::CopyAnalysisValues(const CAnalysisSettings& from, CAnalysisSettings& to)
{
    to.m_BaselineStart = from.m_BaselineStart;
    to.m_BaselineEnd = from.m_BaselineEnd;
    to.m_Threshold = from.m_Threshold;
    to.m_AutoBaseline = from.m_AutoBaseline;
    to.m_AutoCt = from.m_AutoCt;
    to.m_DAQF = from.m_DAQF;
}

void KVRAnalysisManager::CreateCallers()
{
    // Pointers handed out earlier by GetManualCaller or GetAutoCaller dangle from here on.
    m_pManualCaller.reset();
    m_pAutoCaller.reset();
    m_pManualCaller = std::make_unique<ManualCaller>();
    // Only 2 selects AutoCallerBrannock; any other value gives AutoCallerM900.
    if (KXReadSetting(KXSetting::AutoCTMethod) == 2)
        m_pAutoCaller = std::make_unique<AutoCallerBrannock>();
    else
        m_pAutoCaller = std::make_unique<AutoCallerM900>();
}

CAnalysisSettings* KVRAnalysisManager::LookupSettings(const char* plate, const CString& detector)
{
    if (!m_pHost)
        return nullptr;
    // Stays null when the host does not answer, which the check below turns into a null result.
    CAnalysisSettingsDetectorMap* holder = nullptr;
    m_pHost->DoCommand(this, SH_CMD_GETANALYSISSETTINGS, reinterpret_cast<intptr_t>(plate),
                       reinterpret_cast<intptr_t>(&holder));
    CAnalysisSettings* settings = nullptr;
    if (!holder || !holder->LookupSettings(detector, settings))
        return nullptr;
    return settings;
}

BaseCaller* KVRAnalysisManager::ChooseCaller(const CAnalysisSettings& settings) const
{
    if (settings.m_AutoCt != 0 && m_pAutoCaller)
        return m_pAutoCaller.get();
    return m_pManualCaller.get();
}

int KVRAnalysisManager::GetFrameCount(const char* plate) const
{
    if (!m_pFileManager)
        return 0;
    const int frames = m_pFileManager->GetDataFrameCountByName(plate, kRawDataType);
    return frames > 0 ? frames : 0;
}

TAGPLATE* KVRAnalysisManager::GetPlateWells(const char* plate)
{
    TAGPLATE* wells = nullptr;
    if (m_pHost)
        m_pHost->DoCommand(this, SH_CMD_GETPLATEWELLS, reinterpret_cast<intptr_t>(plate),
                           reinterpret_cast<intptr_t>(&wells));
    return wells;
}

bool KVRAnalysisManager::IsRunFinished()
{
    int finished = 0;
    // An unanswered request counts as not finished, and CallCts then computes nothing.
    if (m_pHost)
        m_pHost->DoCommand(this, SH_CMD_ISRUNFINISHED, 0, reinterpret_cast<intptr_t>(&finished));
    return finished != 0;
}

int KVRAnalysisManager::GetPlateSize() const { return m_pFileManager ? m_pFileManager->GetPlateSize() : 0; }

// ---------------------------------------------------------------- operations

CXErr KVRAnalysisManager::PrepareAnalysis(const char* plate)
{
    return Guarded([&] { DoPrepareAnalysis(plate); });
}

void KVRAnalysisManager::DoPrepareAnalysis(const char* plate)
{
    const int plateSize = GetPlateSize();
    CreateCallers();
    if (m_pFileManager) {
        if (m_pManualCaller)
            m_pManualCaller->SetPlateSize(plateSize);
        if (m_pAutoCaller)
            m_pAutoCaller->SetPlateSize(plateSize);
    }
    TAGPLATE* wells = GetPlateWells(plate);
    if (!wells || !wells->wells)
        return;
    // Wells are indexed from 1: a wellCount of 96 resets entries 1 to 96 and leaves entry 0 alone.
    for (int w = 1; w <= wells->wellCount; ++w)
        wells->wells[w].SetAllCtStatus(0);
}

CXErr KVRAnalysisManager::Multicomponent(const char* plate)
{
    return Guarded([&] { DoMulticomponent(plate); });
}

CXErr KVRAnalysisManager::BuildReporterMatrices(const char* plate, bool baselineCorrected)
{
    return Guarded([&] { DoBuildReporterMatrices(plate, baselineCorrected); });
}

CXErr KVRAnalysisManager::CallCts(const char* plate)
{
    return Guarded([&] { DoCallCts(plate); });
}

void KVRAnalysisManager::DoCallCts(const char* plate)
{
    if (!m_pHost)
        return;
    const bool finished = IsRunFinished();
    CStringList detectors;
    // The list travels as param and the plate as data, the reverse of the settings request.
    m_pHost->DoCommand(this, SH_CMD_GETPLATEDETECTORS, reinterpret_cast<intptr_t>(&detectors),
                       reinterpret_cast<intptr_t>(plate));
    // Until the run has finished, the stored Cts and settings stay untouched.
    if (!finished)
        return;
    for (const CString& name : detectors) {
        if (name.empty())
            continue;
        CAnalysisSettings* global = LookupSettings(nullptr, name);
        CAnalysisSettings* settings = LookupSettings(plate, name);
        // The host makes both when a detector is added; without the plate's
        // there is nothing to call into.
        if (!settings)
            continue;
        // The global values replace the plate's own before each calling. With a null plate both
        // lookups ask for the same settings, and copying an object onto itself is skipped.
        if (global && global != settings)
            CopyAnalysisValues(*global, *settings);
        settings->ClearCts();
        // Chosen after the copy, so the global m_AutoCt decides: global 1 over a plate's 0 gives
        // the automatic caller.
        BaseCaller* caller = ChooseCaller(*settings);
        if (!caller)
            continue;
        // The callers take a non-const pointer, so they get a copy and not the list's entry.
        CString detector = name;
        caller->ComputeThreshold(plate, &detector, m_pHost, settings, m_pFileManager);
        caller->ComputeCts(plate, &detector, m_pHost, settings, m_pFileManager);
    }
}

CXErr KVRAnalysisManager::ComputeGlobalThreshold() { return CXErr(0); }

// ComputeMelting and ComputeWellMelting: KXMelting.cpp.

// ---------------------------------------------------------------- exports

IKX* CreateGenericAnalysis(CXDispatch* host)
{
    try {
        return new KVRAnalysisManager(host);
    } catch (...) {
        // Covers whatever the constructor throws, the host's request included, as well as
        // exhausted memory.
        return nullptr;
    }
}

// CreateMultiPlateAnalysis: KXMultiPlate.cpp.
