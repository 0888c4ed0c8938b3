// What the handlers of the request groups share.
#pragma once

#include "Collections.h"

#include <cstdint>

namespace orvex::hub {

// Writes value through the request's output word; nothing through null.
template <class T>
void PutOut(intptr_t out, T value)
{
    if (out)
        *reinterpret_cast<T*>(out) = value;
}

// The caller's text pointer as a text; empty for null.
inline CString TextIn(intptr_t word) { return word ? CString(reinterpret_cast<const char*>(word)) : CString(); }

} // namespace orvex::hub
