// CXErr: the 32-bit result every request handler and many operations return.
// Class id in the high 16 bits, message id in the low 16, each a signed short.
// 0 means done, -1 means the receiver does not handle the request.
//
// Every member is inline so that each library compiles its own copy; only
// DisplayMessageIfErr lives in the support library (Baselib).
#pragma once

#include <cstdint>

class CXErr {
public:
    CXErr() : m_value(0) {}
    CXErr(long value) : m_value(static_cast<int32_t>(value)) {}

    long GetID() const { return m_value; }
    short GetClassID() const { return static_cast<short>(m_value >> 16); }
    short GetMsgID() const { return static_cast<short>(static_cast<uint16_t>(m_value & 0xFFFF)); }

    void SetClassID(short classId)
    {
        const uint32_t v = (static_cast<uint32_t>(static_cast<uint16_t>(classId)) << 16) |
                           (static_cast<uint32_t>(m_value) & 0xFFFFu);
        m_value = static_cast<int32_t>(v);
    }
    void SetMsgID(short msgId)
    {
        const uint32_t v = (static_cast<uint32_t>(m_value) & 0xFFFF0000u) |
                           static_cast<uint32_t>(static_cast<uint16_t>(msgId));
        m_value = static_cast<int32_t>(v);
    }

    // The comparisons look at all 32 bits at once, never at one half.
    int operator==(long value) const { return m_value == static_cast<int32_t>(value) ? 1 : 0; }
    int operator==(const CXErr& other) const { return m_value == other.m_value ? 1 : 0; }
    int operator!=(long value) const { return m_value != static_cast<int32_t>(value) ? 1 : 0; }
    CXErr& operator=(const CXErr& other)
    {
        m_value = other.m_value;
        return *this;
    }
    CXErr(const CXErr& other) = default;

    // Shows a message box with the three texts when this holds an error
    // (anything but 0); nothing otherwise. Defined in Baselib.
    void DisplayMessageIfErr(const char* action, const char* reason, const char* advice) const;

private:
    int32_t m_value;
};

static_assert(sizeof(CXErr) == 4, "CXErr is exactly one 32-bit value");
