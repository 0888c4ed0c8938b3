// A stand-in instrument plug-in: INST_TYPE is what DCGetInstrumentInfo
// answers (806 when not given), INST_CREATE_FAILS makes DCCreateInstrument
// fail. Every IDC call is appended to the file named by
// ORVEX_TEST_INST_LOG, one line each.
#include "IDC.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef INST_TYPE
#define INST_TYPE 806
#endif

namespace {

// Looks up the variable and opens the file for append on each call, so every line is on disk
// before the caller goes on and a log deleted between calls is started afresh. With the variable
// unset or the file not openable, the line is dropped silently.
void Log(const std::string& line)
{
    const char* path = std::getenv("ORVEX_TEST_INST_LOG");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// Gives a word instead of the address, so that log lines are the same from run to run.
std::string Ptr(const void* p) { return p ? "host" : "null"; }

class TestInstrument : public IDC {
public:
    // Logs the request number only, so request 4 gives "DoCommand 4"; the two parameters leave no
    // trace.
    CXErr DoCommand(CXDispatch*, int32_t request, intptr_t, intptr_t) override
    {
        Log("DoCommand " + std::to_string(request));
        return CXErr(10);
    }
    CXErr ConnectThermalCycler() override { return Logged("ConnectThermalCycler"); }
    CXErr DisconnectThermalCycler() override { return Logged("DisconnectThermalCycler"); }
    CXErr BeginRun(int) override { return Logged("BeginRun"); }
    CXErr Stop(int v) override { return Logged("Stop " + std::to_string(v)); }
    // Unlike the calls around them, these two leave no log line, and neither do the constant state
    // queries further down.
    CXErr Reserved7(int) override { return CXErr(-1); }
    CXErr Reserved8(int) override { return CXErr(-1); }
    IPanel* CreatePanel(CWnd*, CXDispatch*) override
    {
        Log("CreatePanel");
        return nullptr;
    }
    int Detach() override
    {
        Log("Detach");
        return 0;
    }
    void Attach(CXDispatch* host) override { Log("Attach " + Ptr(host)); }
    void MenuStart() override { Log("MenuStart"); }
    // The comma runs Log, which returns nothing, before yielding true.
    bool MenuStop() override { return Log("MenuStop"), true; }
    void Reset(bool notify) override { Log(std::string("Reset ") + (notify ? "1" : "0")); }
    void SetOnline(bool online) override { Log(std::string("SetOnline ") + (online ? "1" : "0")); }
    bool IsCameraInitialized() override { return true; }
    bool IsReady() override { return true; }
    bool CanMenuStart() override { return true; }
    bool CanMenuStop() override { return false; }
    bool CanDisconnect() override { return true; }
    bool IsRunIdle() override { return true; }
    bool IsRunIdle2() override { return true; }
    bool HasAcquisitionData(CXDispatch*) override { return false; }

private:
    CXErr Logged(const std::string& line)
    {
        Log(line);
        return CXErr(0);
    }
};

} // namespace

DC_EXPORT int DCGetInstrumentInfo(TAGINSTINFO* info)
{
    info->nType = INST_TYPE;
    info->nVersion = 0x0D13190D;
    // The copy is unbounded: szDescription must hold 16 bytes, 15 characters and the terminator.
    std::strcpy(info->szDescription, "Test Instrument");
    return 0;
}

// The out pointer is cleared first, so a failing build returns 1 with null in it. The host is not
// kept here; the instrument sees one only through Attach.
DC_EXPORT int DCCreateInstrument(IDC** out, CXDispatch* host)
{
    (void)host;
    *out = nullptr;
#ifdef INST_CREATE_FAILS
    Log("DCCreateInstrument failed");
    return 1;
#else
    *out = new TestInstrument;
    Log("DCCreateInstrument");
    return 0;
#endif
}

// Frees what DCCreateInstrument allocated and clears the caller's pointer; a repeated call then
// deletes null, which does nothing, but still logs a line.
DC_EXPORT int DCDisposeInstrument(IDC** inOut)
{
    Log("DCDisposeInstrument");
    delete *inOut;
    *inOut = nullptr;
    return 0;
}
