// Requests for the plug-in objects of the document and its identity.
#include "CSHDoc.h"

#include "DocRequests.h"

#include "GlobalChunks.h"
#include "KVR2FileManager.h"
#include "RequestIds.h"

#include <algorithm>
#include <cstring>

using namespace orvex::hub;

namespace {

// At most size - 1 characters and NULs after them, so that what the caller
// prints always ends inside its buffer.
void CopyText(const CString& text, intptr_t buffer, intptr_t size)
{
    // A size of 0 must stop here, as room - 1 would wrap to a huge count.
    if (!buffer || size <= 0)
        return;
    char* out = reinterpret_cast<char*>(buffer);
    const size_t room = static_cast<size_t>(size);
    // With a size of 4, "ABCDE" is stored as "ABC" and a NUL.
    const size_t n = std::min(text.size(), room - 1);
    std::memcpy(out, text.data(), n);
    std::memset(out + n, 0, room - n);
}

} // namespace

// The object requests write a pointer through data, and PutOut skips a null address. The objects
// stay the document's own.
bool CSHDoc::IdentityRequest(const RequestContext&, int32_t request, intptr_t param, intptr_t data)
{
    switch (request) {
    case SH_CMD_GETKX:
        PutOut(data, m_pEngine);
        return true;
    case SH_CMD_GETQZ:
        PutOut(data, m_pPresentation);
        return true;
    case SH_CMD_GETAP:
        PutOut(data, m_pApplication);
        return true;
    case SH_CMD_GETDC:
        PutOut(data, m_pInstrument);
        return true;
    case SH_CMD_GETFILEMANAGER:
        PutOut(data, m_pFileManager.get());
        return true;
    case SH_CMD_GETDOCUMENT:
        PutOut(data, this);
        return true;
    // Here data is the panel pointer itself, not an address to write through.
    case SH_CMD_SETINSTRUMENTPANEL:
        m_pInstrumentPanel = reinterpret_cast<IPanel*>(data);
        return true;
    case SH_CMD_GETINSTRUMENTPANEL:
        // With no panel set the caller's variable keeps its value, whereas the requests above
        // write even a null pointer.
        if (m_pInstrumentPanel)
            PutOut(data, m_pInstrumentPanel);
        return true;
    // For the two text requests param is the buffer and data its size in bytes.
    case SH_CMD_GETAPPLICATIONNAME:
        CopyText(m_ApplicationName, param, data);
        return true;
    case SH_CMD_GETTITLETEXT:
        CopyText(GetTitle(), param, data);
        return true;
    case SH_CMD_GETTITLE:
        // The address must be that of a constructed CString, since it is assigned to.
        if (data)
            *reinterpret_cast<CString*>(data) = GetTitle();
        return true;
    case SH_CMD_GETGLOBALTEXT:
        if (data)
            *reinterpret_cast<CString*>(data) = GetComment();
        return true;
    default:
        return false;
    }
}
