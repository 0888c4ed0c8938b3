/*
 * Builds calibration plates for tests on top of TestDocument. The constructor stamps the header
 * codes, and each setter then turns its input into a 32-value spectrum and hands it to
 * SetSpectrum. SetValue alone works from m_Values, which it grows on demand, so that single values
 * set one by one add up.
 */
#include "CalibrationDocument.h"

#include <cmath>
#include <cstring>

namespace kxtest {

CalibrationDocument::CalibrationDocument(int assayType, int plateSize) : TestDocument(plateSize)
{
    std::memcpy(Manager().GetHeader().m_AssayType, assayType == 951 ? "PDye" : "BGND", 4);
    // A plate type the document does not know: a plate size of 0.
    if (plateSize != 96 && plateSize != 384)
        std::memcpy(Manager().GetHeader().m_PlateType, "????", 4);
    SetDone(true);
}

void CalibrationDocument::SetDone(bool done) { Manager().SetAcquisitionStatus(done ? "DONE" : "PROG"); }

void CalibrationDocument::SetValue(int frame, int well, int index, uint16_t value)
{
    // Frames lie one after another and wells count from 1: with a PlateSize() of 96, frame 2, well
    // 5 is entry 2 * 96 + 4 = 196.
    const size_t at = static_cast<size_t>(frame) * static_cast<size_t>(PlateSize()) + static_cast<size_t>(well - 1);
    if (m_Values.size() <= at)
        m_Values.resize(at + 1);
    m_Values[at][static_cast<size_t>(index)] = value;
    SetSpectrum(frame, well, m_Values[at]);
}

void CalibrationDocument::SetBackgroundReading(int frame, int well, const std::array<FilterExposures, 4>& filters,
                                               double virtualExposure)
{
    std::array<uint16_t, 32> values{};
    for (int f = 0; f < 4; ++f)
        for (int k = 0; k < 3; ++k) {
            const double x = filters[static_cast<size_t>(f)].exposureMs[static_cast<size_t>(k)];
            const double count = filters[static_cast<size_t>(f)].counts[static_cast<size_t>(k)];
            values[static_cast<size_t>(3 * f + k)] = static_cast<uint16_t>(x);
            // A count of 500 at exposure 20 and virtual exposure 16 is stored as 500 * 16 / 20 =
            // 400. An exposure of 0 stores 0 instead of dividing by it.
            values[static_cast<size_t>(12 + 3 * f + k)] =
                static_cast<uint16_t>(x > 0 ? std::lround(count * virtualExposure / x) : 0);
        }
    SetSpectrum(frame, well, values);
}

void CalibrationDocument::SetDyeReading(int frame, int well, const std::array<uint16_t, 4>& filtersAtoD)
{
    std::array<uint16_t, 32> values{};
    for (int f = 0; f < 4; ++f)
        values[static_cast<size_t>(24 + f)] = filtersAtoD[static_cast<size_t>(f)];
    SetSpectrum(frame, well, values);
}

} // namespace kxtest
