#include "KXRegistry.h"

#include "Util.h"

namespace {

constexpr KXSettingInfo kSettings[] = {
    {"AutoCTMethod", true, false, 0},
    {"VariableWidthBaseline", true, true, 1},
    {"FixedBaselineWidth", true, false, 5},
    {"BaselineScanStopDelta", true, false, 5},
    {"MinFullBaselineWidth", true, false, 10},
    {"BackupFromExponential", true, false, 0},
    {"Smooth Method", true, false, 0},
    {"Smooth Order", true, false, 2},
    {"Smooth Width 1", true, false, 3},
    {"Smooth Width 2", true, false, 0},
    {"Smooth Width 3", true, false, 0},
    {"AnalysisDiagnosticsLogging", false, true, 0},
};

static_assert(sizeof kSettings / sizeof kSettings[0] == static_cast<size_t>(KXSetting::AnalysisDiagnosticsLogging) + 1);

} // namespace

const KXSettingInfo& KXSettingInfoOf(KXSetting setting) { return kSettings[static_cast<size_t>(setting)]; }

namespace {

thread_local KXSettingsSnapshot* t_pSnapshot = nullptr;

uint32_t ReadFromRegistry(const KXSettingInfo& info)
{
    if (info.flag)
        return ReadRegistryFlag(info.machine, info.name, info.defaultValue) ? 1 : 0;
    CRegistryKey key;
    if (!key.Open(info.machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, GetCompanyKey().c_str(), false, true))
        return info.defaultValue;
    return key.QueryDWORD(info.name, info.defaultValue);
}

} // namespace

KXSettingsSnapshot::KXSettingsSnapshot() : m_bActive(t_pSnapshot == nullptr)
{
    if (m_bActive)
        t_pSnapshot = this;
}

KXSettingsSnapshot::~KXSettingsSnapshot()
{
    if (m_bActive)
        t_pSnapshot = nullptr;
}

uint32_t KXReadSetting(KXSetting setting)
{
    const KXSettingInfo& info = KXSettingInfoOf(setting);
    if (!t_pSnapshot)
        return ReadFromRegistry(info);
    std::optional<uint32_t>& kept = t_pSnapshot->m_Values[static_cast<size_t>(setting)];
    if (!kept)
        kept = ReadFromRegistry(info);
    return *kept;
}
