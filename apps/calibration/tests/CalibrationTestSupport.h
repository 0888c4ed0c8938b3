// What the calibration tests share: a fixture with fresh roots, a program
// folder of its own (so the calibration folder is the test's), a strict
// presenter, and a background document with its host.
//
// The application objects made in a test are destroyed with the test, as
// the host destroys them with the document.
#pragma once

#include "CalibrationDocument.h"
#include "CalibrationHost.h"
#include "IAP.h"
#include "QUResultsGrid.h"
#include "TestSupport.h"
#include "Util.h"

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace caltest {

// Exposure times 100, 200 and 400 ms with counts that fit offset + slope x.
std::array<kxtest::FilterExposures, 4> LineReading(double offset, double slope,
                                                   std::array<uint16_t, 3> exposures = {100, 200, 400});

class CalibrationTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh document of the type and size, every well but those listed
    // read once on the line 100 + 10 x, and its host.
    void MakeDocument(int assayType = 950, int wells = 96, const std::vector<int>& withoutFrames = {});

    std::filesystem::path CalibrationFolder() const { return HomeDir() / "Calibration"; }
    std::filesystem::path CalibrationFile() const { return CalibrationFolder() / "Calibration.bin"; }

    // A started application object of the kind, destroyed at the end.
    template <class App>
    App* Start()
    {
        auto* app = new App(host.get(), nullptr);
        m_apps.push_back(app);
        app->CreateApplication();
        return app;
    }

    std::unique_ptr<kxtest::CalibrationDocument> document;
    std::unique_ptr<CalibrationHost> host;
    orvex::testing::StrictPresenter presenter;

private:
    std::filesystem::path m_programFolder;
    std::vector<IAP*> m_apps;
};

// A results grid's rows, texts in logical order (Well, Sample Name,
// Intensity).
std::vector<std::vector<std::string>> GridRows(const CQUResultsGrid& grid);

// The background block of a calibration file: 8 x wells floats after the
// header; empty when the file is shorter.
std::vector<float> ReadBlock(const std::filesystem::path& file, int wells);

} // namespace caltest
