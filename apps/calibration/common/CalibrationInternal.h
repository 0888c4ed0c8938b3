// The application object both calibration applications derive from: the
// events they handle alike (menus, initial update, save, cells, selection,
// commands, pop-up rules, report settings) with hooks for what differs,
// and the plate grid's display values.
#pragma once

#include "APFramework.h"
#include "CalibrationCommon.h"

class CCalibrationResultsViewer;

#include <array>
#include <vector>

class CCalibrationInternal : public CAPInternal {
public:
    CCalibrationInternal(CXDispatch* shell, CPresentationGraphics* graphics);
    // The document destroys its application before its views' windows.
    ~CCalibrationInternal() override;

    // Every event answers 0, in the library's resource scope.
    CXErr DoCommand(CXDispatch* sender, int32_t request, intptr_t param, intptr_t data) override;

    bool ReadWellAverage(float values[orvex::cal::kSpectrumValues], int well);
    CXDispatch* Shell() const { return m_pShell; }

    ONSELECTWELL m_Selection;
    // The cells' values by filter A to D, one per well of the plate.
    std::array<std::vector<float>, 4> m_DisplayValues;
    bool m_bDisplayLoaded = false;
    bool m_bViewsCreated = false;
    // The Report tab's viewer; null before the views and after its window.
    CCalibrationResultsViewer* m_pResultsViewer = nullptr;

protected:
    int GetExportMenuId() const override { return 137; }
    // The data of the request 4260 after a save.
    virtual intptr_t ModifiedAfterSave() const = 0;
    // Names the wells, then makes the views once.
    virtual void OnInitialUpdateEvent(intptr_t window) = 0;
    virtual void OnMenuCommand(UINT command, intptr_t data) = 0;
    // The viewer's report settings, once the viewer exists.
    void OnReportSettings() override;
    // Fills m_DisplayValues; sets m_bDisplayLoaded when a value is not 0.
    virtual void LoadDisplayTable() = 0;

private:
    void DrawWell(const orvex::cal::CalibrationCell& cell);
};
