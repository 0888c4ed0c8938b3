// What the pure dye extraction and the corrupt-well repair add to the
// shared utilities: well labels and neighbours on the plate, the mean and
// sample standard deviation of a set of values, and the arithmetic on the
// dye records (free functions, so the shared record stays plain for every
// reader).
#pragma once

#include "Collections.h"
#include "UtilTypes.h"

#include <cstdint>
#include <vector>

// Wells from 0 in row order. False (and an empty label) off the plate.
bool GetWellLabel(int well, int rows, int columns, CString& label);
// The wells touching well, up-left to down-right, those off the plate left
// out (three for a corner, five on an edge).
void GetNeighbourWells(int well, std::vector<int32_t>& neighbours, int rows, int columns);
// Mean and sample standard deviation (n - 1); both 0 without values, the
// deviation 0 for one value or when rounding would make it negative.
void MeanAndSD(double& mean, double& standardDeviation, const double* values, int count);
void MeanAndSDOfFloats(double& mean, double& standardDeviation, const std::vector<float>& values);

namespace dye {
void Abs(CDyeListEntry& entry);
void Divide(CDyeListEntry& entry, float divisor);
void Add(CDyeListEntry& entry, const CDyeListEntry& other);
void Subtract(CDyeListEntry& entry, const CDyeListEntry& other);
// Filters 0 to 3; any other number means filter A.
float GetValue(const CDyeListEntry& entry, int filter);
void SetValue(CDyeListEntry& entry, int filter, float value);
// The four values added in single precision.
float SumOfValues(const CDyeListEntry& entry);
} // namespace dye
