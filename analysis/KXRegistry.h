// The engine's settings under the company key, read afresh at each use so
// that a change takes effect with the next analysis.
#pragma once

#include <cstdint>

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
