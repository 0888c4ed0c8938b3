/*
 * Turns a finished pure dye run into one normalised four-filter spectrum per well and writes these
 * to the system calibration file. ExtractPureSpectra picks between two routes: SingleDyePath, for
 * a plate with the same dye in all wells, may repair a few bad wells first, while MixedPath saves
 * the usable wells of differing dyes and FillMissingWells then adds averages for the wells a dye
 * lacks. Both routes need an existing background calibration. Save notes a failed write in
 * m_bSavesWrote, which ExtractPureSpectra sets at the start and reads at the end to choose its
 * message.
 */
#include "DyecalInternal.h"

#include "CalibrationFile.h"
#include "DocumentQueries.h"
#include "DyecalResultsViewer.h"
#include "KVR2FileManager.h"
#include "Menu.h"
#include "MenuResources.h"
#include "ModuleScope.h"
#include "PlateGeometry.h"
#include "Presenter.h"
#include "PureDyeDataListMgr.h"
#include "PureDyeUtil.h"
#include "RequestIds.h"
#include "RptSettings.h"
#include "Util.h"
#include "WellRecord.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace orvex::dyecal {

namespace {

constexpr int kCalibrationFolder = 11;
constexpr const char kOutcomeCaption[] = "KVR Calibration";
constexpr const char kMixedCaption[] = "Pure Spectra Plug-in";
// Up to 4 wells may be repaired in one plate; a fifth makes SingleDyePath refuse the extraction.
constexpr int kMaxRepairs = 4;
constexpr int kMaxLabels = 8;

void RegisterResources(const std::string& module)
{
    using orvex::fw::RegisterMenuResource;
    RegisterMenuResource(module, 131,
                         {{MF_SEPARATOR, 0, "", {}},
                          {MF_STRING, 5900, "&Extract Pure Spectra", {}},
                          {MF_SEPARATOR, 0, "", {}},
                          {MF_STRING, 5903, "&Pure Spectra Manager", {}},
                          {MF_SEPARATOR, 0, "", {}},
                          {MF_STRING, 4010, "&Omit Well", {}}});
    RegisterMenuResource(module, 137,
                         {{MF_STRING, 4008, "&Sample Setup...", {}},
                          {MF_SEPARATOR, 0, "", {}},
                          {MF_STRING, 4011, "S&pectra...", {}}});
    orvex::ap::RegisterReportSettingsTemplate(module);
}

int Box(const std::string& text, const char* caption, unsigned flags)
{
    return orvex::Presenter().MessageBox(GetMainWindowHandle(), text, caption, flags);
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The index is zero-based, while wells in shell requests count from 1, so well 1 is stored as
// index 0.
std::unique_ptr<CDyeListEntry> Entry(const std::string& name, int index, const float values[4])
{
    auto e = std::make_unique<CDyeListEntry>();
    e->m_Name = name;
    e->m_Index = index;
    std::copy(values, values + 4, e->m_Values);
    return e;
}

} // namespace

const orvex::ap::ApplicationDescription& Description()
{
    static const orvex::ap::ApplicationDescription description{kAppTypePureDye, kAppStampCalibration, "Pure Spectra",
                                                               &RegisterResources};
    return description;
}

// Scales the four values so that the largest becomes 1: {200, 800, 400, 100} turns into {0.25, 1,
// 0.5, 0.125}. The maximum starts at 0, so a set without a positive value is left alone and never
// divides by zero.
void Normalise(float values[4])
{
    float m = 0;
    for (int f = 0; f < 4; ++f)
        m = std::max(m, values[f]);
    if (m != 0 && m != 1)
        for (int f = 0; f < 4; ++f)
            values[f] /= m;
}

} // namespace orvex::dyecal

using orvex::dyecal::Box;

DyecalInternal::DyecalInternal(CXDispatch* shell, CPresentationGraphics* graphics)
    : CCalibrationInternal(shell, graphics)
{
}

