/*
 * Tries the current candidates once and thins both arrays on refusal, so that a caller repeating
 * the call with the same arrays works through them pair by pair.
 */
#include "KXThresholdAcceptance.h"

#include <cfloat>
#include <cmath>

namespace kxthreshold {

namespace {

// A damaged curve's NaN or infinite value must not push a sound well's
// value out.
bool HoldsValue(float v) { return v != kNoValue && std::isfinite(v); }

} // namespace

bool AcceptanceStep(std::vector<float>& a, std::vector<float>& b, float& threshold)
{
    size_t smallestAt = 0, largestAt = 0;
    float smallest = FLT_MAX, largest = FLT_MIN;
    bool haveA = false, haveB = false;
    for (size_t i = 0; i < a.size(); ++i)
        if (HoldsValue(a[i]) && (!haveA || a[i] < smallest)) {
            smallest = a[i];
            smallestAt = i;
            haveA = true;
        }
    for (size_t i = 0; i < b.size(); ++i)
        if (HoldsValue(b[i]) && (!haveB || b[i] > largest)) {
            largest = b[i];
            largestAt = i;
            haveB = true;
        }
    // With a = {0.08, 0.3} and b = {0.02, 0.09}, 0.09 is above 0.08, so both are dropped; the next
    // step sets 0.02 against 0.3 and accepts 0.3.
    if (haveA && largest <= smallest && largest <= 0.1f && smallest >= 0.05f) {
        threshold = smallest;
        return true;
    }
    if (!a.empty())
        a.erase(a.begin() + static_cast<std::ptrdiff_t>(smallestAt));
    if (!b.empty())
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(largestAt));
    return false;
}

} // namespace kxthreshold
