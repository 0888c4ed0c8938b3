#include "KXRegistry.h"

#include "Registry.h"
#include "Util.h"

#include <memory>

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

bool OpenCompanyKey(CRegistryKey& key, bool machine)
{
    return key.Open(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, GetCompanyKey().c_str(), false, true);
}

// A flag is 0 without the key whatever its default, as ReadRegistryFlag
// answers.
uint32_t ReadFromKey(CRegistryKey* key, const KXSettingInfo& info)
{
    if (!key)
        return info.flag ? 0 : info.defaultValue;
    const DWORD value = key->QueryDWORD(info.name, info.defaultValue);
    return info.flag ? (value != 0 ? 1 : 0) : value;
}

uint32_t ReadFromRegistry(const KXSettingInfo& info)
{
    CRegistryKey key;
    return ReadFromKey(OpenCompanyKey(key, info.machine) ? &key : nullptr, info);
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

CRegistryKey* KXSettingsSnapshot::Key(bool machine)
{
    const size_t hive = machine ? 1 : 0;
    std::unique_ptr<CRegistryKey>& key = m_Keys[hive];
    if (!key) {
        // A key that cannot be opened is tried again at the next setting
        // once the registry has changed since: each try stats the hive's
        // file and builds its path, and a lab without the machine key would
        // pay that for every setting of every operation.
        const uint64_t changes = orvex::registry::ContentChanges();
        if (m_Missing[hive] && *m_Missing[hive] == changes)
            return nullptr;
        auto opened = std::make_unique<CRegistryKey>();
        if (!OpenCompanyKey(*opened, machine)) {
            m_Missing[hive] = changes;
            return nullptr;
        }
        key = std::move(opened);
    }
    return key.get();
}

uint32_t KXReadSetting(KXSetting setting)
{
    const KXSettingInfo& info = KXSettingInfoOf(setting);
    if (!t_pSnapshot)
        return ReadFromRegistry(info);
    std::optional<uint32_t>& kept = t_pSnapshot->m_Values[static_cast<size_t>(setting)];
    if (!kept)
        kept = ReadFromKey(t_pSnapshot->Key(info.machine), info);
    return *kept;
}
