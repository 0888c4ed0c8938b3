// The acquisition thread: programs the readout, reads one frame from the
// image pipe, re-orders the three sensor taps and cuts out the image.
#include "Frame.h"
#include "Internal.h"

#include "Clock.h"

#include <cstring>
#include <thread>

namespace orvex::ccd {

namespace {

// The library's own failure of one acquisition step; caught in the thread.
struct TErrorExep {
    // Not looked at by the catch in Run, which reports every failed step as BULK_READ_ERROR.
    uint32_t number;
};

// Bytes per bulk read of the frame's first part: 5 * 64512 + 55296 = 377856. kLastPiece is read to
// that offset afterwards.
constexpr int kPieces[] = {0xFC00, 0xFC00, 0xFC00, 0xFC00, 0xFC00, 0xD800};
// Must hold all the pieces and kLastPiece, and also the 2 * (kHeaderWords + kFrameWords) bytes
// that Run unpacks.
constexpr int kTransferBytes = 800000;

// Owns the reading thread. m_running spans the thread's life, m_busy the time from an accepted
// start until the transfer ends or fails, and m_start and m_quit are the requests the thread wakes
// on. Frames are published under m_lock, so Copy hands out a whole frame and not a mix of two.
class AcquisitionThread {
public:
    AcquisitionThread() : m_image(kImageWords, 0), m_full(kFrameWords, 0), m_raw(kFrameWords, 0) {}

    bool Busy()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_busy;
    }

    bool Running()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_running;
    }

    void SetEvents(ccEventHandle readoutDone, ccEventHandle imageReady)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_readoutDone = readoutDone;
        m_imageReady = imageReady;
    }

    void Start()
    {
        Stop();
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_thread.joinable())
            return; // an earlier thread still hangs: it keeps the object
        m_start = m_quit = false;
        // Set here and not by the thread, so that StartAcquisition is accepted as soon as Start
        // returns.
        m_running = true;
        m_exitCode = -1;
        m_thread = std::thread([this] { Run(); });
    }

    int StartAcquisition()
    {
        if (!M().initialised.load()) {
            SetError(INIT_DLL_ERROR);
            return 0;
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Busy ends with the transfer, before the frame is assembled. A start accepted during
            // that work stays in m_start until Run comes back to its wait.
            if (m_busy) {
                SetError(USB_BUZY);
                return 0;
            }
            if (!m_running) {
                SetError(INIT_DLL_ERROR);
                return 0;
            }
            m_busy = true;
            m_start = true;
        }
        m_wake.notify_all();
        return 1;
    }

    // 1 when no thread runs or it ended within the time-out.
    int Shutdown(unsigned long timeoutMs)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_running) {
                // Joining under m_lock works only because Run never takes the lock again once it
                // has cleared m_running.
                if (m_thread.joinable())
                    m_thread.join();
                return 1;
            }
            m_quit = true;
        }
        m_wake.notify_all();
        {
            // A read that hangs in the transport ends with the abort.
            Session session;
            if (session)
                session->Abort(ImageEndpoint(session));
        }
        std::unique_lock<std::mutex> lock(m_lock);
        const bool ended = Clock().WaitFor(lock, m_wake, std::chrono::milliseconds(timeoutMs),
                                           [this] { return !m_running; });
        // m_quit stays set after a time-out, so the thread still ends when it next reaches its
        // wait, and a later call joins it.
        if (!ended)
            return 0;
        lock.unlock();
        m_thread.join();
        return 1;
    }

    // Ends the thread whatever it takes (the library resets or unloads).
    void Stop()
    {
        // A thread that ignores even the abort is left running with the
        // object it needs after a few tries.
        for (int attempt = 0; attempt < 10; ++attempt) {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (!m_running)
                    break;
            }
            // At most ten waits of 1000 ms, each after a fresh quit request and abort.
            if (Shutdown(1000))
                break;
        }
        // Joins a thread that ended only after the last wait had timed out.
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_thread.joinable() && !m_running)
            m_thread.join();
    }

    // The count is in words, not bytes, and must match the frame's size exactly. After a failed
    // acquisition the copy is refused although the buffers still hold the earlier frame; before
    // the first good one they hold zeros.
    int Copy(int count, unsigned short* out, int expected, const std::vector<uint16_t>& frame)
    {
        if (!M().initialised.load()) {
            SetError(INIT_DLL_ERROR);
            return 0;
        }
        if (count != expected || !out) {
            SetError(BAD_PARAMETERS);
            return 0;
        }
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_error) {
            SetError(m_error);
            return 0;
        }
        std::memcpy(out, frame.data(), sizeof(uint16_t) * frame.size());
        return 1;
    }

    int ExitCode()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_exitCode;
    }

    void Reset()
    {
        Stop();
        std::lock_guard<std::mutex> lock(m_lock);
        m_busy = false;
        m_error = 0;
        m_exitCode = -1;
        m_readoutDone = m_imageReady = nullptr;
        std::fill(m_image.begin(), m_image.end(), 0);
        std::fill(m_full.begin(), m_full.end(), 0);
        std::fill(m_raw.begin(), m_raw.end(), 0);
    }

    std::vector<uint16_t> m_image, m_full, m_raw;

