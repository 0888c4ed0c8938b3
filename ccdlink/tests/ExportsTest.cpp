/*
 * Checks the built shared library from outside, first through dlopen and dlsym against a list of
 * names, then through the symbol table printed by nm. A last test calls the linked functions with
 * an id that matches no device, so the failures come from the real USB back end. Library state
 * outlives a single call, so that test resets it before and after.
 */
#include "CcdFixture.h"

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// dlsym compares names literally, so each entry must keep the exact spelling of the exported
// symbol. A new export needs an entry here and a new count in both tests below.
const char* const kExports[] = {
    "ccSetGrayScale", "ccGetGrayScale", "ccSetCamera", "ccGetCamera", "ccSetPeltier", "ccGetPeltier",
    "ccSet8051Reset", "ccGet8051Reset", "ccSetFIFOReset", "ccGetFIFOReset", "ccSetResetErrorFlag",
    "ccGetResetErrorFlag", "ccSetCameraMode", "ccGetCameraMode", "ccSetConversions", "ccGetConversions",
    "ccSetTransferRate", "ccGetTransferRate", "ccSetAntiBloomingMode", "ccGetAntiBloomingMode",
    "ccSetExposureTime", "ccGetExposureTime", "ccSetAntiBloomingFreq", "ccGetAntiBloomingFreq",
    "ccSetPeltierTemperature", "ccGetPeltierTemperature", "ccSetPeltierVoltage", "ccGetPeltierSetVoltage",
    "ccGetImagerTemperature", "ccGetSinkTemperature", "ccGetInputVoltage", "ccGetPeltierVoltage",
    "ccGetHeaterVoltage", "ccGetImageTemeratureFault", "ccGetSpareInput", "ccGetBoardTemperature", "ccSetGain",
    "ccGetGain", "ccSetBias", "ccGetBias", "ccQueueDigitalOut", "ccRS232PurgeComm", "ccSetI2CAddress",
    "ccGetI2CAddress", "ccGetLastControllerError", "ccSetRegAddress", "ccGetRegAddress", "ccDigitalOut",
    "ccDigitalIn", "ccBulkRead", "ccBulkWrite", "ccAbortPipe", "ccResetPipe", "ccGetDescriptors",
    "ccDownloadInternal", "ccInitDLL", "ccShutDownDLL", "ccStartAcquisition", "ccGetImage", "ccGetImageFull",
    "ccGetImageRaw", "ccSendRS232", "ccGetRS232", "ccSetRS232Settings", "ccSetRS232TimeOut", "ccGetLastDLLError",
    "ccSetCCDTemperature", "ccGetCCDTemperature",
};

} // namespace

TEST(Exports, TheLibraryExportsAll68Names)
{
    ASSERT_EQ(std::size(kExports), 68u);
    // RTLD_NOW resolves undefined functions during the load, so a missing dependency fails here
    // with a dlerror text and not at some later call.
    void* lib = dlopen(CCDLINK_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : kExports)
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    // Internals stay hidden.
    EXPECT_EQ(dlsym(lib, "_ZN5orvex3ccd8SetErrorEi"), nullptr);
    dlclose(lib);
}

TEST(Exports, OnlyTheCcFunctionsAndTheSeamsAreVisible)
{
    const std::string command = std::string("nm -D --defined-only '") + CCDLINK_SO + "'";
    // pclose as the deleter also ends the nm process when an assertion leaves the test early.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    char line[1024];
    int cc = 0;
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::string symbol(line);
        symbol = symbol.substr(symbol.rfind(' ') + 1);
        symbol.pop_back();
        // On a 64-bit target nm prints 16 address digits, a space and the type letter, which puts
        // the letter at index 17. Only T and W, global and weak functions, are looked at further.
        const char type = line[17];
        if (type != 'T' && type != 'W')
            continue;
        if (symbol.rfind("cc", 0) == 0) {
            ++cc;
            continue;
        }
        // Seams of CcdLink.h, and the ccEvent members of the public header.
        const bool seam = symbol.rfind("_ZN5orvex7ccdlink", 0) == 0 || symbol.find("ccEvent") != std::string::npos ||
                          symbol.rfind("_ZNSt", 0) == 0 || symbol.rfind("_ZNKSt", 0) == 0 || symbol[0] == '_';
        EXPECT_TRUE(seam) << symbol;
    }
    EXPECT_EQ(cc, 68);
}

TEST(LibusbBackEnd, WithoutHardwareRegisterCallsGiveCode2AndInitCode20)
{
    orvex::ccdlink::ResetForTest();
    orvex::usb::ControllerSettings settings;
    settings.vendorId = 0x1209;
    settings.productId = 0xFFFE; // no such device on any test machine
    orvex::ccdlink::SetControllerSettings(settings);
    unsigned char v = 0;
    EXPECT_EQ(ccGetRegAddress(0x4015, &v), 0);
    int code = 0;
    ccGetLastDLLError(&code);
    EXPECT_EQ(code, 2);
    EXPECT_FALSE(orvex::ccdlink::LastOpenFailure().empty());
    unsigned short status = 0;
    // A failed start still writes 1 to the status, so callers must go by the return value and the
    // error code.
    EXPECT_EQ(ccInitDLL(&status, nullptr, nullptr), 0);
    ccGetLastDLLError(&code);
    EXPECT_EQ(code, 20);
    EXPECT_EQ(status, 1);
    orvex::ccdlink::ResetForTest();
}
