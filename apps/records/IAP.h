// What an assay application plug-in and the program exchange: the
// description record its GetApplicationInfo fills, the application object
// its CreateApplication makes, and the two entry points by name.
#pragma once

#include "CXDispatch.h"

#include <cstddef>
#include <cstdint>

// Crosses the library boundary as raw memory: the layout is fixed.
struct TAGAPPINFO {
    int32_t nType;          // assay type served (950, 951, 1000 to 1004)
    int32_t nVersion;       // class stamp; the program does not read it
    char szName[256];       // display names, each NUL-ended, the list ended by an empty one
    int16_t nReserved;
    char padding[2];
    char szReserved[256];
};

static_assert(sizeof(TAGAPPINFO) == 524);
static_assert(offsetof(TAGAPPINFO, szName) == 8);
static_assert(offsetof(TAGAPPINFO, nReserved) == 264);
static_assert(offsetof(TAGAPPINFO, szReserved) == 268);

// Assay types.
constexpr int32_t kAppTypeBackground = 950;
constexpr int32_t kAppTypePureDye = 951;
constexpr int32_t kAppTypeAbsoluteQuant = 1000;
constexpr int32_t kAppTypeRQPlate = 1001;
constexpr int32_t kAppTypeRQStudy = 1002;
constexpr int32_t kAppTypeAllelic = 1003;
constexpr int32_t kAppTypePlusMinus = 1004;

// Class stamps the delivered applications write.
constexpr int32_t kAppStampAnalysis = 0x0D13160B;
constexpr int32_t kAppStampCalibration = 0x0D13160C;

// The application object of one document. The host sends it events through
// DoCommand, starts it once with CreateApplication (0: started) and ends it
// with DestroyApplication, after which the object is gone.
class IAP : public CXDispatch {
public:
    virtual CXErr CreateApplication() = 0;
    virtual void DestroyApplication() = 0;
};

// The exports, looked up by these names.
constexpr const char kGetApplicationInfoName[] = "GetApplicationInfo";
constexpr const char kCreateApplicationName[] = "CreateApplication";
using GetApplicationInfoProc = int (*)(TAGAPPINFO* info);
using CreateApplicationProc = IAP* (*)(CXDispatch* host);

#define AP_EXPORT extern "C" __attribute__((visibility("default")))
