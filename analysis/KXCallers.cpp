#include "KXCallers.h"

#include <algorithm>

// The callers' analysis arrives with the Ct calling itself; until then each
// operation leaves curves, settings and records as they are.

void BaseCaller::SetPlateSize(int) { OnPlateSize(); }

bool BaseCaller::GetBaselineRange(const char*, CString*, CAnalysisSettings*, int, TAGWELL*, float*, int, int, short*,
                                  short*)
{
    return false;
}

bool BaseCaller::ApplyBaseline(const char*, CString*, CAnalysisSettings*, int, TAGWELL*, float*, short, short, short,
                               short, bool)
{
    return false;
}

bool BaseCaller::ComputeThreshold(const char*, CString*, CXDispatch*, CAnalysisSettings*, KVR2FileManager*)
{
    return true;
}

bool BaseCaller::ComputeCts(const char*, CString*, CXDispatch*, CAnalysisSettings*, KVR2FileManager*) { return true; }

bool BaseCaller::FitBaseline(const char*, CString*, CAnalysisSettings*, int, TAGWELL*, float*, short, short)
{
    return false;
}

int BaseCaller::ComputeWellCt(const char*, CAnalysisSettings*, int, TAGWELL*, float*, int, int, float, float*)
{
    return 0;
}

void BaseCaller::OnPlateSize() {}

void AutoCallerM900::SetPlateSize(int plateSize)
{
    BaseCaller::SetPlateSize(plateSize);
    const size_t n = static_cast<size_t>(std::max(plateSize, 0));
    m_A.assign(n, kNoValue);
    m_B.assign(n, kNoValue);
}
