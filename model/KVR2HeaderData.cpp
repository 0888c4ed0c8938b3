/*
 * Holds the run header as fields and converts it to and from a big-endian byte record: a fixed
 * part, then one 32-bit usage word per row. The row count ties the two parts together, so whatever
 * changes m_Rows must also resize m_Usage before Encode runs.
 */
#include "KVR2HeaderData.h"

#include "Endian.h"

#include <cstring>

KVR2HeaderData::KVR2HeaderData() { SetDefaults(); }
KVR2HeaderData::~KVR2HeaderData() = default;
KVR2HeaderData::KVR2HeaderData(const KVR2HeaderData& other) = default;
KVR2HeaderData& KVR2HeaderData::operator=(const KVR2HeaderData& other) = default;

void KVR2HeaderData::SetDefaults()
{
    std::memcpy(m_Magic, "KVR2", 4);
    m_Format1 = 2;
    m_Format2 = 2;
    std::memcpy(m_AssayType, "AbsQ", 4);
    std::memcpy(m_RunKind, "RtRn", 4);
    std::memcpy(m_PlateType, "p9C ", 4);
    m_Rows = 8;
    m_Cols = 12;
    m_ThermoOffset = 0;
    m_ByteField = 0;
    std::memset(m_Text, ' ', sizeof m_Text);
    std::memcpy(m_Instrument, "Mart", 4);
    std::memcpy(m_Status, "ZERO", 4);
    m_RawDataOffset = 0;
    // Must come after m_Rows is set, since it sizes the table from it; here it makes 8 words.
    ResizeUsage();
}

void KVR2HeaderData::Reset()
{
    // The codes are four bytes with no terminator, padded with blanks.
    for (char* code : {m_Magic, m_AssayType, m_RunKind, m_PlateType, m_Instrument, m_Status})
        std::memset(code, ' ', 4);
    m_Format1 = m_Format2 = 0;
    m_Rows = m_Cols = 0;
    m_ThermoOffset = m_RawDataOffset = 0;
    m_ByteField = 0;
    std::memset(m_Text, ' ', sizeof m_Text);
    m_Usage.clear();
}

// Discards earlier usage; 4095 sets the low twelve bits of each word, whatever m_Cols is.
void KVR2HeaderData::ResizeUsage() { m_Usage.assign(m_Rows, 4095u); }

void KVR2HeaderData::Encode(std::vector<uint8_t>& out) const
{
    // The length follows m_Usage, not m_Rows: 8 entries add 32 bytes, and none leaves just the
    // fixed part.
    out.assign(kFieldBytes + 4 * m_Usage.size(), 0);
    uint8_t* p = out.data();
    std::memcpy(p + 0, m_Magic, 4);
    kvr::PutU16BE(p + 4, m_Format1);
    kvr::PutU16BE(p + 6, m_Format2);
    std::memcpy(p + 8, m_AssayType, 4);
    std::memcpy(p + 12, m_RunKind, 4);
    std::memcpy(p + 16, m_PlateType, 4);
    kvr::PutU16BE(p + 20, m_Rows);
    kvr::PutU16BE(p + 22, m_Cols);
    kvr::PutU32BE(p + 24, m_ThermoOffset);
    p[28] = m_ByteField;
    // Bytes 29 to 59, filling the gap between the single byte at 28 and the code at 60.
    std::memcpy(p + 29, m_Text, 31);
    std::memcpy(p + 60, m_Instrument, 4);
    std::memcpy(p + 64, m_Status, 4);
    kvr::PutU32BE(p + 68, m_RawDataOffset);
    for (size_t r = 0; r < m_Usage.size(); ++r)
        kvr::PutU32BE(p + kFieldBytes + 4 * r, m_Usage[r]);
}

// The caller must supply kFieldBytes plus 4 bytes per stored row, as no length is passed to check.
bool KVR2HeaderData::Decode(const uint8_t* p)
{
    const uint16_t rows = kvr::GetU16BE(p + 20);
    // Tested before any member is assigned, so a refused record leaves the object unchanged.
    if (rows > kMaxRows)
        return false;
    std::memcpy(m_Magic, p + 0, 4);
    m_Format1 = kvr::GetU16BE(p + 4);
    m_Format2 = kvr::GetU16BE(p + 6);
    std::memcpy(m_AssayType, p + 8, 4);
    std::memcpy(m_RunKind, p + 12, 4);
    std::memcpy(m_PlateType, p + 16, 4);
    m_Rows = rows;
    m_Cols = kvr::GetU16BE(p + 22);
    m_ThermoOffset = kvr::GetU32BE(p + 24);
    m_ByteField = p[28];
    std::memcpy(m_Text, p + 29, 31);
    std::memcpy(m_Instrument, p + 60, 4);
    std::memcpy(m_Status, p + 64, 4);
    m_RawDataOffset = kvr::GetU32BE(p + 68);
    // Gives the table its m_Rows entries before the loop indexes them.
    ResizeUsage();
    for (uint16_t r = 0; r < m_Rows; ++r)
        m_Usage[r] = kvr::GetU32BE(p + kFieldBytes + 4 * r);
    return true;
}
