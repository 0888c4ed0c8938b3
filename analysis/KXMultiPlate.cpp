/*
 * Finds one common threshold per automatic detector across a study's plates and writes it into
 * that detector's settings. The manager gathers the plates and their detectors from the file
 * manager and the host, then for each detector empties the caller, collects the wells of the
 * plates using it and asks for the common threshold. Collected entries live in the caller's m_A
 * and m_B, paired by index, with m_nFill as the next slot, so the reset must come before each
 * detector's first plate.
 */
#include "KXMultiPlate.h"

#include "AnalysisSettings.h"
#include "KVR2FileManager.h"
#include "KXAmplification.h"
#include "KXAutoBaseline.h"
#include "KXRegistry.h"
#include "KXThresholdAcceptance.h"
#include "Presenter.h"
#include "RequestIds.h"
#include "PlateRecord.h"
#include "Util.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

constexpr char kCaption[] = "K4Q KVR";
constexpr char kNoGlobalThreshold[] = "Unable to automatically compute global threshold in study for ";

void ShowStudyMessage(const CString& text, unsigned icon)
{
    orvex::Presenter().MessageBox(GetMainWindowHandle(), text, kCaption, orvex::mb::OK | icon);
}

} // namespace

// ---------------------------------------------------------------- CRQSMultiPlateAutoCT

CRQSMultiPlateAutoCT::~CRQSMultiPlateAutoCT() = default;

bool CRQSMultiPlateAutoCT::ComputeThreshold(const char*, CString*, CXDispatch*, CAnalysisSettings*,
                                            KVR2FileManager*)
{
    // Success without touching the settings: the m_Threshold set by the study-wide pass survives
    // the calling of each plate.
    return true;
}

void CRQSMultiPlateAutoCT::ResetCollection()
{
    m_A.clear();
    m_B.clear();
    m_nFill = 0;
}

void CRQSMultiPlateAutoCT::Lengthen(size_t by)
{
    m_A.resize(m_A.size() + by, kxthreshold::kNoValue);
    m_B.resize(m_B.size() + by, kxthreshold::kNoValue);
}

bool CRQSMultiPlateAutoCT::CollectPlate(const char* plate, CString* detector, CXDispatch* host,
                                        CAnalysisSettings* settings, KVR2FileManager* fileManager)
{
    const int plateSize = fileManager ? std::max(fileManager->GetPlateSize(), 0) : 0;
    TAGPLATE* wells = nullptr;
    if (host)
        host->DoCommand(nullptr, SH_CMD_GETPLATEWELLS, reinterpret_cast<intptr_t>(plate),
                        reinterpret_cast<intptr_t>(&wells));
    Lengthen(size_t(plateSize));
    // With nothing to read the plate still counts as collected; only its padding of kNoValue has
    // been added.
    if (!wells || !wells->wells || !fileManager || !detector)
        return true;

    // Wells count from 1, and the smaller size bounds them: a plate size of 96 with 48 well
    // records visits 1 to 48.
    const int count = std::min(plateSize, int(wells->wellCount));
    const int meltingStart = kxcycles::HostMeltingStart(host, nullptr);
    for (int w = 1; w <= count; ++w) {
        float a = kxthreshold::kNoValue, b = kxthreshold::kNoValue;
        if (!kxauto::WellThresholdCandidates(*fileManager, plate, w, wells->wells[w], *detector, settings,
                                             meltingStart, a, b))
            continue;
        // Each stored entry cuts both vectors back to the fill position, so the next one needs
        // room again: with plate size 96, the first entry leaves length 1, the second lengthens to
        // 97, writes index 1 and cuts to 2. A plate without entries keeps its padding until a
        // later entry overwrites and cuts it.
        if (size_t(m_nFill) >= m_A.size())
            Lengthen(size_t(std::max(plateSize, 1)));
        m_A[size_t(m_nFill)] = a;
        m_B[size_t(m_nFill)] = b;
        ++m_nFill;
        m_A.resize(size_t(m_nFill));
        m_B.resize(size_t(m_nFill));
    }
    return true;
}