DyecalInternal::~DyecalInternal() = default;

// Writes values[well - 1] for wells 1 up to the smaller of plate size and count; further entries
// keep what the caller put there. A filter outside 0 to 3 leaves the array untouched. Each call
// reads the wells' whole spectra again to pick one number from each.
void DyecalInternal::ReadFilterValues(float* values, int count, int filter)
{
    if (!values || filter < 0 || filter > 3)
        return;
    const int wells = orvex::cal::PlateSize(this, m_pShell);
    for (int well = 1; well <= wells && well <= count; ++well) {
        float spectrum[orvex::cal::kSpectrumValues];
        ReadWellAverage(spectrum, well);
        values[well - 1] = spectrum[24 + filter];
    }
}

void DyecalInternal::OnInitialUpdateEvent(intptr_t window)
{
    if (window)
        m_pAppWnd = reinterpret_cast<CWnd*>(window);
    const int wells = orvex::cal::PlateSize(this, m_pShell);
    std::string dye = orvex::dyecal::Upper(ReadPureDyeName());
    if (dye.size() > 255)
        dye.resize(255);
    orvex::cal::NameUnnamedWells(this, m_pShell, wells, [&dye](int) { return dye; });
    if (m_bViewsCreated)
        return;
    orvex::cal::ViewsSetup setup;
    setup.holdSeconds = 300;
    setup.runType = 4;
    setup.makeReport = [this](CWnd* parent, const RECT& rect) -> IPanel* {
        auto* viewer = new DyecalResultsViewer(this, m_pShell);
        if (!viewer->Create(nullptr, WS_CHILD, rect, parent, 0xFFFF, nullptr)) {
            delete viewer;
            return nullptr;
        }
        return viewer;
    };
    orvex::cal::Views views;
    if (orvex::cal::CreateViews(this, m_pShell, m_pQZ, m_pAppWnd, setup, views)) {
        m_bViewsCreated = true;
        m_pResultsViewer = static_cast<CCalibrationResultsViewer*>(views.report);
        // Only reached when the views have just been created, so the wizard request does not go
        // out at each update.
        SendToShell(SH_CMD_PUREDYEWIZARD, 0, 0);
    }
}

void DyecalInternal::OnMenuCommand(UINT command, intptr_t data)
{
    switch (command) {
        case 4008:
            SendToShell(SH_CMD_EXPORTSAMPLESETUP, 0, 0);
            return;
        case 4010:
            SendToShell(SH_CMD_OMITWELL, 1, 0);
            return;
        case 4011:
            SendToShell(SH_CMD_EXPORTSPECTRA, 0, 0);
            return;
        case 4400:
            return;
        case 5900:
            ExtractPureSpectra();
            return;
        case 5901:
            if (data)
                *reinterpret_cast<int*>(data) = 1;
            return;
        case 5903:
            SendToShell(SH_CMD_PUREDYEMANAGER, 0, 0);
            return;
        default:
            Box("Command Not Handled", orvex::ap::kCaption, orvex::mb::OK);
            return;
    }
}

void DyecalInternal::LoadDisplayTable()
{
    const int wells = orvex::cal::PlateSize(this, m_pShell);
    for (int f = 0; f < 4; ++f) {
        auto& a = m_DisplayValues[static_cast<size_t>(f)];
        a.assign(static_cast<size_t>(std::max(wells, 0)), 0.0f);
        ReadFilterValues(a.data(), wells, f);
        // Any non-zero value in a filter raises the flag, and nothing here lowers it again.
        m_bDisplayLoaded = m_bDisplayLoaded || std::any_of(a.begin(), a.end(), [](float v) { return v != 0; });
    }
}

// ---------------------------------------------------------------- extraction

CString DyecalInternal::CalibrationFolder() const
{
    CString folder;
    GetSystemFolder(orvex::dyecal::kCalibrationFolder, folder, true);
    return folder;
}

