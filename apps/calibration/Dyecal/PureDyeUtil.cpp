/*
 * Plate geometry, spread statistics and record arithmetic, with no state kept between calls. Wells
 * count from 0 in row order, so row and column come from dividing by the column count. The dye
 * functions that modify a record do so in place, and the corrupt-well search chains them: add and
 * divide for a mean, then subtract, take absolute values and sum for a score.
 */
#include "PureDyeUtil.h"

#include <cmath>
#include <cstdio>

bool GetWellLabel(int well, int rows, int columns, CString& label)
{
    label.clear();
    if (well < 0 || columns < 1 || well >= rows * columns)
        return false;
    // With 12 columns well 13 is row 1, column 1 and reads B2, while well 312 is row 26 and reads
    // AA1.
    const int row = well / columns;
    char text[32];
    // Past the 26th row two letters, as the image library labels its wells.
    if (row / 26 == 0)
        std::snprintf(text, sizeof text, "%c%d", 'A' + row, well % columns + 1);
    else
        std::snprintf(text, sizeof text, "%c%c%d", 64 + row / 26, 65 + row % 26, well % columns + 1);
    label = text;
    return true;
}

void GetNeighbourWells(int well, std::vector<int32_t>& neighbours, int rows, int columns)
{
    neighbours.clear();
    if (columns < 1)
        return;
    // The well must lie on the plate. On 8 rows of 12, well 0 is top and left and keeps 1, 12 and
    // 13; on a single-row plate a well is both top and bottom, so just left and right can remain.
    const bool top = well < columns;
    const bool bottom = well >= (rows - 1) * columns;
    const bool left = well % columns == 0;
    const bool right = well % columns == columns - 1;
    const struct {
        bool off;
        int offset;
    } around[] = {
        {top || left, -columns - 1}, {top, -columns},         {top || right, -columns + 1}, {left, -1},
        {right, 1},                  {bottom || left, columns - 1}, {bottom, columns},      {bottom || right, columns + 1},
    };
    for (const auto& n : around)
        if (!n.off)
            neighbours.push_back(well + n.offset);
}

void MeanAndSD(double& mean, double& standardDeviation, const double* values, int count)
{
    mean = 0;
    standardDeviation = 0;
    double sum = 0, squares = 0;
    bool allEqual = true;
    for (int i = 0; values && i < count; ++i) {
        sum += values[i];
        squares += values[i] * values[i];
        allEqual = allEqual && values[i] == values[0];
    }
    // Equal values spread by nothing, whatever the rounding of the sums.
    if (count > 1 && !allEqual) {
        // Squares minus q is the sum of squared deviations without a second pass: 1, 2 and 3 give
        // 14 - 12 = 2, halved to a variance of 1.
        const double q = sum * sum / count;
        if (squares > q)
            standardDeviation = std::sqrt((squares - q) / (count - 1));
    }
    if (count > 0)
        mean = sum / count;
}

void MeanAndSDOfFloats(double& mean, double& standardDeviation, const std::vector<float>& values)
{
    const std::vector<double> widened(values.begin(), values.end());
    MeanAndSD(mean, standardDeviation, widened.data(), static_cast<int>(widened.size()));
}

namespace dye {

// Must come before SumOfValues in a score, or differences of opposite sign would cancel.
void Abs(CDyeListEntry& e)
{
    for (float& v : e.m_Values)
        v = std::fabs(v);
}

// The divisor must not be 0; FindCorruptWells divides just when it has counted a record.
void Divide(CDyeListEntry& e, float divisor)
{
    for (float& v : e.m_Values)
        v /= divisor;
}

void Add(CDyeListEntry& e, const CDyeListEntry& other)
{
    for (int f = 0; f < 4; ++f)
        e.m_Values[f] += other.m_Values[f];
}

void Subtract(CDyeListEntry& e, const CDyeListEntry& other)
{
    for (int f = 0; f < 4; ++f)
        e.m_Values[f] -= other.m_Values[f];
}

float GetValue(const CDyeListEntry& e, int filter) { return e.m_Values[filter >= 0 && filter < 4 ? filter : 0]; }

void SetValue(CDyeListEntry& e, int filter, float value) { e.m_Values[filter >= 0 && filter < 4 ? filter : 0] = value; }

float SumOfValues(const CDyeListEntry& e) { return e.m_Values[0] + e.m_Values[1] + e.m_Values[2] + e.m_Values[3]; }

} // namespace dye