private:
    // A pipe number without an endpoint still yields one, so that Shutdown has something to abort.
    uint8_t ImageEndpoint(Session& session)
    {
        const auto endpoint = PipeEndpoint(session, M().imagePipe.load());
        return endpoint ? *endpoint : 0x82;
    }

    void Run()
    {
        std::vector<uint16_t> full(kFrameWords), image(kImageWords);
        std::vector<uint8_t> transfer(kTransferBytes, 0);
        // Read once per thread: a changed image pipe is used for frames only after the next Start.
        const int pipe = M().imagePipe.load();
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_wake.wait(lock, [this] { return m_start || m_quit; });
                // Quit is looked at before start, so a start still pending at that moment is
                // dropped.
                if (m_quit) {
                    m_exitCode = 9;
                    m_running = false;
                    m_start = false;
                    break;
                }
                m_start = false;
            }
            try {
                ReadFrame(pipe, transfer.data());
                ccEventHandle done, ready;
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    m_busy = false;
                    m_error = 0;
                    // Word i of the frame begins at byte 2 * (kHeaderWords + i) of the transfer,
                    // behind the header.
                    for (int i = 0; i < kFrameWords; ++i)
                        m_raw[static_cast<size_t>(i)] = Get16(transfer.data() + 2 * (kHeaderWords + i));
                    // The handles are taken after the transfer, so a SetEvents call made during
                    // the read still applies to this frame.
                    done = m_readoutDone;
                    ready = m_imageReady;
                }
                // Signalled outside the lock, so a woken waiter can copy at once. Only the raw
                // frame is new here: the full frame and the image are still the previous ones
                // until each is stored below.
                if (done)
                    done->Set();
                // Assembled into a local buffer, so that readers are held up only for the copy
                // into m_full.
                AssembleFullFrame(m_raw.data(), full.data());
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    m_full = full;
                }
                CutImage(full.data(), image.data());
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    m_image = image;
                }
                if (ready)
                    ready->Set();
            } catch (const TErrorExep&) {
                // Only the image event is set on failure: its waiter wakes and learns of the error
                // from Copy. Without this it would wait for a frame that never comes.
                ccEventHandle ready;
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    m_busy = false;
                    m_error = BULK_READ_ERROR;
                    ready = m_imageReady;
                }
                if (ready)
                    ready->Set();
            }
        }
        // Wakes Shutdown, which waits on this same condition for m_running to clear.
        m_wake.notify_all();
    }

    void ReadFrame(int pipe, uint8_t* transfer)
    {
        auto check = [](int ok) {
            if (!ok)
                throw TErrorExep{1};
        };
        check(ccSetRegAddress(0x400C, 0));
        check(ccSetRegAddress(0x400D, 2));
        check(ccSetRegAddress(0x4017, 0));
        // The exposure is read once per frame and added to every bulk read: with 500 ms of
        // exposure, each piece may take 500 ms longer than the set time-out.
        const unsigned timeout = M().exposureMs.load() + Settings().bulkTimeoutMs;
        size_t at = 0;
        {
            Session session;
            check(static_cast<bool>(session));
            for (int piece : kPieces) {
                check(Bulk(session, true, pipe, transfer + at, piece, timeout));
                at += static_cast<size_t>(piece);
            }
        }
        // The last piece is asked for only after this write. A failed step skips all that follow,
        // since check throws.
        check(ccSetRegAddress(0x4001, 8));
        {
            Session session;
            check(static_cast<bool>(session));
            check(Bulk(session, true, pipe, transfer + at, kLastPiece, timeout));
        }
        check(ccSetRegAddress(0x4001, 0));
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_running = false, m_start = false, m_quit = false, m_busy = false;
    int m_error = 0, m_exitCode = -1;
    ccEventHandle m_readoutDone = nullptr, m_imageReady = nullptr;
};

