// The record of one allelic marker: a name and the two detectors it pairs,
// detector 1 for allele X and detector 2 for allele Y, and the call a well's
// marker slot carries (4 when there is none). The document's marker store
// and the marker library hold these; requests copy them out whole.
#pragma once

#include "Collections.h"

#include <cstdint>

struct TAGMARKER {
    // No call made: the same value an unset marker slot of a well holds.
    static constexpr int32_t kNoCall = 4;

    CString name;
    CString detector1;
    CString detector2;
    int32_t call = kNoCall;

    TAGMARKER() = default;
    TAGMARKER(const TAGMARKER&) = default;
    TAGMARKER& operator=(const TAGMARKER& other)
    {
        if (this != &other) {
            name = other.name;
            detector1 = other.detector1;
            detector2 = other.detector2;
            call = other.call;
        }
        return *this;
    }
    virtual ~TAGMARKER() = default;

    void Clear()
    {
        name.clear();
        detector1.clear();
        detector2.clear();
        call = kNoCall;
    }

    CString GetName() const { return name; }
    CString GetDetector1() const { return detector1; }
    CString GetDetector2() const { return detector2; }
    CString SetName(const CString& text) { return name = text; }
    CString SetDetector1(const CString& text) { return detector1 = text; }
    CString SetDetector2(const CString& text) { return detector2 = text; }
};
