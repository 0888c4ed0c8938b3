// The document's thermal profile. In memory it is a TAGTPROTOCOL; in the run
// document it is the thermal cycler's method record (538 bytes: a 48-byte head
// and 49 entries of 10 bytes, 16-bit values little-endian), with the sample
// volume kept apart in the document's global values.
#pragma once

#include "TProtocol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// What the profile needs of a run document: its sample volume and the bytes
// of its thermal profile chunk. The document model answers with its own
// result codes (0 done, -300 chunk missing).
class IThermalProgramStore {
public:
    virtual ~IThermalProgramStore() = default;
    virtual int GetSampleVolume() = 0; // 0 when the document holds none
    virtual int SetSampleVolume(int volume) = 0;
    virtual int GetThermocycleProgramInfo(std::vector<uint8_t>& bytes) = 0;
    virtual int ReplaceThermocycleProgram(std::span<const uint8_t> bytes) = 0;
};

class KVR2FileManager;

class CSHThermalProtocol : public TAGTPROTOCOL {
public:
    static constexpr std::size_t kMethodRecordSize = 538;
    static constexpr std::size_t kMethodHeadSize = 48;
    static constexpr int kMethodEntries = 49;
    static constexpr std::size_t kMethodEntrySize = 10;

    using MethodRecord = std::array<uint8_t, kMethodRecordSize>;
    using Stamp = std::array<uint8_t, 9>;

    static constexpr Stamp kFirstStamp = {99, 10, 2, 2, 10, 11, 12, 0, 0};
    static constexpr Stamp kSecondStamp = {98, 10, 2, 2, 10, 3, 1, 0, 0};

    // Reads the profile from the document (false) or writes it there (true).
    // A failed read leaves the profile as it was; a failed conversion leaves
    // the document as it was.
    bool Transfer(bool toDocument, IThermalProgramStore* document);
    // The same with the run document itself.
    bool Transfer(bool toDocument, KVR2FileManager* document);

    // Fills the profile from a stored record. The record is walked inside its
    // 49 entries and into at most 17 stages of 9 steps; a record of another
    // size or one that does not fit is refused and the profile stays as it
    // was. The sample volume is not part of the record and reads 0.
    bool FromMethodRecord(std::span<const uint8_t> record);

    // Builds the record from the profile; false when the profile needs more
    // than 49 entries or does not fit the record (the record is then to be
    // discarded).
    bool ToMethodRecord(MethodRecord& record);

    static void BeginMethodRecord(std::string_view name, std::string_view userName, const Stamp& first,
                                  const Stamp& second, MethodRecord& record);
    bool AddStageEntry(uint8_t repetitions, MethodRecord& record);
    bool AddStepEntry(const TAGTSTEP& step, MethodRecord& record);
    // The first entry after the stage entries and their steps; kMethodEntries
    // or more when none is free.
    static int FindFreeEntry(const MethodRecord& record);

    // One step entry at e (10 bytes): the hold, temperature and extension
    // time in the given byte order (the document keeps little-endian, the
    // thermal cycler takes big-endian), the extension temperature's low byte
    // and the ramp, at most 100.
    enum class ByteOrder { Little, Big };
    static void WriteStepEntry(uint8_t* e, uint16_t hold, uint16_t temperature, int16_t extensionTime,
                               uint8_t extensionTemp, uint16_t ramp, ByteOrder order);

    // The entry number of the stage entry being filled while a record is built.
    int32_t m_nStageEntry = 0;
};
