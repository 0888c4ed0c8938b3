// CXDispatch: the one interface through which every component reaches every
// other one. The document is the hub; everything it creates is handed the
// address of the document's CXDispatch and sends it numbered requests.
#pragma once

#include "CXErr.h"

#include <cstdint>
#include <cstring>

// The instrument description filled by DCGetInstrumentInfo.
struct TAGINSTINFO {
    int32_t nType;
    int32_t nVersion;
    char szDescription[256];
};

class CXDispatch {
public:
    CXDispatch()
    {
        m_InstInfo.nType = -9999;
        m_InstInfo.nVersion = -9999;
        std::memset(m_InstInfo.szDescription, 0, sizeof m_InstInfo.szDescription);
        static const char kDefault[] = "default TAGINSTINFO description: Marten Instrument Plug-in";
        std::memcpy(m_InstInfo.szDescription, kDefault, sizeof kDefault);
    }

    // sender: the caller's own object (never read by the document);
    // request: the id, meaningful only to the receiver;
    // param, data: numbers, flags or pointers, as the request says.
    // Results travel through param or data, never through the answer.
    virtual CXErr DoCommand(CXDispatch* sender, int32_t request, intptr_t param, intptr_t data)
    {
        (void)sender;
        (void)request;
        (void)param;
        (void)data;
        return CXErr(-1);
    }

    // Does nothing in every implementation; nobody calls it.
    virtual void Reserved1() {}

    virtual ~CXDispatch() = default;

    TAGINSTINFO m_InstInfo;
};