// Only ever clears the flag. A run may save twice, in MixedPath and in FillMissingWells, and a
// success of the second must not hide a failure of the first.
void DyecalInternal::Save(const CDyeList& records)
{
    if (!SavePureDyeCalibration(CalibrationFolder(), records))
        m_bSavesWrote = false;
}

bool DyecalInternal::BackgroundExists()
{
    const int wells = orvex::cal::PlateSize(this, m_pShell);
    if (wells < 1)
        return false;
    // No arrays are passed, so only the return value matters: whether background data can be read
    // for this plate size.
    return ReadBackgroundWellData(CalibrationFolder(), wells);
}

// A well counts as usable when it has at least one frame, is not omitted and has a sample name.
// The name comes back in its stored case; on false it is empty.
bool DyecalInternal::GetWellDyeName(int well, std::string& name)
{
    name.clear();
    if (orvex::cal::FramesInWell(this, m_pShell, well) < 1)
        return false;
    TAGWELL record;
    SendToShell(SH_CMD_GETWELL, well, reinterpret_cast<intptr_t>(&record));
    if (record.omitted || ArrayText(record.sampleName).empty())
        return false;
    name = std::string(ArrayText(record.sampleName));
    return true;
}

// Compares every later well with well 1, case included, so "Dye1" and "DYE1" count as different.
// On false the name is all zeros. Omitted wells and the frames of well 1 are not looked at here;
// ExtractPureSpectra covers both through GetWellDyeName.
bool DyecalInternal::SameDyeInAllWells(char name[32])
{
    const int wells = orvex::cal::PlateSize(this, m_pShell);
    std::memset(name, 0, 32);
    TAGWELL first;
    SendToShell(SH_CMD_GETWELL, 1, reinterpret_cast<intptr_t>(&first));
    const std::string_view firstName = ArrayText(first.sampleName);
    // Room for the terminator is kept, so 31 characters fit. A longer name leaves the buffer
    // empty, and the first comparison below then fails.
    if (firstName.size() < 32)
        std::memcpy(name, firstName.data(), firstName.size());
    for (int well = 2; well <= wells; ++well) {
        TAGWELL record;
        SendToShell(SH_CMD_GETWELL, well, reinterpret_cast<intptr_t>(&record));
        const std::string_view sample = ArrayText(record.sampleName);
        if (orvex::cal::FramesInWell(this, m_pShell, well) < 1 || sample.empty() || !name[0] || sample != name) {
            std::memset(name, 0, 32);
            return false;
        }
    }
    return true;
}

// Lists the wells whose strongest filter does not reach twice the background. It needs the raw
// values, because normalised ones would peak at 1. An empty result can also mean that no
// background was read, so SingleDyePath checks for one beforehand.
std::vector<int32_t> DyecalInternal::FindWeakWells(const CDyeList& raw)
{
    std::vector<int32_t> weak;
    const int wells = static_cast<int>(raw.size());
    std::array<std::vector<float>, 4> slopes;
    for (auto& s : slopes)
        s.assign(static_cast<size_t>(std::max(wells, 0)), 0.0f);
    if (wells < 1 || !ReadBackgroundWellData(CalibrationFolder(), wells, nullptr, nullptr, nullptr, nullptr,
                                             slopes[0].data(), slopes[1].data(), slopes[2].data(), slopes[3].data()))
        return weak;
    const double ve = GetVirtualExposure();
    for (const auto& e : raw) {
        int p = 0;
        for (int f = 1; f < 4; ++f)
            if (e->m_Values[f] > e->m_Values[p])
                p = f;
        const size_t w = static_cast<size_t>(e->m_Index);
        // slope * ve is the background's growth with exposure, taken at the virtual exposure. With
        // ve 500 and slope 2 the limit is 2 * 500 * 2 = 2000: a peak of 1999 is weak, 2000 is not.
        // The offset plays no part.
        if (w < slopes[0].size() && e->m_Values[p] < 2 * ve * slopes[static_cast<size_t>(p)][w])
            weak.push_back(e->m_Index);
    }
    return weak;
}

