// The raw acquisition block of a run (RAWa, and the reporter blocks of the
// same layout): well numbers, two time stamps and one frame per reading,
// each frame one record per well.
#pragma once

#include "Component.h"
#include "UtilTypes.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// One well's reading as the instrument fills it: header[0] holds the well
// number (never 0 in a reading); header[0..7] and data[0..31] are stored.
struct KVR2WellRecord {
    uint16_t header[8];
    uint16_t data[36];
};

// A frame handed in or out: the filler allocates records with new[], the
// owner frees them with delete[].
struct KVR2FrameData {
    KVR2WellRecord* records = nullptr;
    uint16_t count = 0;
};

struct KVR2AcquisitionData {
    KVR2FrameData* frames = nullptr;
    int count = 0;
};

constexpr int kRawDataType = 34; // RAWa

class KVR2FILE_API CAcqDataComp : public CComponent {
public:
    static constexpr uint32_t kRecordBytes = 80;
    static constexpr uint32_t kFixedBytes = 18; // version, stamps, N
    static constexpr int kCapacityStep = 40;

    explicit CAcqDataComp(const char* tag = "RAWa");
    // Frames with fewer records than the first frame's count are left out.
    CAcqDataComp(const char* tag, const KVR2FrameData* frame);
    CAcqDataComp(const char* tag, const KVR2AcquisitionData* data);
    CAcqDataComp(const char* tag, const uint16_t* wells, uint16_t n);

    void CopyFrom(const CComponent* source) override;
    void AllocBody() override;
    void FreeBody() override;
    int WriteBody(CFile* file) override;
    int ReadBody(CFile* file) override;

    void SetWellNumbers(const uint16_t* numbers, uint16_t n);
    // Copies the first N records of frame into frame number index (at most
    // one past the last); false when frame holds fewer than N records.
    bool AddFrame(int index, const KVR2FrameData* frame);
    int GetFrameCount() const { return m_FrameCount; }
    uint16_t GetWellCount() const { return m_N; }
    const std::vector<uint16_t>& GetWellNumbers() const { return m_Wells; }
    // Position of the first equal entry of the list, or -1.
    int GetWellIndex(uint16_t well) const;
    int GetCapacity() const { return m_Capacity; }

    // Sets a record. A frame above the counted frames is refused; the next
    // frame counts at its first record holding a reading.
    bool SetRecord(int frame, int index, const KVR2WellRecord& record);
    // The record, or null beyond the counted frames or wells.
    const KVR2WellRecord* GetRecord(int frame, int index) const;
    // The N records of a counted frame, in the order of the well numbers;
    // null beyond the counted frames and for a frame that holds no record
    // (whose wells have no reading). For readers that take every well of a
    // frame, without a call per record.
    const KVR2WellRecord* GetFrameRecords(int frame) const
    {
        return frame >= 0 && frame < m_FrameCount ? m_Frames[size_t(frame)].get() : nullptr;
    }

    // The N records of a frame as they lie in the file.
    void EncodeFrame(int frame, std::vector<uint8_t>& out) const;
    // Body bytes before the first frame.
    uint32_t PrefixBytes() const { return kFixedBytes + 2u * m_N; }

    // Changes whenever a reading that was already there may have changed:
    // a record of any frame but the newest one, the well numbers, or the
    // whole body. Appending a frame and filling in the newest one keep it,
    // so that work done on the frames before the newest stays good while it
    // does. Unique across blocks, so that a block made anew never matches.
    uint64_t GetRevision() const { return m_Revision; }

    TimeStamp m_Start{};
    TimeStamp m_End{};

private:
    void GrowToHold(int frame);
    KVR2WellRecord* Slot(int frame);
    void UpdateSize();
    void RebuildIndex();
    void Revise();

    std::vector<uint16_t> m_Wells;
    std::vector<std::unique_ptr<KVR2WellRecord[]>> m_Frames; // capacity slots
    std::unordered_map<uint16_t, int> m_Index;
    uint16_t m_Version = 2;
    uint16_t m_N = 0;
    uint16_t m_StampLength = 12;
    int m_Capacity = kCapacityStep;
    int m_FrameCount = 0;
    uint64_t m_Revision = 0;
};

// Decodes one record of 80 bytes; data[32..35] become 0.
KVR2FILE_API void DecodeWellRecord(const uint8_t* bytes, KVR2WellRecord& record);
KVR2FILE_API void EncodeWellRecord(const KVR2WellRecord& record, uint8_t* bytes);
