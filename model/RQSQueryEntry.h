// One entry of a study query: a detector and a sample to compare. The host
// sets only the two names.
#pragma once

#include "Collections.h"

#include <cstdint>
#include <utility>

class CRQSQueryEntry : public CObject {
public:
    CRQSQueryEntry() = default;
    CRQSQueryEntry(CString detector, CString sample) : m_Detector(std::move(detector)), m_Sample(std::move(sample)) {}

    CString m_Detector;
    CString m_Sample;
    CString m_Text;
    int m_Value = -1;
    uint8_t m_Flag = 1;
};