void DyecalInternal::ExtractPureSpectra()
{
    int done = 0;
    SendToShell(SH_CMD_ISACQUISITIONDONE, 0, reinterpret_cast<intptr_t>(&done));
    if (done == 0) {
        Box("Could not Extract Pure Spectra because the data is incomplete.\nRe-run the Pure Spectra data for this "
            "file before Extracting.",
            orvex::dyecal::kOutcomeCaption, orvex::mb::OK | orvex::mb::ICONINFORMATION);
        return;
    }
    // Has to precede both routes, because Save can only lower it.
    m_bSavesWrote = true;
    const int wells = orvex::cal::PlateSize(this, m_pShell);
    char name[32];
    bool single = SameDyeInAllWells(name);
    std::string ignored;
    // An equal name alone is not enough: each well must also have frames and not be omitted. One
    // omitted well thus sends a plate with a single dye down the mixed route.
    for (int well = 1; single && well <= wells; ++well)
        single = GetWellDyeName(well, ignored);
    bool result = false;
    if (single) {
        result = SingleDyePath();
    } else {
        result = MixedPath();
        if (result)
            FillMissingWells();
    }
    m_bLastExtraction = result;
    // The route has already shown its own message, or the user cancelled the repair.
    if (!result)
        return;
    if (m_bSavesWrote) {
        Box("Pure Spectra Extraction Complete", orvex::dyecal::kOutcomeCaption,
            orvex::mb::OK | orvex::mb::ICONINFORMATION);
        SendToShell(SH_CMD_RESULTSCHANGED, 0, 0);
    } else {
        Box("Pure Spectra Extraction Failed", orvex::ap::kCaption, orvex::mb::OK | orvex::mb::ICONEXCLAMATION);
    }
}

// Normalises and saves every well with a usable dye name; wells without one are skipped. True
// means that at least one record was built, not that the write succeeded, which m_bSavesWrote
// tells.
bool DyecalInternal::MixedPath()
{
    const bool background = BackgroundExists();
    const int wells = orvex::cal::PlateSize(this, m_pShell);
    CDyeList records;
    if (background && wells >= 1) {
        std::array<std::vector<float>, 4> values;
        for (int f = 0; f < 4; ++f) {
            values[static_cast<size_t>(f)].assign(static_cast<size_t>(wells), 0.0f);
            ReadFilterValues(values[static_cast<size_t>(f)].data(), wells, f);
        }
        for (int well = 1; well <= wells; ++well) {
            std::string dye;
            if (!GetWellDyeName(well, dye))
                continue;
            float v[4];
            for (int f = 0; f < 4; ++f)
                v[f] = values[static_cast<size_t>(f)][static_cast<size_t>(well - 1)];
            orvex::dyecal::Normalise(v);
            records.push_back(orvex::dyecal::Entry(orvex::dyecal::Upper(dye), well - 1, v));
        }
        if (!records.empty())
            Save(records);
    }
    const bool any = !records.empty();
    if (any) {
        SendToShell(SH_CMD_SETANALYZED, 0, 0);
    } else {
        const char* text = !background ? "Pure Spectra Extraction Could not proceed, no background calibration exists"
                           : wells == 0
                               ? "Pure Spectra Extraction Could not proceed, wells = 0"
                               : "Pure Spectra Extraction Detected an Unknown Error.\n\nSome wells may have "
                                 "inconsistent Dye setup information";
        Box(text, orvex::dyecal::kMixedCaption, orvex::mb::OK | orvex::mb::ICONERROR);
    }
    SendToShell(SH_CMD_POPULATE, 0, 0);
    return any;
}

