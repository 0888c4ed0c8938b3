// The acceptance step both automatic threshold searches take: the curves'
// values at their second-derivative peaks (A) against their values before
// the exponential rise (B). Each search keeps its own bound on the steps.
#pragma once

#include <cfloat>
#include <cstddef>
#include <vector>

namespace kxthreshold {

// Entries that hold no value.
inline constexpr float kNoValue = -999.99f;
// A threshold at or above this is refused.
inline constexpr float kThresholdLimit = 10000.0f;

// One step over the entries that hold a value: with the smallest A and the
// largest B (the first of equal ones), true and the threshold when the largest
// B is at most the smallest A and at most 0.1, the smallest A is at least 0.05
// and there was a real A at all. Otherwise the entry of the smallest A leaves
// A and that of the largest B leaves B (entry 0 when there was none), each
// one shorter, and the answer is false.
inline bool AcceptanceStep(std::vector<float>& a, std::vector<float>& b, float& threshold)
{
    float smallestA = FLT_MAX, largestB = FLT_MIN;
    size_t atA = 0, atB = 0;
    bool anyA = false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != kNoValue && a[i] < smallestA) {
            smallestA = a[i];
            atA = i;
            anyA = true;
        }
    for (size_t i = 0; i < b.size(); ++i)
        if (b[i] != kNoValue && b[i] > largestB) {
            largestB = b[i];
            atB = i;
        }
    if (anyA && largestB <= smallestA && largestB <= 0.1f && smallestA >= 0.05f) {
        threshold = smallestA;
        return true;
    }
    if (atA < a.size())
        a.erase(a.begin() + std::ptrdiff_t(atA));
    if (atB < b.size())
        b.erase(b.begin() + std::ptrdiff_t(atB));
    return false;
}

} // namespace kxthreshold
