// The controller's command set: one table of selectors drives every setter
// and getter.
#include "Internal.h"

#include <cstring>

namespace orvex::ccd {

namespace {

// Max and MaxCode4 test the same limits, 0 to hi, but only a refusal by MaxCode4 sets
// BAD_PARAMETERS.
enum class Range { Any, Bool, Max, MaxCode4, Between };

struct CommandRow {
    int selector;
    int width;     // getters: bytes answered; setters 0
    bool cleared;  // the getter zeroes the caller's value first
    Range range;
    // Between uses both, Max and MaxCode4 only hi, Any and Bool neither.
    long lo, hi;
};

// Rows are found by position, so selector n must stand at index n - 1 without gaps: selector 23 is
// kCommands[22].
constexpr CommandRow kCommands[] = {
    {1, 0, false, Range::Max, 0, 4096},       {2, 2, true, Range::Any, 0, 0},
    {3, 0, false, Range::Bool, 0, 1},         {4, 4, true, Range::Any, 0, 0},
    {5, 0, false, Range::Bool, 0, 1},         {6, 4, true, Range::Any, 0, 0},
    {7, 0, false, Range::Bool, 0, 1},         {8, 4, true, Range::Any, 0, 0},
    {9, 0, false, Range::Bool, 0, 1},         {10, 4, true, Range::Any, 0, 0},
    {11, 0, false, Range::Any, 0, 0},         {12, 4, true, Range::Any, 0, 0},
    {13, 0, false, Range::MaxCode4, 0, 4},    {14, 1, false, Range::Any, 0, 0},
    {15, 0, false, Range::Any, 0, 0},         {16, 2, false, Range::Any, 0, 0},
    {17, 0, false, Range::Any, 0, 0},         {18, 2, false, Range::Any, 0, 0},
    {19, 0, false, Range::MaxCode4, 0, 3},    {20, 2, false, Range::Any, 0, 0},
    {21, 0, false, Range::Any, 0, 0},         {22, 2, true, Range::Any, 0, 0},
    {23, 0, false, Range::Between, 100, 6000}, {24, 2, false, Range::Any, 0, 0},
    {25, 0, false, Range::MaxCode4, 0, 26},   {26, 2, false, Range::Any, 0, 0},
    {27, 0, false, Range::Any, 0, 0},         {28, 2, false, Range::Any, 0, 0},
    {29, 2, false, Range::Any, 0, 0},         {30, 2, false, Range::Any, 0, 0},
    {31, 2, false, Range::Any, 0, 0},         {32, 2, false, Range::Any, 0, 0},
    {33, 2, false, Range::Any, 0, 0},         {34, 2, false, Range::Any, 0, 0},
    {35, 2, false, Range::Any, 0, 0},         {36, 2, false, Range::Any, 0, 0},
    {37, 0, false, Range::Any, 0, 0},         {38, 2, false, Range::Any, 0, 0},
    {39, 0, false, Range::Any, 0, 0},         {40, 2, false, Range::Any, 0, 0},
    {41, 0, false, Range::Any, 0, 0},
};

// The selector must be 1 to 41; it is not checked here.
const CommandRow& Row(int selector) { return kCommands[selector - 1]; }

bool InRange(const CommandRow& c, long arg)
{
    switch (c.range) {
    case Range::Any: return true;
    case Range::Bool: return arg == 0 || arg == 1;
    case Range::Max:
    case Range::MaxCode4: return arg >= 0 && arg <= c.hi;
    // Both ends belong to the range: for selector 23, 100 and 6000 pass, while 99 and 6001 are
    // refused.
    case Range::Between: return arg >= c.lo && arg <= c.hi;
    }
    return false;
}

int Set(int selector, long arg)
{
    const CommandRow& c = Row(selector);
    // The state is checked before the argument, so a bad argument during an acquisition reports
    // USB_BUZY.
    if (!CheckInitAndBusy())
        return 0;
    if (!InRange(c, arg)) {
        // The other ranges refuse with 0 alone and leave the last error as it was, so that code
        // does not explain their refusal.
        if (c.range == Range::MaxCode4)
            SetError(BAD_PARAMETERS);
        return 0;
    }
    // The argument goes out as its low 16 bits: in a Range::Any row, -1 is sent as 65535.
    return Command(false, selector, static_cast<uint16_t>(arg), nullptr, 0);
}

// The answer's little-endian bytes into the caller's value of width bytes.
template <class T>
int Get(int selector, T* out)
{
    const CommandRow& c = Row(selector);
    static_assert(sizeof(T) <= 4);
    // Done before the checks, so a cleared row leaves 0 behind when the call fails; the other rows
    // leave the caller's value untouched.
    if (out && c.cleared)
        *out = 0;
    if (!CheckInitAndBusy())
        return 0;
    if (!out) {
        SetError(BAD_PARAMETERS);
        return 0;
    }
    // Four bytes hold the widest answer in the table. In a row of width 2, the bytes 0x34 0x12
    // give 0x1234, or 4660. The caller's value is written only once the command has succeeded.
    uint8_t answer[4] = {};
    if (!Command(true, selector, 0, answer, c.width))
        return 0;
    *out = static_cast<T>(c.width == 1 ? answer[0] : (c.width == 2 ? Get16(answer) : Get32(answer)));
    return 1;
}

} // namespace

// Sets the last error itself, so callers just return 0. A link that is not initialised is reported
// ahead of a busy one.
bool CheckInitAndBusy()
{
    if (!M().initialised.load()) {
        SetError(INIT_DLL_ERROR);
        return false;
    }
    // True from an accepted start until the transfer ends or fails, so table commands are refused
    // during a readout.
    if (AcqBusy()) {
        SetError(USB_BUZY);
        return false;
    }
    return true;
}

} // namespace orvex::ccd

