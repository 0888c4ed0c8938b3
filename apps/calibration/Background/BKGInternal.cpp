/*
 * Fits a straight line per well and filter to a finished background run and writes the offsets and
 * slopes to the system calibration file. Menu command 5900 leads to ExtractBackground, which reads
 * each well through ReadWellAverage, hands three points per filter to FitBackground and saves only
 * when every fit succeeded. The initial update names the wells and creates the views once, while
 * LoadDisplayTable fills the plate grid from the same averaged values. Requests to the document go
 * through SendToShell.
 */
#include "BKGInternal.h"

#include "APUtil.h"
#include "BKGResultsViewer.h"
#include "CalibrationFile.h"
#include "DocumentQueries.h"
#include "KVR2FileManager.h"
#include "Menu.h"
#include "MenuResources.h"
#include "ModuleScope.h"
#include "Presenter.h"
#include "RequestIds.h"
#include "RptSettings.h"
#include "Util.h"
#include "WellRecord.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace orvex::bkg {

namespace {

constexpr const char kOutcomeCaption[] = "KVR Calibration";
constexpr int kCalibrationFolder = 11;
constexpr int kFilters = 4;
constexpr int kSlots = 12;

void RegisterResources(const std::string& module)
{
    using orvex::fw::RegisterMenuResource;
    // The ids here have to match the cases in OnMenuCommand; an item without a case there would
    // end in the "Command Not Handled" box.
    RegisterMenuResource(module, 131, {{MF_SEPARATOR, 0, "", {}}, {MF_STRING, 5900, "&Extract Background", {}}});
    RegisterMenuResource(module, 137,
                         {{MF_STRING, 4007, "&Sample Setup...", {}},
                          {MF_SEPARATOR, 0, "", {}},
                          {MF_STRING, 4009, "S&pectra", {}}});
    orvex::ap::RegisterReportSettingsTemplate(module);
}

void Message(const char* text, unsigned icon)
{
    orvex::Presenter().MessageBox(GetMainWindowHandle(), text, kOutcomeCaption, orvex::mb::OK | icon);
}

} // namespace

const orvex::ap::ApplicationDescription& Description()
{
    static const orvex::ap::ApplicationDescription description{kAppTypeBackground, kAppStampCalibration,
                                                               "Background", &RegisterResources};
    return description;
}

// Reverses bytes 32 to 35 in place, so 0x11223344 becomes 0x44332211 and a second call restores
// it. The record must be at least 36 bytes long; null is ignored. Working on single bytes puts no
// alignment demand on the record.
void SwapRecordWord32(void* record)
{
    if (!record)
        return;
    uint8_t* p = static_cast<uint8_t*>(record) + 32;
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

bool FitBackground(const double exposures[3], const double intensities[3], double virtualExposure,
                   BackgroundLine& line)
{
    line = BackgroundLine{};
    if (virtualExposure <= 0)
        return false;
    for (int k = 0; k < 3; ++k)
        if (exposures[k] == 0)
            return false;
    // Three equal exposures give no spread in x, so the slope would be undefined; two equal ones
    // still leave a line.
    if (exposures[0] == exposures[1] && exposures[1] == exposures[2])
        return false;
    // Turns each normalised intensity back into the reading at its own exposure, so the line runs
    // over exposure time. With a virtual exposure of 500, exposures 100, 200, 400 and intensities
    // of 1000 each, y is 200, 400, 800: slope 2, offset 0.
    double y[3];
    for (int k = 0; k < 3; ++k)
        y[k] = intensities[k] * exposures[k] / virtualExposure;
    LeastSquaresFit(exposures, y, 3, &line.offset, &line.slope);
    return std::isfinite(line.offset) && std::isfinite(line.slope);
}

} // namespace orvex::bkg

BKGInternal::BKGInternal(CXDispatch* shell, CPresentationGraphics* graphics) : CCalibrationInternal(shell, graphics)
{
}

BKGInternal::~BKGInternal() = default;

void BKGInternal::OnInitialUpdateEvent(intptr_t window)
{
    if (window)
        m_pAppWnd = reinterpret_cast<CWnd*>(window);
    const int wells = orvex::cal::PlateSize(this, m_pShell);
    // Naming runs on every call, ahead of the m_bViewsCreated test; the name offered for well 7 is
    // "BKGD 7".
    orvex::cal::NameUnnamedWells(this, m_pShell, wells, [](int well) {
        char name[32];
        std::snprintf(name, sizeof name, "BKGD %d", well);
        return std::string(name);
    });
    if (m_bViewsCreated)
        return;
    orvex::cal::ViewsSetup setup;
    setup.holdSeconds = 600;
    setup.runType = 3;
    setup.makeReport = [this](CWnd* parent, const RECT& rect) -> IPanel* {
        auto* viewer = new BKGResultsViewer(this, m_pShell);
        // A viewer whose window could not be created has no other owner yet, so it is deleted
        // here.
        if (!viewer->Create(nullptr, WS_CHILD, rect, parent, 0, nullptr)) {
            delete viewer;
            return nullptr;
        }
        return viewer;
    };
    orvex::cal::Views views;
    // The flag is set only on success, so a failed creation is tried again at the next call. The
    // cast relies on the report panel being the viewer made above.
    if (orvex::cal::CreateViews(this, m_pShell, m_pQZ, m_pAppWnd, setup, views)) {
        m_bViewsCreated = true;
        m_pResultsViewer = static_cast<CCalibrationResultsViewer*>(views.report);
    }
}

