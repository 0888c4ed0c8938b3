// The program as a lab user meets it for a calibration: installed with
// the two calibration applications and the instrument plug-in on the
// simulated instrument, New Document from the File menu, the run from the
// Instrument tab on the manual clock, the extraction from the application's
// menu.
#pragma once

#include "RunBench.h"

#include "Dialog.h"
#include "SHProgramApp.h"
#include "TestSupport.h"

#include <QString>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class CSHDoc;
class CInstrumentKTC;

namespace caltest {

// The calibration plate's wells, and the command of either calibration
// application's menu that runs its extraction.
constexpr int kWells = 96;
constexpr UINT kExtract = 5900;

class CalibrationProgram : public orvex::testing::TempRootTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path Install() const { return Base() / "install"; }
    std::filesystem::path Runtime() const { return Base() / "run"; }
    // Where the instrument reads and the applications write the system
    // calibration, and its name in simulation.
    std::filesystem::path CalibrationFolder() const;
    std::filesystem::path CalibrationFile() const { return CalibrationFolder() / "SimCalibration.bin"; }

    bool StartProgram();
    void Drain();
    // File > New with the assay chosen by its listed text; the new document.
    CSHDoc* NewDocument(const std::string& assay);
    // Saved under path as the Pure Spectra manager saves its documents.
    bool SaveAs(CSHDoc* doc, const std::filesystem::path& path);
    // A click on the Instrument tab's label, then on Start; runs to the
    // end on the manual clock, moved on by the instrument's poll interval
    // (0: the run bench's). False when the run did not start or end.
    bool RunFromInstrumentTab(CSHDoc* doc, int pollMs = 0);
    // An application menu command (5900: the extraction) as its menu item
    // sends it; false when nothing took it.
    bool ApplicationCommand(UINT id);
    // Request 4266 of the document: what it writes for the background check.
    int CheckBackground(CSHDoc* doc);
    std::vector<std::string> Boxes() const;

    martentest::RunClock clock;
    orvex::ScopedClock useClock{clock};
    orvex::testing::StrictPresenter presenter;
    orvex::fw::ScriptedModals scripts;
    std::unique_ptr<CSHProgramApp> app;
};

} // namespace caltest
