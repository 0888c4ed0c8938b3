// The threshold search shared by the plate's automatic threshold and the
// study's common one. Each search walks its own number of steps; a step either
// accepts the smallest A as the threshold or drops the most doubtful pair of
// candidates.
#pragma once

#include <vector>

namespace kxthreshold {

// Entries of A and B that hold no value.
inline constexpr float kNoValue = -999.99f;
// A threshold at or above this is refused.
inline constexpr float kThresholdLimit = 10000.0f;

// One step over a (curve values at the second-derivative peak) and b (values
// before the exponential start). Among the entries holding a value (not
// kNoValue, finite) it takes the smallest A and the largest B, the first of
// equal ones. When there is a smallest A, the largest B (the smallest positive
// float when b holds none) is at most that A and at most 0.1, and that A is at
// least 0.05, the answer is true with the A in threshold. Otherwise the
// entries of that A and that B (index 0 when there was none) are removed,
// each array one shorter (an empty array stays empty), threshold is left
// alone and the answer is false.
bool AcceptanceStep(std::vector<float>& a, std::vector<float>& b, float& threshold);

// Whether an accepted threshold may stand.
inline bool IsUsableThreshold(float threshold) { return threshold < kThresholdLimit; }

} // namespace kxthreshold
