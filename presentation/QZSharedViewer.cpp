/*
 * Holds the helpers that the viewers share: requests to the host, the steps of becoming current or
 * leaving, and C string handling for the chart callbacks.
 */
#include "QZSharedViewer.h"

#include "Panel.h"
#include "QZInternal.h"
#include "RequestIds.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qzview {

int AskHostInt(CXDispatch* host, CXDispatch* sender, int32_t request, intptr_t param)
{
    // Preset so that a missing host, or one that writes nothing, reads as 0.
    int value = 0;
    if (host)
        host->DoCommand(sender, request, param, reinterpret_cast<intptr_t>(&value));
    return value;
}

bool ActivateViewer(IPanel& panel, CXDispatch* host, CXDispatch* sender)
{
    if (host)
        host->DoCommand(sender, SH_CMD_SHOWPLATEGRIDFIXED, 3, 150);
    const bool filled = panel.Populate(POPULATE_ACTIVATE);
    if (filled)
        panel.ShowWindow(SW_SHOW);
    return filled;
}

void DeactivateViewer(IPanel& panel, CXDispatch* host, CXDispatch* sender)
{
    if (host)
        host->DoCommand(sender, SH_CMD_HIDEPLATEGRID, 0, 0);
    panel.ShowWindow(SW_HIDE);
}

CPresentationGraphics* GraphicsOf(CXDispatch* qz)
{
    auto* internal = dynamic_cast<CQZInternal*>(qz);
    return internal ? internal->GetPresentationGraphics() : nullptr;
}

void CopyText(char* buffer, int16_t size, const char* text)
{
    if (!buffer || size <= 0)
        return;
    // One character is kept for the terminator: "Cycle" into a buffer of 4 becomes "Cyc".
    const size_t n = std::min(std::strlen(text), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

bool SameTextIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // One text has ended here, so they are equal only if both have: "ab" against "abc" compares 0
    // with 'c' and fails.
    return *a == *b;
}

} // namespace qzview
