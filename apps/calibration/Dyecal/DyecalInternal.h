// The pure dye calibration application object of one document: views,
// menus, well names and cells as the background application has them, and
// the extraction of every well's normalised four-filter spectrum into the
// dye records of the system calibration file, with the check and repair of
// weak and corrupt wells on a plate of one dye.
#pragma once

#include "CalibrationInternal.h"
#include "UtilTypes.h"

#include <array>
#include <string>
#include <vector>

namespace orvex::dyecal {
const orvex::ap::ApplicationDescription& Description();
// m = the largest of 0 and the values; divided by m unless m is 0 or 1.
void Normalise(float values[4]);
} // namespace orvex::dyecal

class DyecalInternal : public CCalibrationInternal {
public:
    DyecalInternal(CXDispatch* shell, CPresentationGraphics* graphics);
    ~DyecalInternal() override;

    // Value 24 + filter (A to D) of wells 1, 2, ... up to the plate size and
    // count.
    void ReadFilterValues(float* values, int count, int filter);

    bool BackgroundExists();
    bool GetWellDyeName(int well, std::string& name);
    bool SameDyeInAllWells(char name[32]);
    // Wells (0-based) whose largest filter is below twice VE x the
    // background slope of that filter.
    std::vector<int32_t> FindWeakWells(const CDyeList& raw);

    // The extraction (command 5900); the result as the last extraction's.
    void ExtractPureSpectra();
    bool MixedPath();
    void FillMissingWells();
    bool SingleDyePath();

    bool m_bLastExtraction = false;

protected:
    intptr_t ModifiedAfterSave() const override { return 0; }
    void OnInitialUpdateEvent(intptr_t window) override;
    void OnMenuCommand(UINT command, intptr_t data) override;
    // Unclamped, as the instrument stored them.
    void LoadDisplayTable() override;

private:
    CString CalibrationFolder() const;
    // Saves and remembers whether every save of this extraction wrote.
    void Save(const CDyeList& records);

    bool m_bSavesWrote = true;
};