// Completes each dye that has a record within the plate, so that it ends up with one for every
// well index. The file is read back, so dyes found in it take part even if this run did not
// measure them. With filter 0 at 0.8 and 1.0 in the two wells a dye has, its other wells get 0.9.
// The mean is stored as it comes out, without another Normalise.
void DyecalInternal::FillMissingWells()
{
    const int wells = orvex::cal::PlateSize(this, m_pShell);
    CString path;
    AppendPath(path, CalibrationFolder(), GetCalibrationFileName());
    CDyeList loaded;
    LoadCalibrationDyeList(path, loaded);
    std::vector<std::string> names;
    for (const auto& e : loaded)
        if (std::find(names.begin(), names.end(), e->m_Name) == names.end())
            names.push_back(e->m_Name);
    CDyeList added;
    for (const std::string& dye : names) {
        float mean[4] = {0, 0, 0, 0};
        std::vector<bool> has(static_cast<size_t>(std::max(wells, 0)), false);
        int count = 0;
        for (const auto& e : loaded)
            if (e->m_Name == dye && e->m_Index >= 0 && e->m_Index < wells) {
                for (int f = 0; f < 4; ++f)
                    mean[f] += e->m_Values[f];
                has[static_cast<size_t>(e->m_Index)] = true;
                ++count;
            }
        // A dye whose records all lie outside this plate has nothing to average; the skip also
        // avoids dividing by zero.
        if (count == 0)
            continue;
        for (float& m : mean)
            m /= static_cast<float>(count);
        for (int i = 0; i < wells; ++i)
            if (!has[static_cast<size_t>(i)])
                added.push_back(orvex::dyecal::Entry(dye, i, mean));
    }
    if (added.empty())
        return;
    // The whole list is written again, loaded records and new ones together, so the merge comes
    // first.
    MergeDyeRecords(loaded, added);
    Save(loaded);
}