using namespace orvex::ccd;

extern "C" {

// The wrappers from here on add a selector and a C type. A getter's type must be as wide as its
// row's answer: int for width 4, short for 2, unsigned char for 1. A narrower type would cut the
// value.
int ccSetGrayScale(unsigned short level) { return Set(1, level); }
int ccGetGrayScale(short* level) { return Get(2, level); }
int ccSetCamera(int on) { return Set(3, on); }
int ccGetCamera(int* on) { return Get(4, on); }
int ccSetPeltier(int on) { return Set(5, on); }
int ccGetPeltier(int* on) { return Get(6, on); }
int ccSet8051Reset(int on) { return Set(7, on); }
int ccGet8051Reset(int* on) { return Get(8, on); }
int ccSetFIFOReset(int on) { return Set(9, on); }
int ccGetFIFOReset(int* on) { return Get(10, on); }
int ccSetResetErrorFlag(int flag) { return Set(11, flag); }
int ccGetResetErrorFlag(int* flag) { return Get(12, flag); }
int ccSetCameraMode(unsigned char mode) { return Set(13, mode); }
int ccGetCameraMode(unsigned char* mode) { return Get(14, mode); }
int ccSetConversions(int n) { return Set(15, n); }
int ccGetConversions(short* n) { return Get(16, n); }
int ccSetTransferRate(int rate) { return Set(17, rate); }
int ccGetTransferRate(short* rate) { return Get(18, rate); }
int ccSetAntiBloomingMode(unsigned short mode) { return Set(19, mode); }
int ccGetAntiBloomingMode(short* mode) { return Get(20, mode); }
int ccSetExposureTime(unsigned short ms)
{
    // The exposure is remembered only once the controller has taken it, so a refused call leaves
    // the time-out of image reads as it was.
    const int ok = Set(21, ms);
    if (ok)
        M().exposureMs = ms; // image reads wait this long on top of the bulk time-out
    return ok;
}
int ccGetExposureTime(short* ms) { return Get(22, ms); }
int ccSetAntiBloomingFreq(unsigned short f) { return Set(23, f); }
int ccGetAntiBloomingFreq(short* f) { return Get(24, f); }
int ccSetPeltierTemperature(unsigned short t) { return Set(25, t); }
int ccGetPeltierTemperature(short* t) { return Get(26, t); }
int ccSetPeltierVoltage(int v) { return Set(27, v); }
// Selector 28 is the partner of setter 27; ccGetPeltierVoltage reads a different row, 32.
int ccGetPeltierSetVoltage(short* v) { return Get(28, v); }
int ccGetImagerTemperature(short* t) { return Get(29, t); }
int ccGetSinkTemperature(short* t) { return Get(30, t); }
int ccGetInputVoltage(short* v) { return Get(31, v); }
int ccGetPeltierVoltage(short* v) { return Get(32, v); }
int ccGetHeaterVoltage(short* v) { return Get(33, v); }
int ccGetImageTemeratureFault(short* f) { return Get(34, f); }
int ccGetSpareInput(short* v) { return Get(35, v); }
int ccGetBoardTemperature(short* t) { return Get(36, t); }
int ccSetGain(int gain) { return Set(37, gain); }
int ccGetGain(short* gain) { return Get(38, gain); }
int ccSetBias(int bias) { return Set(39, bias); }
int ccGetBias(short* bias) { return Get(40, bias); }
int ccQueueDigitalOut(unsigned char value) { return Set(41, value); }

// Goes around the command table, so neither a range nor the initialised and busy state is checked
// at this level. The same holds for the read below.
int ccSetI2CAddress(unsigned short address, const void* data, int length)
{
    // The request only reads the data stage; the cast serves the common path.
    return VendorRequest(false, 0xB3, address, 1, static_cast<uint8_t*>(const_cast<void*>(data)), length);
}

int ccGetI2CAddress(unsigned short address, void* buffer, int length)
{
    return VendorRequest(true, 0xB3, address, 2, static_cast<uint8_t*>(buffer), length);
}

// The caller's buffer must hold at least 4 bytes. Unlike the I2C and register requests, this one
// is refused here while an acquisition is busy.
int ccGetLastControllerError(void* error)
{
    if (!CheckInitAndBusy())
        return 0;
    return VendorRequest(true, 0xB4, 0, 0, static_cast<uint8_t*>(error), 4);
}

int ccSetRegAddress(unsigned short reg, unsigned char value)
{
    // The value and the register travel in the request itself, without a data buffer. There is no
    // CheckInitAndBusy here because ReadFrame programs the readout through this call while m_busy
    // is set; with that check every acquisition would fail.
    return VendorRequest(false, 0xB5, value, reg, nullptr, 0);
}

int ccGetRegAddress(unsigned short reg, unsigned char* value)
{
    // One byte is answered, straight into the caller's value.
    return VendorRequest(true, 0xB6, 0, reg, value, 1);
}

namespace {
int BulkExport(bool in, uint8_t* data, int pipe, int length)
{
    if (!LengthFits(length, data, 65535))
        return 0;
    Session session;
    if (!session)
        return 0;
    // Uses the plain bulk time-out, while ReadFrame adds the exposure time to it.
    return Bulk(session, in, pipe, data, length, Settings().bulkTimeoutMs) ? 1 : 0;
}
} // namespace

int ccBulkRead(void* buffer, int pipe, int length) { return BulkExport(true, static_cast<uint8_t*>(buffer), pipe, length); }

int ccBulkWrite(const void* data, int pipe, int length)
{
    // The transport only reads from an OUT endpoint's buffer.
    return BulkExport(false, static_cast<uint8_t*>(const_cast<void*>(data)), pipe, length);
}

namespace {
// The argument points to the pipe number, held as four bytes, and is not the number itself. A null
// pointer, a session that does not open or a number without an endpoint gives 0, and no error code
// is set at this level.
int PipeOperation(const void* pipe, bool abort)
{
    if (!pipe)
        return 0;
    Session session;
    if (!session)
        return 0;
    const auto endpoint = PipeEndpoint(session, static_cast<int>(Get32(static_cast<const uint8_t*>(pipe))));
    if (!endpoint)
        return 0;
    // An abort counts as done once it is issued, while a reset returns what ClearHalt reports.
    if (abort) {
        session->Abort(*endpoint);
        return 1;
    }
    return session->ClearHalt(*endpoint) ? 1 : 0;
}
} // namespace

int ccAbortPipe(const void* pipe) { return PipeOperation(pipe, true); }
int ccResetPipe(const void* pipe) { return PipeOperation(pipe, false); }

int ccGetDescriptors(DeviceDescriptors* record)
{
    if (!record)
        return 0;
    Session session;
    if (!session)
        return 0;
    return ReadDescriptors(session, *record) ? 1 : 0;
}

// Reading does not clear the code, so it can be asked for again. A null pointer is accepted and
// also returns 1.
int ccGetLastDLLError(int* code)
{
    if (code)
        *code = M().lastError.load();
    return 1;
}

// Reports success without contacting the controller or changing any state.
static int NoCCDTemperature() { return 1; }
int ccSetCCDTemperature() { return NoCCDTemperature(); }
int ccGetCCDTemperature() { return NoCCDTemperature(); }

} // extern "C"
