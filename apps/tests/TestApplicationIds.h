// The requests by which the stand-in application tells its host which hook
// the framework called (data: what the hook was given).
#pragma once

#include <cstdint>

constexpr int32_t kTestHookInitialUpdate = 9002;
constexpr int32_t kTestHookDrawWell = 9008;
constexpr int32_t kTestHookSelection = 9009;
constexpr int32_t kTestHookDataFlag = 9011;
constexpr int32_t kTestHookReportSettings = 9021;
constexpr int32_t kTestHookAnalyze = 9900;
