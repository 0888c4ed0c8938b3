// The analysis engine as the document and the applications see it: the
// request interface plus the seven analysis operations, in the order every
// caller relies on, and the library's two creation functions.
#pragma once

#include "CXDispatch.h"

#include <cstdint>

struct TAGWELL;

#define KX_API __attribute__((visibility("default")))

// DoCommand of the engine: writes the default threshold through data.
constexpr int32_t KX_CMD_GETDEFAULTTHRESHOLD = 1;

class IKX : public CXDispatch {
public:
    // A null plate is the document's own plate; a name is a plate of a
    // relative quantification study.
    virtual CXErr PrepareAnalysis(const char* plate) = 0;
    virtual CXErr Multicomponent(const char* plate) = 0;
    virtual CXErr BuildReporterMatrices(const char* plate, bool baselineCorrected) = 0;
    virtual CXErr CallCts(const char* plate) = 0;
    virtual CXErr ComputeGlobalThreshold() = 0;
    virtual CXErr ComputeMelting(const char* plate) = 0;
    virtual CXErr ComputeWellMelting(int well, TAGWELL* record, const char* plate, int points, int frames) = 0;
};

// The engine of a single-plate document and of a study document. The host
// destroys it with delete. Null when memory runs out.
extern "C" KX_API IKX* CreateGenericAnalysis(CXDispatch* host);
extern "C" KX_API IKX* CreateMultiPlateAnalysis(CXDispatch* host);