// Checks the preconditions, looks for weak and corrupt wells, offers the repair and saves one
// record per well. Problems are collected in failure and reported by one box near the end, while a
// cancel is kept apart: it shows no error yet still returns false. A failed write does not change
// the result; it shows in m_bSavesWrote.
bool DyecalInternal::SingleDyePath()
{
    enum class Failure { None, NoBackground, NotSameDye, NotDetected, NoWells, TooMany, CannotRepair, Other };
    const int wells = orvex::cal::PlateSize(this, m_pShell);
    int rows = 0, columns = 0;
    GetPlateGeometry(wells, rows, columns);
    const bool background = BackgroundExists();
    char common[32];
    const bool same = SameDyeInAllWells(common);
    const std::string dye = orvex::dyecal::Upper(common);

    Failure failure = Failure::None;
    bool cancelled = false;
    std::string labels;
    CDyeList raw, normalised;
    if (!background)
        failure = Failure::NoBackground;
    else if (!same)
        failure = Failure::NotSameDye;
    else if (wells <= 0)
        failure = Failure::NoWells;
    if (failure == Failure::None) {
        std::array<std::vector<float>, 4> values;
        for (int f = 0; f < 4; ++f) {
            values[static_cast<size_t>(f)].assign(static_cast<size_t>(wells), 0.0f);
            ReadFilterValues(values[static_cast<size_t>(f)].data(), wells, f);
        }
        for (int i = 0; i < wells; ++i) {
            float v[4];
            for (int f = 0; f < 4; ++f)
                v[f] = values[static_cast<size_t>(f)][static_cast<size_t>(i)];
            // The raw copy must be made before Normalise overwrites v; FindWeakWells compares it
            // with background intensities.
            raw.push_back(orvex::dyecal::Entry(dye, i, v));
            orvex::dyecal::Normalise(v);
            normalised.push_back(orvex::dyecal::Entry(dye, i, v));
        }
        // The list is complete here, with entry i for well index i. The later save writes this
        // same list.
        CPureDyeDataListMgr manager(normalised, rows, columns);
        std::vector<int32_t> repair = FindWeakWells(raw);
        const auto labelText = [&](const std::vector<int32_t>& list) {
            std::string text;
            // Ten wells give eight labels and a closing "..." line.
            for (size_t i = 0; i < list.size() && i < static_cast<size_t>(orvex::dyecal::kMaxLabels); ++i) {
                CString label;
                GetWellLabel(list[i], rows, columns, label);
                text += label + "\n";
            }
            if (list.size() > static_cast<size_t>(orvex::dyecal::kMaxLabels))
                text += "...\n";
            return text;
        };
        // Tested before the limit, because on a plate of more than 4 wells an all-weak list would
        // also count as too many.
        if (static_cast<int>(repair.size()) == wells) {
            failure = Failure::NotDetected;
        } else if (static_cast<int>(repair.size()) > orvex::dyecal::kMaxRepairs) {
            // Named as what it is: too many wells, with their labels.
            failure = Failure::TooMany;
            labels = labelText(repair);
        } else {
            std::vector<int32_t> found;
            // Each round hands over the wells known so far and adds those newly found. With 2 weak
            // wells, a round that finds 2 makes 4 and goes on; one more makes 5 and ends it. A
            // round that continues has added at least one entry, so there are at most five.
            do {
                manager.FindCorruptWells(found, repair);
                repair.insert(repair.end(), found.begin(), found.end());
            } while (!found.empty() && static_cast<int>(repair.size()) <= orvex::dyecal::kMaxRepairs);
            if (!repair.empty()) {
                labels = labelText(repair);
                // The search may have passed the limit, so it is tested again; no more than 4
                // wells reach CanRepairWells.
                if (static_cast<int>(repair.size()) > orvex::dyecal::kMaxRepairs) {
                    failure = Failure::TooMany;
                } else if (!manager.CanRepairWells(repair)) {
                    failure = Failure::CannotRepair;
                } else {
                    const int answer =
                        Box("The following wells require repair: \n" + labels +
                                "\nThese wells will be automatically corrected as part of the extraction\n\nSelect OK "
                                "to continue extraction with auto-repair\nor Cancel to skip extraction",
                            orvex::ap::kCaption, orvex::mb::OKCANCEL | orvex::mb::ICONEXCLAMATION);
                    if (answer == orvex::IDOK)
                        manager.RepairWells(repair, false);
                    else
                        cancelled = true;
                }
            }
        }
    }
    if (failure == Failure::None) {
        // After a cancel nothing is written, but the shell still gets both commands below.
        if (!cancelled)
            Save(normalised);
        SendToShell(SH_CMD_SETANALYZED, 0, 0);
    } else {
        std::string text;
        switch (failure) {
            case Failure::NoBackground:
                text = "Pure Spectra Extraction Could not proceed, no background calibration exists.";
                break;
            case Failure::NotSameDye:
                text = "Pure Spectra Extraction Could not proceed, all wells need to have the same dye for "
                       "auto-repair.";
                break;
            case Failure::NotDetected:
                text = "Pure Spectra Extraction Could not proceed, the calibration dye was not detected in any plate "
                       "wells.";
                break;
            case Failure::NoWells:
                text = "Pure Spectra Extraction Could not proceed, wells = 0.";
                break;
            case Failure::TooMany:
                text = "Pure Spectra Extraction Could not proceed\nToo many wells are corrupt\n\n" + labels;
                break;
            case Failure::CannotRepair:
                text = "Pure Spectra Extraction Could not proceed\nCould not repair wells\n\n" + labels +
                       "\ninsufficient local non-corrupt wells available for repair step.";
                break;
            default:
                text = "Pure Spectra Extraction Failed";
                break;
        }
        Box(text, orvex::ap::kCaption, orvex::mb::OK | orvex::mb::ICONEXCLAMATION);
    }
    SendToShell(SH_CMD_POPULATE, 0, 0);
    return failure == Failure::None && !cancelled;
}