void BKGInternal::OnMenuCommand(UINT command, intptr_t data)
{
    switch (command) {
        case 4007:
            SendToShell(SH_CMD_EXPORTSAMPLESETUP, 0, 0);
            return;
        case 4009:
            SendToShell(SH_CMD_EXPORTSPECTRA, 0, 0);
            return;
        case 4400:
            return;
        case 5900:
            ExtractBackground();
            return;
        // Answers through the caller's int, whose address arrives in data.
        case 5901:
            if (data)
                *reinterpret_cast<int*>(data) = 1;
            return;
        default:
            orvex::Presenter().MessageBox(GetMainWindowHandle(), "Command Not Handled", orvex::ap::kCaption,
                                          orvex::mb::OK);
            return;
    }
}

void BKGInternal::ExtractBackground()
{
    using namespace orvex::bkg;
    int done = 0;
    SendToShell(SH_CMD_ISACQUISITIONDONE, 0, reinterpret_cast<intptr_t>(&done));
    static const char kIncomplete[] = "Could not Extract Background because the data is incomplete.\n"
                                      "Re-run the Background data for this file before Extracting.";
    if (done == 0) {
        Message(kIncomplete, orvex::mb::ICONINFORMATION);
        return;
    }
    const int wells = orvex::cal::PlateSize(this, m_pShell);
    CString folder;
    GetSystemFolder(kCalibrationFolder, folder, true);

    // Every well's twelve intensities; the first well's exposure times
    // stand for the whole plate.
    std::vector<double> intensities(static_cast<size_t>(std::max(wells, 0)) * kSlots, 0.0);
    double exposures[kSlots] = {};
    bool everyWell = wells > 0;
    for (int well = 1; well <= wells; ++well) {
        float values[orvex::cal::kSpectrumValues];
        if (!ReadWellAverage(values, well)) {
            everyWell = false;
            break;
        }
        // Slots 0 to 11 are exposure times, 12 to 23 the intensities in the same order. The
        // fraction is dropped, so 99.8 counts as 99.
        if (well == 1)
            for (int s = 0; s < kSlots; ++s)
                exposures[s] = std::trunc(values[s]);
        for (int s = 0; s < kSlots; ++s)
            intensities[static_cast<size_t>(well - 1) * kSlots + s] = values[kSlots + s];
    }

    // offsets A-D, then slopes A-D, one float per well each.
    std::array<std::vector<float>, 2 * kFilters> block;
    bool fitted = everyWell;
    const double ve = GetVirtualExposure();
    // A negative plate size would become a huge size_t, so it is treated as 0 wells.
    for (auto& a : block)
        a.assign(static_cast<size_t>(std::max(wells, 0)), 0.0f);
    for (int well = 1; fitted && well <= wells; ++well)
        for (int f = 0; f < kFilters && fitted; ++f) {
            // Each filter owns three consecutive slots: for well 2 and f = 2 the exposures start
            // at 6 and the intensities at 1 * 12 + 6 = 18. The offset lands in block[2][1], the
            // slope in block[6][1].
            BackgroundLine line;
            fitted = FitBackground(&exposures[3 * f], &intensities[static_cast<size_t>(well - 1) * kSlots + 3 * f],
                                   ve, line);
            block[static_cast<size_t>(f)][static_cast<size_t>(well - 1)] = static_cast<float>(line.offset);
            block[static_cast<size_t>(kFilters + f)][static_cast<size_t>(well - 1)] = static_cast<float>(line.slope);
        }

    // Without a value for every well and filter the calibration file is
    // left exactly as it was.
    bool saved = false;
    if (fitted) {
        SendToShell(SH_CMD_SETANALYZED, 0, 0);
        saved = SaveBackgroundCalibration(folder, wells, block[0].data(), block[1].data(), block[2].data(),
                                          block[3].data(), block[4].data(), block[5].data(), block[6].data(),
                                          block[7].data());
    }
    SendToShell(SH_CMD_POPULATE, 0, 0);
    if (!fitted) {
        Message(kIncomplete, orvex::mb::ICONINFORMATION);
        return;
    }
    if (saved) {
        Message("Background Extraction Complete", orvex::mb::ICONINFORMATION);
        SendToShell(SH_CMD_RESULTSCHANGED, 0, 0);
    } else {
        Message("Background Extraction Failed", orvex::mb::ICONERROR);
    }
}

void BKGInternal::LoadDisplayTable()
{
    const int wells = orvex::cal::PlateSize(this, m_pShell);
    for (auto& a : m_DisplayValues)
        a.assign(static_cast<size_t>(std::max(wells, 0)), 0.0f);
    for (int well = 1; well <= wells; ++well) {
        float values[orvex::cal::kSpectrumValues];
        ReadWellAverage(values, well);
        for (int k = 0; k < 4; ++k) {
            // Negative averages show as 0. The loaded flag is only raised here, so a plate of
            // zeros leaves it as it was.
            const float v = std::max(values[24 + k], 0.0f);
            m_DisplayValues[static_cast<size_t>(k)][static_cast<size_t>(well - 1)] = v;
            if (v != 0)
                m_bDisplayLoaded = true;
        }
    }
}
