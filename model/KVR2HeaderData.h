// The 1024-byte header every run document and embedded plate begins with.
#pragma once

#include "Component.h"

#include <cstdint>
#include <vector>

class KVR2FILE_API KVR2HeaderData {
public:
    static constexpr int kHeaderBytes = 1024;
    static constexpr int kFieldBytes = 72;
    // More rows than this would put masks past the header's end.
    static constexpr int kMaxRows = (kHeaderBytes - kFieldBytes) / 4;

    KVR2HeaderData();
    ~KVR2HeaderData();
    KVR2HeaderData(const KVR2HeaderData& other);
    KVR2HeaderData& operator=(const KVR2HeaderData& other);

    void SetDefaults();
    // The emptied state of a reset document: blanks and zeros, no masks.
    void Reset();
    // Remakes the masks for the current row count, 4095 each.
    void ResizeUsage();

    // Serialised form: 72 bytes of fields and rows masks.
    void Encode(std::vector<uint8_t>& out) const;
    // Parses the fields from 1024 bytes; false when the row count does not
    // fit the header.
    bool Decode(const uint8_t* bytes);

    char m_Magic[4];
    uint16_t m_Format1 = 2;
    uint16_t m_Format2 = 2;
    char m_AssayType[4];
    char m_RunKind[4];
    char m_PlateType[4];
    uint16_t m_Rows = 8;
    uint16_t m_Cols = 12;
    uint32_t m_ThermoOffset = 0;
    uint8_t m_ByteField = 0;
    char m_Text[31];
    char m_Instrument[4];
    char m_Status[4];
    uint32_t m_RawDataOffset = 0;
    // One mask per row; empty when absent.
    std::vector<uint32_t> m_Usage;
};
