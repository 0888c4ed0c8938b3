/*
 * Base part of the assay analyses: construction asks the host for the file manager, and the
 * reserved virtuals return fixed answers.
 */
#include "AssayAnalysis.h"

#include "RequestIds.h"

CAssayAnalysis::CAssayAnalysis(CXDispatch* owner, CXDispatch* host) : m_pHost(host)
{
    // Without a host the file manager stays null.
    if (m_pHost)
        m_pHost->DoCommand(owner, SH_CMD_GETFILEMANAGER, 0, reinterpret_cast<intptr_t>(&m_pFileManager));
}

// Pure virtual in the class, but derived destructors still call this body.
CAssayAnalysis::~CAssayAnalysis() = default;

bool CAssayAnalysis::Reserved2(int32_t value)
{
    (void)value;
    return true;
}

bool CAssayAnalysis::Reserved4(int32_t first, int32_t second)
{
    (void)first;
    (void)second;
    return false;
}

bool CAssayAnalysis::Reserved5() { return false; }