bool CRQSMultiPlateAutoCT::ComputeCommonThreshold(float& threshold)
{
    threshold = 0.0f;
    try {
        // The search works on copies, so the collected entries stay as they were for GetA and
        // GetB.
        std::vector<float> a = m_A, b = m_B;
        bool found = false;
        // The bound shrinks with every refused step.
        for (size_t r = 0; !found && r < std::min(a.size(), b.size()); ++r)
            found = kxthreshold::AcceptanceStep(a, b, threshold);
        return found && kxthreshold::IsUsableThreshold(threshold);
    } catch (...) {
        ShowStudyMessage("Unexpected failure in 2nd pass of ComputeThreshold", orvex::mb::ICONEXCLAMATION);
        return false;
    }
}

// ---------------------------------------------------------------- CMultiPlateAnalysisManager

CMultiPlateAnalysisManager::~CMultiPlateAnalysisManager() = default;

void CMultiPlateAnalysisManager::CreateCallers()
{
    m_pManualCaller.reset();
    m_pAutoCaller.reset();
    m_pManualCaller = std::make_unique<ManualCaller>();
    // With method 2 the automatic caller stays null, which ends the study-wide pass at its first
    // detector.
    if (KXReadSetting(KXSetting::AutoCTMethod) != 2)
        m_pAutoCaller = std::make_unique<CRQSMultiPlateAutoCT>();
}

CXErr CMultiPlateAnalysisManager::ComputeGlobalThreshold()
{
    try {
        DoComputeGlobalThreshold();
    } catch (...) {
        // The thresholds already set stand; the host goes on.
    }
    return CXErr(0);
}

void CMultiPlateAnalysisManager::DoComputeGlobalThreshold()
{
    if (!m_pFileManager || !m_pHost)
        return;
    CStringList plates, modified;
    m_pFileManager->GetMultiPlateList(plates, modified);
    // Sorting must come first, as unique() drops only neighbouring equals: A, B, A becomes A, A, B
    // and then A, B.
    SortStringList(plates, false);
    // A plate listed twice is collected once.
    plates.unique();

    std::map<CString, std::set<CString>> plateDetectors;
    CStringList study;
    for (const CString& plate : plates) {
        if (plate.empty())
            continue;
        CStringList detectors;
        // The name goes as its own text: a long one is neither cut nor overrun.
        m_pHost->DoCommand(this, SH_CMD_GETPLATEDETECTORS, reinterpret_cast<intptr_t>(&detectors),
                           reinterpret_cast<intptr_t>(plate.c_str()));
        SortStringList(detectors, false);
        for (const CString& name : detectors) {
            plateDetectors[plate].insert(name);
            if (std::find(study.begin(), study.end(), name) == study.end())
                study.push_back(name);
        }
    }
    SortStringList(study, false);

    for (const CString& name : study) {
        // Null for a missing caller or one of another type; no later detector could fare better,
        // hence the break.
        auto* caller = dynamic_cast<CRQSMultiPlateAutoCT*>(m_pAutoCaller.get());
        if (!caller)
            break;
        caller->ResetCollection();
        CAnalysisSettings* global = name.empty() ? nullptr : LookupSettings(nullptr, name);
        // Detectors on manual Ct keep their own threshold and raise no message.
        if (!global || global->m_AutoCt == 0)
            continue;
        CString detector = name;
        for (const CString& plate : plates)
            if (!plate.empty() && plateDetectors[plate].count(name))
                caller->CollectPlate(plate.c_str(), &detector, m_pHost, global, m_pFileManager);
        // A local value keeps a refused threshold out of the settings: on failure m_Threshold
        // stands, and the message is built with it.
        float threshold = 0.0f;
        if (caller->ComputeCommonThreshold(threshold))
            global->m_Threshold = threshold;
        else
            ShowStudyMessage(kxauto::ThresholdFallbackText(kNoGlobalThreshold, name, global->m_Threshold),
                             orvex::mb::ICONINFORMATION);
    }
}

// ---------------------------------------------------------------- export

IKX* CreateMultiPlateAnalysis(CXDispatch* host)
{
    try {
        // Nothing here keeps the pointer, so the receiver owns the manager; a failed construction
        // reaches it as null, not as an exception.
        return new CMultiPlateAnalysisManager(host);
    } catch (...) {
        return nullptr;
    }
}
