// What the instrument plug-in and the program exchange: the instrument
// object and the three entry points by name. TAGINSTINFO is the request
// interface's own record.
#pragma once

#include "CXDispatch.h"

#include <cstdint>

class CWnd;
class IPanel;

// Instrument types the program accepts.
constexpr int32_t kInstrumentTypeFirst = 806;
constexpr int32_t kInstrumentTypeLast = 808;

// The instrument object. Slots 3 to 23 follow the three of CXDispatch in
// this order.
class IDC : public CXDispatch {
public:
    virtual CXErr ConnectThermalCycler() = 0;
    virtual CXErr DisconnectThermalCycler() = 0;
    virtual CXErr BeginRun(int ignored) = 0;
    virtual CXErr Stop(int ignored) = 0;
    virtual CXErr Reserved7(int) = 0;
    virtual CXErr Reserved8(int) = 0;
    virtual IPanel* CreatePanel(CWnd* mainWindow, CXDispatch* host) = 0;
    virtual int Detach() = 0;
    virtual void Attach(CXDispatch* host) = 0;
    virtual void MenuStart() = 0;
    virtual bool MenuStop() = 0;
    virtual void Reset(bool notify) = 0;
    virtual void SetOnline(bool online) = 0;
    virtual bool IsCameraInitialized() = 0;
    virtual bool IsReady() = 0;
    virtual bool CanMenuStart() = 0;
    virtual bool CanMenuStop() = 0;
    virtual bool CanDisconnect() = 0;
    virtual bool IsRunIdle() = 0;
    virtual bool IsRunIdle2() = 0;
    virtual bool HasAcquisitionData(CXDispatch* host) = 0;
};

constexpr const char kDCGetInstrumentInfoName[] = "DCGetInstrumentInfo";
constexpr const char kDCCreateInstrumentName[] = "DCCreateInstrument";
constexpr const char kDCDisposeInstrumentName[] = "DCDisposeInstrument";
// Each answers 0 on success. DCCreateInstrument leaves the new object in
// *out (null on failure); DCDisposeInstrument destroys *inOut and clears it.
using DCGetInstrumentInfoProc = int (*)(TAGINSTINFO* info);
using DCCreateInstrumentProc = int (*)(IDC** out, CXDispatch* host);
using DCDisposeInstrumentProc = int (*)(IDC** inOut);

#define DC_EXPORT extern "C" __attribute__((visibility("default")))
