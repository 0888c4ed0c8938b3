// A finished plate reading into one frame of the document.
#include "InstrumentKTC.h"

#include "AcqData.h"
#include "CalibrationFile.h"
#include "KVR2FileManager.h"
#include "MartenManager.h"
#include "MartenUtility.h"
#include "ReadingProcessing.h"
#include "RequestIds.h"
#include "Util.h"

// Gathers the camera's results into one flat array, with the well at index w starting at w *
// kReadingWords. Without a file manager the array is empty, and without a camera it is all zeros,
// so its size alone does not prove that data came in.
std::vector<unsigned long> CInstrumentKTC::CollectReading()
{
    const int wells = m_pFileManager ? std::clamp(m_pFileManager->GetPlateSize(), 0, kMaxWells) : 0;
    std::vector<unsigned long> words(static_cast<size_t>(wells) * kReadingWords, 0);
    if (!m_pCamera)
        return words;
    for (int w = 0; w < wells; ++w) {
        unsigned long* out = words.data() + static_cast<size_t>(w) * kReadingWords;
        // A short result is wiped completely, so that half a well is never taken for data. Its
        // zero exposure times later make ComputeWellValues give final values of 0.
        if (m_pCamera->GetResults(w, out, kReadingWords) != kReadingWords) {
            std::fill(out, out + kReadingWords, 0ul);
            WriteInfoLog("Reading %d: no results for well %d, stored as zeros", m_pCamera->GetReadingNumber(),
                         w + 1);
        }
    }
    return words;
}

// Opens a reading: raises the count and clears the flags under one lock, so HandBackIfLatest never
// sees the new count together with flags not yet cleared.
void CInstrumentKTC::BeginReading()
{
    std::lock_guard<std::mutex> lock(m_readingLock);
    ++m_readingsRequested;
    m_nextReadingAllowed.store(0);
    m_pollingEnabled.store(0);
    m_readingProcessed.store(0);
}

// Set back on for the worker only while no later reading is open: that
// one's flags say when it may poll and whether a stop waits for it.
void CInstrumentKTC::HandBackIfLatest(int readingsRequested, std::atomic<int32_t>& flag)
{
    // If reading 3 is still being processed when BeginReading raises the count to 4, its hand-back
    // finds 4 instead of 3 and leaves the flag at 0. Comparing and storing share the lock, or a
    // reading opened between the two would have its cleared flag set again.
    std::lock_guard<std::mutex> lock(m_readingLock);
    if (m_readingsRequested.load() == readingsRequested)
        flag.store(1);
}

