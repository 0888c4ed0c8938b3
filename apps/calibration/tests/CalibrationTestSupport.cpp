/*
 * Builds the surroundings of a calibration test and turns what the test leaves behind into plain
 * vectors. SetUp points the program path into a folder under the test's own root, MakeDocument
 * replaces document and host as a pair, and TearDown destroys the started applications while that
 * host still exists. GridRows and ReadBlock then give a grid or a written file a form that can be
 * compared directly.
 */
#include "CalibrationTestSupport.h"

#include <algorithm>
#include <cstring>

namespace caltest {

std::array<kxtest::FilterExposures, 4> LineReading(double offset, double slope, std::array<uint16_t, 3> exposures)
{
    std::array<kxtest::FilterExposures, 4> filters{};
    for (auto& f : filters) {
        f.exposureMs = exposures;
        for (size_t k = 0; k < 3; ++k)
            f.counts[k] = offset + slope * exposures[k];
    }
    return filters;
}

void CalibrationTest::SetUp()
{
    m_programFolder = Base() / "program";
    std::filesystem::create_directories(m_programFolder);
    orvex::util::SetProgramPathForTesting((m_programFolder / "orvexk4q").string());
}

void CalibrationTest::TearDown()
{
    for (IAP* app : m_apps)
        app->DestroyApplication();
    m_apps.clear();
    orvex::util::SetProgramPathForTesting({});
}

void CalibrationTest::MakeDocument(int assayType, int wells, const std::vector<int>& withoutFrames)
{
    // The old host was built on the old document's raw pointer, so it goes before that document is
    // replaced.
    host.reset();
    document = std::make_unique<kxtest::CalibrationDocument>(assayType, wells);
    std::vector<uint16_t> framed;
    for (int w = 1; w <= wells; ++w)
        if (std::find(withoutFrames.begin(), withoutFrames.end(), w) == withoutFrames.end())
            framed.push_back(static_cast<uint16_t>(w));
    document->SetWellsWithFrames(framed);
    for (uint16_t w : framed)
        document->SetBackgroundReading(0, w, LineReading(100, 10), 16);
    host = std::make_unique<CalibrationHost>(document.get());
}

std::vector<std::vector<std::string>> GridRows(const CQUResultsGrid& grid)
{
    std::vector<std::vector<std::string>> rows;
    for (ROWCOL r = 1; r <= grid.GetRowCount(); ++r) {
        std::vector<std::string> row;
        for (int16_t l = 0; l < 3; ++l)
            row.push_back(grid.GetValueRowCol(r, grid.GridColumn(l)));
        rows.push_back(row);
    }
    return rows;
}

std::vector<float> ReadBlock(const std::filesystem::path& file, int wells)
{
    const std::string bytes = orvex::testing::ReadAll(file);
    // An 8-byte header, then eight 4-byte floats per well: 96 wells need 8 + 3072 = 3080 bytes.
    // Any records behind the block are ignored.
    const size_t need = 8 + 32 * static_cast<size_t>(wells);
    if (bytes.size() < need)
        return {};
    std::vector<float> block(8 * static_cast<size_t>(wells));
    std::memcpy(block.data(), bytes.data() + 8, block.size() * 4);
    return block;
}

} // namespace caltest
