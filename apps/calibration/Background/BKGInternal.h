// The background calibration application object of one document: its views
// and menus, the default well names, the plate grid cells, and the
// extraction that fits every well's offset and slope per filter and writes
// them as the background block of the system calibration file.
#pragma once

#include "CalibrationInternal.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orvex::bkg {

// The library's description (TAGAPPINFO) and its resources.
const orvex::ap::ApplicationDescription& Description();

// Byte-swaps the 32-bit word at offset 32 of a record.
void SwapRecordWord32(void* record);

// Never read by the program; kept in the object as the record lays it out.
struct AppSwapRecord {
    uint32_t code = 0x61707020; // 'app '
    uint32_t reserved = 0;
    void (*swap)(void*) = &SwapRecordWord32;
    uint32_t end = 0;
};

// One filter's fitted line.
struct BackgroundLine {
    double offset = 0;
    double slope = 0;
};

// The fit of a filter's three points: x the exposure times in ms, the
// intensities normalised to the virtual exposure. False when the exposures
// hold a 0 or are all equal (no line).
bool FitBackground(const double exposures[3], const double intensities[3], double virtualExposure,
                   BackgroundLine& line);

} // namespace orvex::bkg

class BKGInternal : public CCalibrationInternal {
public:
    BKGInternal(CXDispatch* shell, CPresentationGraphics* graphics);
    ~BKGInternal() override;

    // The extraction (command 5900).
    void ExtractBackground();

    orvex::bkg::AppSwapRecord m_AppSwapRecord;

protected:
    // Kept as the application always did: saving marks the document
    // modified again.
    intptr_t ModifiedAfterSave() const override { return 1; }
    void OnInitialUpdateEvent(intptr_t window) override;
    void OnMenuCommand(UINT command, intptr_t data) override;
    void LoadDisplayTable() override;
};
