// The camera controller library: 68 plain functions, each answering 1 for
// success and 0 for failure and leaving a process-wide last-error code that
// ccGetLastDLLError reads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Default visibility keeps these functions exported when the library is built with hidden
// visibility; the attribute syntax is that of GCC and Clang.
#define CCDLINK_API __attribute__((visibility("default")))

// A manual-reset event the caller owns; the library only sets it.
struct ccEvent {
    void Set()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            signalled = true;
        }
        // Notifying after the lock is released lets a woken waiter take the mutex at once. No
        // wake-up is lost, because the flag was changed under the same mutex that Wait holds while
        // testing it.
        cv.notify_all();
    }
    // Call this before starting the operation to be waited for: Wait leaves the flag set, so a
    // signal left from the previous frame would satisfy the next wait at once.
    void Reset()
    {
        std::lock_guard<std::mutex> lock(mutex);
        signalled = false;
    }
    bool IsSet()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return signalled;
    }
    bool Wait(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate form ignores spurious wake-ups and returns the flag as it stands at the
        // end. An event set before the call gives true without waiting; false means the time-out
        // passed with the flag still clear.
        return cv.wait_for(lock, timeout, [this] { return signalled; });
    }

    std::mutex mutex;
    std::condition_variable cv;
    bool signalled = false;
};
typedef ccEvent* ccEventHandle;

// Filled by ccGetDescriptors.
struct DeviceDescriptors {
    unsigned char deviceDescriptor[18];
    unsigned char configurationDescriptor[10];
    unsigned char interfaceDescriptor[9];
    // A USB endpoint descriptor has 7 bytes, so each 8-byte row has one byte left over.
    unsigned char endpointDescriptors[14][8];
    unsigned char string1[100];
    unsigned char string2[100];
    // 16-byte header (32-bit pipe count at byte 12), then 14 entries of 20
    // bytes with the endpoint address at byte 2.
    unsigned char pipeTable[296];
    // The byte arrays above add up to 645 bytes, so with the usual alignment one padding byte puts
    // this field at offset 646 and frameNumber at 652. Resizing an array can move both for callers
    // built against the old layout.
    unsigned short driverVersion[3];
    unsigned int frameNumber;
};

extern "C" {
CCDLINK_API int ccSetGrayScale(unsigned short level);
CCDLINK_API int ccGetGrayScale(short* level);
CCDLINK_API int ccSetCamera(int on);
CCDLINK_API int ccGetCamera(int* on);
CCDLINK_API int ccSetPeltier(int on);
CCDLINK_API int ccGetPeltier(int* on);
CCDLINK_API int ccSet8051Reset(int on);
CCDLINK_API int ccGet8051Reset(int* on);
CCDLINK_API int ccSetFIFOReset(int on);
CCDLINK_API int ccGetFIFOReset(int* on);
CCDLINK_API int ccSetResetErrorFlag(int flag);
CCDLINK_API int ccGetResetErrorFlag(int* flag);
CCDLINK_API int ccSetCameraMode(unsigned char mode);
CCDLINK_API int ccGetCameraMode(unsigned char* mode);
CCDLINK_API int ccSetConversions(int n);
CCDLINK_API int ccGetConversions(short* n);
CCDLINK_API int ccSetTransferRate(int rate);
CCDLINK_API int ccGetTransferRate(short* rate);
CCDLINK_API int ccSetAntiBloomingMode(unsigned short mode);
CCDLINK_API int ccGetAntiBloomingMode(short* mode);
CCDLINK_API int ccSetExposureTime(unsigned short ms);
CCDLINK_API int ccGetExposureTime(short* ms);
CCDLINK_API int ccSetAntiBloomingFreq(unsigned short f);
CCDLINK_API int ccGetAntiBloomingFreq(short* f);
// A negative setting wraps, -5 becoming 65531, and so fails the upper limit of 26 with code 4.
CCDLINK_API int ccSetPeltierTemperature(unsigned short t);
CCDLINK_API int ccGetPeltierTemperature(short* t);
CCDLINK_API int ccSetPeltierVoltage(int v);
CCDLINK_API int ccGetPeltierSetVoltage(short* v);
CCDLINK_API int ccGetImagerTemperature(short* t);
CCDLINK_API int ccGetSinkTemperature(short* t);
CCDLINK_API int ccGetInputVoltage(short* v);
CCDLINK_API int ccGetPeltierVoltage(short* v);
CCDLINK_API int ccGetHeaterVoltage(short* v);
CCDLINK_API int ccGetImageTemeratureFault(short* f);
CCDLINK_API int ccGetSpareInput(short* v);
CCDLINK_API int ccGetBoardTemperature(short* t);
CCDLINK_API int ccSetGain(int gain);
CCDLINK_API int ccGetGain(short* gain);
CCDLINK_API int ccSetBias(int bias);
CCDLINK_API int ccGetBias(short* bias);
CCDLINK_API int ccQueueDigitalOut(unsigned char value);
CCDLINK_API int ccRS232PurgeComm();

CCDLINK_API int ccSetI2CAddress(unsigned short address, const void* data, int length);
CCDLINK_API int ccGetI2CAddress(unsigned short address, void* buffer, int length);
CCDLINK_API int ccGetLastControllerError(void* error);
CCDLINK_API int ccSetRegAddress(unsigned short reg, unsigned char value);
CCDLINK_API int ccGetRegAddress(unsigned short reg, unsigned char* value);
CCDLINK_API int ccDigitalOut(unsigned char value);
CCDLINK_API int ccDigitalIn(unsigned char* value);
CCDLINK_API int ccBulkRead(void* buffer, int pipe, int length);
CCDLINK_API int ccBulkWrite(const void* data, int pipe, int length);
CCDLINK_API int ccAbortPipe(const void* pipe);
CCDLINK_API int ccResetPipe(const void* pipe);
CCDLINK_API int ccGetDescriptors(DeviceDescriptors* record);

CCDLINK_API int ccDownloadInternal(const char* ignored);
CCDLINK_API int ccInitDLL(unsigned short* status, ccEventHandle readoutDone, ccEventHandle imageReady);
CCDLINK_API int ccShutDownDLL(int ignored, unsigned long timeout);

// Returns while the readout is still running. Wait for imageReady, which is set on failure too,
// then look at readoutDone, which is set only for a whole frame.
CCDLINK_API int ccStartAcquisition();
// The count is in 16-bit elements, not bytes, and a count other than the full image size is
// refused with code 4.
CCDLINK_API int ccGetImage(int count, unsigned short* image);
CCDLINK_API int ccGetImageFull(int count, unsigned short* frame);
CCDLINK_API int ccGetImageRaw(int count, unsigned short* frame);

CCDLINK_API int ccSendRS232(unsigned short count, const void* data);
CCDLINK_API int ccGetRS232(unsigned short count, void* buffer, unsigned short* received);
CCDLINK_API int ccSetRS232Settings(int baud, int dataBits, int, int);
CCDLINK_API int ccSetRS232TimeOut(unsigned int ms);

CCDLINK_API int ccGetLastDLLError(int* code);
CCDLINK_API int ccSetCCDTemperature();
CCDLINK_API int ccGetCCDTemperature();
}
