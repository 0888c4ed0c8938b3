// The plug-in's three entry points. Nothing thrown inside leaves them.
#include "IDC.h"
#include "InstrumentKTC.h"
#include "PanelInstrument.h"
#include "ServiceDialogs.h"

#include <cstring>
#include <new>

namespace {

void FillInfo(TAGINSTINFO& info)
{
    info.nType = 806;
    info.nVersion = 0x0D13190D;
    std::memset(info.szDescription, 0, sizeof info.szDescription);
    std::strcpy(info.szDescription, "Marten2");
}

} // namespace

DC_EXPORT int DCGetInstrumentInfo(TAGINSTINFO* info)
{
    if (info)
        FillInfo(*info);
    return 0;
}

DC_EXPORT int DCCreateInstrument(IDC** out, CXDispatch* host)
{
    if (!out)
        return 0;
    *out = nullptr;
    try {
        marten2::InstallFirmwareDialogRunner();
        InstallInstrumentPanel();
        auto* instrument = new CInstrumentKTC(host);
        FillInfo(instrument->m_InstInfo);
        *out = instrument;
    } catch (...) {
        // The object, when one was made, is gone with its constructor.
        *out = nullptr;
    }
    return 0;
}

DC_EXPORT int DCDisposeInstrument(IDC** inOut)
{
    if (!inOut)
        return 0;
    try {
        delete *inOut;
    } catch (...) {
    }
    *inOut = nullptr;
    return 0;
}
