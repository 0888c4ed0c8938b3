// The calibration a document carries: the pure dye spectra (PDYE) and the
// background per well (BKGD), both inside the container CALI. Both chunks
// are a 72-byte fixed part followed by entries; the fixed part is kept as
// read, and only the record fields pass to and from the records.
#pragma once

#include "Component.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One dye of a pure dye calibration. Values are 32-bit words as they lie in
// memory (a float's bits, little-endian on disk).
struct KVR2FILE_API KVR2PureDyeEntry {
    uint16_t m_FirstId = 0;
    uint16_t m_SecondId = 0;
    uint16_t m_EntryNumber = 0; // the 0-based well index a dye list reports
    uint8_t m_Spare[2] = {0, 0};
    std::vector<uint8_t> m_Name; // at most 255 bytes
    uint16_t m_Colour[3] = {0, 0, 0};
    std::vector<uint32_t> m_Values; // at most 255

    void SetValueCount(uint8_t count) { m_Values.assign(count, 0); }
    void SetName(const std::string& name);
    std::string GetName() const { return std::string(m_Name.begin(), m_Name.end()); }
    void SetIdentifiers(uint16_t first, uint16_t second, uint16_t entryNumber);
    void SetColour(uint16_t red, uint16_t green, uint16_t blue);
    // Bytes on disk: 16 + name length + 4 x value count.
    uint32_t DiskSize() const { return 16u + static_cast<uint32_t>(m_Name.size() + 4 * m_Values.size()); }
};

// One background entry: four u16 (the third 189 when cleared), name, values.
struct KVR2FILE_API KVR2BGCEntry {
    uint16_t m_Words[4] = {0, 0, 189, 0};
    std::vector<uint8_t> m_Name;
    std::vector<uint32_t> m_Values;

    void SetValueCount(uint8_t count) { m_Values.assign(count, 0); }
    void SetName(const std::string& name);
    std::string GetName() const { return std::string(m_Name.begin(), m_Name.end()); }
    void SetIdentifiers(uint16_t first, uint16_t second, uint16_t third, uint16_t fourth);
    uint32_t DiskSize() const { return 10u + static_cast<uint32_t>(m_Name.size() + 4 * m_Values.size()); }
};

// The in-memory record of a calibration chunk.
template <class Entry>
struct KVR2CalibRecord {
    KVR2CalibRecord() = default;
    explicit KVR2CalibRecord(uint16_t count) { SetEntryCount(count); }

    uint8_t m_Code[4] = {0, 0, 0, 0};
    uint32_t m_Field2 = 10;
    uint16_t m_Field4 = 0;
    uint32_t m_Field5 = 0;
    uint8_t m_Field6[4] = {0, 0, 0, 0};
    uint8_t m_Field7[4] = {0, 0, 0, 0};
    std::vector<Entry> m_Entries;

    uint16_t GetEntryCount() const { return static_cast<uint16_t>(m_Entries.size()); }
    // The entries are made anew, each in its cleared state.
    void SetEntryCount(uint16_t count) { m_Entries.assign(count, Entry()); }
};

struct KVR2FILE_API KVR2PureDye : KVR2CalibRecord<KVR2PureDyeEntry> {
    using KVR2CalibRecord::KVR2CalibRecord;
};
struct KVR2FILE_API KVR2BGC : KVR2CalibRecord<KVR2BGCEntry> {
    using KVR2CalibRecord::KVR2CalibRecord;
};

// A PDYE or BKGD chunk. Field6At is where the fixed part keeps record
// field 6 (field 7 follows it).
template <class Record, class Entry, unsigned Field6At>
class KVR2FILE_API CCalibTableComp : public CComponent {
public:
    static constexpr uint32_t kFixedBytes = 72;

    explicit CCalibTableComp(const char* tag);
    CCalibTableComp(const char* tag, const Record& record);

    void CopyFrom(const CComponent* source) override;
    void FreeBody() override;
    int WriteBody(CFile* file) override;
    int ReadBody(CFile* file) override;

    void FromRecord(const Record& record);
    void ToRecord(Record& record) const;
    uint16_t GetEntryCount() const { return static_cast<uint16_t>(m_Entries.size()); }
    const std::vector<Entry>& GetEntries() const { return m_Entries; }
    const std::array<uint8_t, kFixedBytes>& GetFixedPart() const { return m_Fixed; }

private:
    void UpdateSize();

    std::array<uint8_t, kFixedBytes> m_Fixed{};
    std::vector<Entry> m_Entries;
};

using CPureDyeComp = CCalibTableComp<KVR2PureDye, KVR2PureDyeEntry, 20>;
using CBackgroundComp = CCalibTableComp<KVR2BGC, KVR2BGCEntry, 16>;

extern template class CCalibTableComp<KVR2PureDye, KVR2PureDyeEntry, 20>;
extern template class CCalibTableComp<KVR2BGC, KVR2BGCEntry, 16>;

// CALI: at most one PDYE and one BKGD, in the order they were added.
class KVR2FILE_API CCalibrationComp : public CContainerComp {
public:
    explicit CCalibrationComp(const char* tag = "CALI") : CContainerComp(tag) {}
};

// The factory's maker for CALI, PDYE and BKGD.
KVR2FILE_API std::unique_ptr<CComponent> MakeCalibrationComponent(const char* tag);
