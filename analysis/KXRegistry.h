// The engine's settings under the company key, read afresh at each use so
// that a change takes effect with the next analysis.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class CRegistryKey;

enum class KXSetting {
    AutoCTMethod,
    VariableWidthBaseline,
    FixedBaselineWidth,
    BaselineScanStopDelta,
    MinFullBaselineWidth,
    BackupFromExponential,
    SmoothMethod,
    SmoothOrder,
    SmoothWidth1,
    SmoothWidth2,
    SmoothWidth3,
    AnalysisDiagnosticsLogging,
};

struct KXSettingInfo {
    const char* name;
    bool machine; // else the user hive
    bool flag;    // read as a flag: 0 when the key cannot be opened
    uint32_t defaultValue;
};

const KXSettingInfo& KXSettingInfoOf(KXSetting setting);
// The value, or its default when missing; a flag answers 0 or 1.
uint32_t KXReadSetting(KXSetting setting);

// While one lives on this thread, each setting is read once and then
// answered from memory: one engine operation sees one set of values, and a
// value asked for per well does not open the registry per well. The next
// operation reads afresh. An inner one defers to the outer one. Each hive's
// company key, once opened, stays open for the operation: an operation reads
// ten or so settings, and opening the key costs as much as reading a value.
// A missing one is looked for again only once the registry has changed.
class KXSettingsSnapshot {
public:
    KXSettingsSnapshot();
    ~KXSettingsSnapshot();
    KXSettingsSnapshot(const KXSettingsSnapshot&) = delete;
    KXSettingsSnapshot& operator=(const KXSettingsSnapshot&) = delete;

private:
    friend uint32_t KXReadSetting(KXSetting setting);
    // The hive's company key, open, or null when it cannot be opened now.
    CRegistryKey* Key(bool machine);

    bool m_bActive;
    std::unique_ptr<CRegistryKey> m_Keys[2]; // the user's, the machine's
    // Per hive, the registry's count of changes when its key was last found
    // missing.
    std::optional<uint64_t> m_Missing[2];
    std::array<std::optional<uint32_t>, static_cast<size_t>(KXSetting::AnalysisDiagnosticsLogging) + 1> m_Values;
};