AcquisitionThread& A()
{
    // Never destroyed: a thread that hung past its shutdown keeps using it.
    static AcquisitionThread* object = new AcquisitionThread;
    return *object;
}

} // namespace

// A raw line holds three taps, starting at 0, 259 and 517. Their first 251 samples are interleaved
// into columns 0 to 752; the 8, 7 and 8 samples left over follow as columns 753 to 775. The result
// is stored column by column: for e = 1, line[1], line[260] and line[518] go to columns 3, 4 and
// 5, each at row l.
void AssembleFullFrame(const uint16_t* raw, uint16_t* full)
{
    for (int l = 0; l < kFrameLines; ++l) {
        const uint16_t* line = raw + l * kFrameColumns;
        for (int e = 0; e < 251; ++e) {
            full[(3 * e) * kFrameLines + l] = line[e];
            full[(3 * e + 1) * kFrameLines + l] = line[259 + e];
            full[(3 * e + 2) * kFrameLines + l] = line[517 + e];
        }
        for (int i = 0; i < 8; ++i)
            full[(753 + i) * kFrameLines + l] = line[251 + i];
        for (int i = 0; i < 7; ++i)
            full[(761 + i) * kFrameLines + l] = line[510 + i];
        for (int i = 0; i < 8; ++i)
            full[(768 + i) * kFrameLines + l] = line[768 + i];
    }
}

// Leaves out the first 57 columns and the first 2 lines of each column: image column 0 starts at
// full[57 * kFrameLines + 2]. Both buffers are stored by column, so one copy moves a whole column.
void CutImage(const uint16_t* full, uint16_t* image)
{
    for (int k = 0; k < kImageColumns; ++k)
        std::memcpy(image + k * kImageLines, full + (57 + k) * kFrameLines + 2, sizeof(uint16_t) * kImageLines);
}

bool AcqBusy() { return A().Busy(); }
bool AcqRunning() { return A().Running(); }
void AcqSetEvents(ccEventHandle readoutDone, ccEventHandle imageReady) { A().SetEvents(readoutDone, imageReady); }
void AcqStart() { A().Start(); }
int AcqStartAcquisition() { return A().StartAcquisition(); }
int AcqShutdown(unsigned long timeoutMs) { return A().Shutdown(timeoutMs); }
// Also clears the frames, the error and the event handles, while AcqStopThread ends the thread and
// keeps them.
void AcqStop() { A().Reset(); }
void AcqStopThread() { A().Stop(); }

} // namespace orvex::ccd

int orvex::ccdlink::AcquisitionExitCode() { return orvex::ccd::A().ExitCode(); }

using namespace orvex::ccd;

extern "C" {
int ccStartAcquisition() { return AcqStartAcquisition(); }
int ccGetImage(int count, unsigned short* image) { return A().Copy(count, image, kImageWords, A().m_image); }
int ccGetImageFull(int count, unsigned short* frame) { return A().Copy(count, frame, kFrameWords, A().m_full); }
int ccGetImageRaw(int count, unsigned short* frame) { return A().Copy(count, frame, kFrameWords, A().m_raw); }
}