// Picks the frame, corrects every well, stores the records and commits the frame to the file.
// There is no early return: without a file manager, or with a finished document, the storing is
// skipped but the flags are still handed back and the worker is woken.
void CInstrumentKTC::ProcessReading(const std::vector<unsigned long>& words, const ReadingTaken& taken)
{
    const TCStatusRecord& status = taken.status;
    const bool simulated = m_pCamera && m_pCamera->IsSimulationMode();
    const bool bkgdCorrect = RegistryIsBKGDCorrectRunData();
    const int reading = taken.number;
    KVR2FileManager* fm = m_pFileManager;
    const std::string path = fm ? fm->GetFilePath() : std::string();

    // A finished document takes no more frames: its status stays "DONE".
    const bool done = fm && fm->IsAcquisitionDone();
    int pre = 0, post = 0;
    if (fm && !done && !path.empty()) {
        // The start time is set only while the document holds no acquisition yet, so later frames
        // do not move it.
        if (fm->IsAcquisitionZero()) {
            TimeStamp now;
            MakeTimeStamp(now);
            fm->SetAcqDataStartTime(now, kRawDataType);
        }
        fm->SetAcquisitionStatus(path.c_str(), "PROG");
        // Read before either flag is set below, so that setting one keeps the other as it was.
        fm->GetPrePostFlags(pre, post);
    }
    // Readings count from 1 and frames from 0, so reading 5 goes into frame 4, and a reading
    // number of 0 gives -1, which is not stored. A pre-read takes frame 0. A post-read takes frame
    // 1 after a pre-read and frame 0 without one.
    int frame = reading - 1;
    if (fm && !done) {
        if (m_nStartSubMode == kStartPreRead) {
            fm->SetPrePostFlags(1, post);
            frame = 0;
        } else if (m_nStartSubMode == kStartPostRead) {
            fm->SetPrePostFlags(pre, 1);
            frame = pre ? 1 : 0;
        }
    }
    // Polling may resume before the slow part. The status used below comes from the reading taken,
    // not from a later poll.
    HandBackIfLatest(taken.requested, m_pollingEnabled);

    const int wells = fm ? std::min(fm->GetPlateSize(), kMaxWells) : 0;
    // The plate size is asked for again here and may differ from the one the words were collected
    // for. The size test keeps the loop inside the array.
    if (fm && m_pCamera && wells > 0 && !done && frame >= 0 &&
        words.size() >= static_cast<size_t>(wells) * kReadingWords) {
        std::vector<float> offsets[4], slopes[4];
        bool haveOffsets = false, haveSlopes = false;
        if (m_nRunKind != kRunKindBackground) {
            // Pure dye runs want slopes every time, PCR runs only when the registry setting is on.
            // Other kinds use the offsets alone.
            const bool wantSlopes = m_nRunKind == kRunKindPureDye || (m_nRunKind == kRunKindPCR && bkgdCorrect);
            for (int f = 0; f < 4; ++f) {
                offsets[f].assign(wells, 0.f);
                slopes[f].assign(wells, 0.f);
            }
            CString folder;
            GetSystemFolder(11, folder, true);
            haveOffsets = wantSlopes ? ReadBackgroundWellData(folder, wells, offsets[0].data(), offsets[1].data(),
                                                              offsets[2].data(), offsets[3].data(), slopes[0].data(),
                                                              slopes[1].data(), slopes[2].data(), slopes[3].data())
                                     : ReadBackgroundWellData(folder, wells, offsets[0].data(), offsets[1].data(),
                                                              offsets[2].data(), offsets[3].data());
            // When the background files cannot be read, both flags stay false and the reading is
            // stored with bias and slope 0.
            haveSlopes = haveOffsets && wantSlopes;
        }
        const double ve = MartenUtility::GetVirtualExposure();
        MartenSpectrum spectrum(frame, 1);
        for (int w = 0; w < wells; ++w) {
            const unsigned long* in = words.data() + static_cast<size_t>(w) * kReadingWords;
            WellCalibration calibration[4];
            for (int f = 0; f < 4; ++f) {
                calibration[f].bias = haveOffsets ? offsets[f][w] : 0.0;
                // The slope is per unit of exposure, so it is scaled to the virtual exposure like
                // the values it is taken from: 0.02 at a virtual exposure of 1000 subtracts 20.
                calibration[f].slope = haveSlopes ? ve * slopes[f][w] : 0.0;
            }
            KVR2WellRecord record{};
            ComputeWellValues(in, calibration, ve, record.data, m_nRunKind == kRunKindPureDye, w);
            // Repeats for the log what ComputeWellValues does for filter 0, exposure 0 of the
            // first well. A change to that formula has to be made here as well.
            if (w == 0) {
                const double raw = static_cast<double>(static_cast<uint32_t>(in[12]));
                const double corrected = raw - calibration[0].bias;
                const int exposure = static_cast<int>(in[0]);
                WriteInfoLog("Well A1, Filter 0, Exposure 0: Raw data from Marten : reading(%d), "
                             "bias_corrected(%f) = nRawData(%d) - bias(%f), nExposureTime(%d)",
                             reading, corrected, static_cast<int>(in[12]), calibration[0].bias, exposure);
                if (exposure > 0) {
                    const double cooked = corrected * ve / exposure;
                    WriteAnalysisLog(false,
                                     "Well A1, Filter 0, Exposure 0: After normalization : reading(%d), "
                                     "lfCookedData(%f) = lfRawData(%f) * VIRTUAL_EXPOSURE(%f) / nExposureTime(%d)",
                                     reading, cooked, corrected, ve, exposure);
                    if (m_nRunKind == kRunKindPCR && haveSlopes)
                        WriteAnalysisLog(false,
                                         "Well A1, Filter 0, Exposure 0: After water plate subtraction : "
                                         "reading(%d), lfCookedData(%f) = lfCookedData(%f) - "
                                         "(lfSlope(%f)*MartenUtility::GetVirtualExposure()(%f))",
                                         reading, cooked - calibration[0].slope, cooked,
                                         haveSlopes ? slopes[0][w] : 0.0f, ve);
                }
            }
            const int well = w + 1;
            record.header[0] = static_cast<uint16_t>(well);
            // Only the low 16 bits fit the record: 70000 is stored as 4464.
            record.header[1] = static_cast<uint16_t>(status.methodSeconds & 0xFFFFu);
            record.header[2] = static_cast<uint16_t>(status.blockTemp);
            record.header[3] = taken.temperature;
            // Melting readings are stored with cycle 0, whatever the status says.
            record.header[4] = taken.melting ? 0 : status.cycle;
            record.header[5] = status.stage;
            record.header[6] = status.step;
            record.header[7] = 1;
            // Background runs keep all three exposures of each filter. For other kinds the choice
            // leaves one final value per filter, in slots 24 to 27, and zeros elsewhere.
            if (m_nRunKind != kRunKindBackground) {
                spectrum.Reset(frame, well);
                SetValues(spectrum, record.data, 36);
                if (simulated) {
                    SelectBestExposureSimulated(spectrum, RegistryGetSimSatLimit(), in, kReadingWords);
                } else {
                    // The low 16 bits of word 31 carry the saturation bits that SelectBestExposure
                    // reads, so they must be set before the call.
                    spectrum.m_nHeaderValue = static_cast<uint32_t>(in[31] & 0xFFFFu);
                    SelectBestExposure(spectrum);
                }
                for (int i = 0; i < 36; ++i)
                    record.data[i] = static_cast<uint16_t>(spectrum.GetValues()[i] & 0xFFFFu);
            }
            fm->SetAcqDataWellRecord(&record, frame, well, kRawDataType);
        }
        // A frame the file did not take (the disk full) lives only in
        // memory: the document is marked modified, so that its save and
        // its close ask for it.
        if (!path.empty()) {
            bool kept = fm->CommitAcqDataFrame(path.c_str(), frame, kRawDataType) == 0;
            // The flags tell a reopened document where its pre-read and
            // post-read frames lie: they go into the file with the frame.
            if (kept && (m_nStartSubMode == kStartPreRead || m_nStartSubMode == kStartPostRead))
                kept = fm->CommitPrePostFlags(path.c_str()) == 0;
            if (!kept && m_pHost)
                m_pHost->DoCommand(this, SH_CMD_SETMODIFIED, 0, 1);
        }
        // Posted even when the commit failed, since the frame is in memory by then.
        PostToStatus(WM_FRAME_STORED, 0, 0);
    }
    // Handed back only after the storing, so whoever waits for this flag finds the frame in place.
    // The worker is woken afterwards, when it can see the change.
    HandBackIfLatest(taken.requested, m_readingProcessed);
    WakeWorker();
}
