// The engine's settings under the company key, read afresh at each use so
// that a change takes effect with the next analysis.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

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
// operation reads afresh. An inner one defers to the outer one.
class KXSettingsSnapshot {
public:
    KXSettingsSnapshot();
    ~KXSettingsSnapshot();
    KXSettingsSnapshot(const KXSettingsSnapshot&) = delete;
    KXSettingsSnapshot& operator=(const KXSettingsSnapshot&) = delete;

private:
    friend uint32_t KXReadSetting(KXSetting setting);
    bool m_bActive;
    std::array<std::optional<uint32_t>, static_cast<size_t>(KXSetting::AnalysisDiagnosticsLogging) + 1> m_Values;
};
