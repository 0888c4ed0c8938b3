// The simulated instrument's plate follows what the user set up, not a
// fixed plan: standards at the quantities typed (here a series the plan
// does not hold, in wells where the plan has other things), NTCs where the
// plan has standards, unknowns, empty wells, and detectors made from the
// libraries' dyes (a FAM reporter with the TAMRA quencher, VIC, SYBR). The
// run starts (every dye is calibrated), the NTCs stay flat, the standard
// curve is a believable one and each detector comes back as its own dye.
#include "EndToEnd.h"

#include "CSHAnalysisSettingsDlg.h"
#include "CSHDoc.h"
#include "Panel.h"
#include "InstrumentKTC.h"
#include "KVR2FileManager.h"
#include "Registry.h"
#include "Util.h"

#include <QAbstractButton>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <map>

namespace {

using namespace endtoend;

const char* const kProbe = "FAM Probe";   // FAM reporter, TAMRA quencher
const char* const kVicTarget = "VIC Target";
const char* const kSybr = "SYBR Target";

class DocumentPlateTest : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        // The program's own simulation, as a new user has it: no folder of
        // recorded files chosen.
        CRegistryKey key;
        ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false));
        key.SetString("Simulation Path", "");
        // A scaled run: fewer polls for the test's clock to walk.
        WriteRegistryDWORD(false, "SimulationMode Scalar", 50);
    }
};

TEST_F(DocumentPlateTest, AStandardsPlateSetUpByTheUserRunsAsSetUp)
{
    ASSERT_TRUE(StartProgram());
    CSHDoc* d = NewDocument("Absolute Quantification (Standard Curve)");
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(AddDetectorsToPlate(
        {{kProbe, "FAM", "TAMRA"}, {kVicTarget, "VIC", "(none)"}, {kSybr, "SYBR", "(none)"}}));
    ASSERT_NE(ClickTab(d, {"Setup", "Plate"}), nullptr);
    ASSERT_NE(OpenWellInspector(d), nullptr);

    // Rows A-C NTCs and unknowns of the probe, D the VIC unknowns, E the
    // SYBR unknowns, F-H the standards: five of them, 10^2 to 10^6 copies,
    // in triplicate in columns 1 to 5; H6-H12 left empty.
    const struct {
        const char *from, *to, *detector, *task;
    } blocks[] = {{"A1", "A3", kProbe, "NTC"},       {"A4", "A12", kProbe, "Unknown"},
                  {"B1", "C12", kProbe, "Unknown"},  {"D1", "D12", kVicTarget, "Unknown"},
                  {"E1", "E12", kSybr, "Unknown"},   {"F1", "G12", kProbe, "Unknown"},
                  {"H1", "H5", kProbe, "Unknown"}};
    for (const auto& b : blocks) {
        SCOPED_TRACE(std::string(b.from) + ":" + b.to);
        ASSERT_TRUE(SelectWells(d, b.from, b.to));
        ASSERT_TRUE(UseDetector(d, b.detector));
        ASSERT_TRUE(ChooseTask(d, b.detector, b.task));
    }
    std::map<int, double> quantityOf; // well -> copies
    for (int c = 0; c < 5; ++c) {
        const double copies = std::pow(10.0, 6 - c);
        const std::string column = std::to_string(c + 1);
        SCOPED_TRACE("standards of column " + column);
        ASSERT_TRUE(SelectWells(d, "F" + column, "H" + column));
        ASSERT_TRUE(ChooseTask(d, kProbe, "Standard"));
        ASSERT_TRUE(TypeQuantity(d, kProbe, QString::number(copies, 'f', 0)));
        for (int r = 5; r < 8; ++r)
            quantityOf[r * 12 + c] = copies;
    }
    Grab(MainWindow(), "document-plate-set-up");
    const fs::path doc = HomeDir() / "My Standards.kvr";
    presenter.ScriptFilePick({doc.string()});
    ASSERT_TRUE(ClickMenu({"File", "Save As"}));
    ASSERT_TRUE(fs::exists(doc));

    IPanel* instrumentTab = ClickTab(d, {"Instrument"});
    ASSERT_NE(instrumentTab, nullptr);
    ASSERT_TRUE(ClickButton(instrumentTab->GetWidget(), "Start"));
    // Not refused: the TAMRA quencher is calibrated like every listed dye.
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    CInstrumentKTC* instrument = Instrument(d);
    ASSERT_NE(instrument, nullptr);
    ASSERT_EQ(instrument->RunPhase(), kPhaseRunning);
    ASSERT_TRUE(RunToEnd(*instrument, 1000000));
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());

    OnDialog(IDD_ANALYSIS_SETTINGS, [&](CDialog& s) {
        for (int id : {IDC_AS_AUTO_CT, IDC_AS_AUTO_BASELINE})
            QTest::mouseClick(qobject_cast<QAbstractButton*>(s.GetDlgItem(id)->GetWidget()), Qt::LeftButton);
        QTest::mouseClick(qobject_cast<QAbstractButton*>(s.GetDlgItem(IDC_AS_OKREANALYZE)->GetWidget()), Qt::LeftButton);
    });
    ASSERT_TRUE(ClickMenu({"Analysis", "Analysis Settings"}));
    IPanel* curve = ClickTab(d, {"Results", "Standard Curve"});
    ASSERT_NE(curve, nullptr);
    Grab(curve->GetWidget(), "document-standard-curve");

    const fs::path csv = OutDir() / "document-plate-results.csv";
    fs::remove(csv);
    presenter.ScriptFilePick({csv.string()});
    ASSERT_TRUE(ClickMenu({"File", "Export", "Results"}));
    ResultsTable table = ReadResultsCsv(csv);
    ASSERT_LT(table.header, table.rows.size()) << "no header row";
    for (const char* name : {"Well", "Detector", "Task", "CT", "Quantity"})
        ASSERT_TRUE(table.column.count(name)) << "no column " << name;
    std::map<std::string, std::vector<std::string>> byWell;
    for (size_t r = table.header + 1; r < table.rows.size(); ++r)
        if (!table.rows[r].empty() && !table.rows[r][0].empty())
            byWell[table.rows[r][0]] = table.rows[r];
    auto field = [&](const std::vector<std::string>& row, const char* name) {
        const size_t at = table.column[name];
        return at < row.size() ? row[at] : std::string();
    };

    double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0, n = 0;
    std::vector<std::pair<std::string, double>> unknowns; // well, quantity
    std::map<std::string, int> amplified;                 // detector -> wells with a Ct
    for (int w = 0; w < 96; ++w) {
        const std::string name = WellName(w);
        SCOPED_TRACE(name);
        if (w >= 7 * 12 + 5) {
            EXPECT_EQ(byWell.count(name), 0u) << "an empty well has results";
            continue;
        }
        ASSERT_EQ(byWell.count(name), 1u) << "no results line";
        const auto& row = byWell[name];
        const std::string ct = field(row, "CT");
        if (w < 3) {
            EXPECT_EQ(ct, "Undetermined") << "an NTC amplified";
            continue;
        }
        ASSERT_NE(ct, "Undetermined");
        const double value = std::atof(ct.c_str());
        EXPECT_GT(value, 10.0);
        EXPECT_LT(value, 40.0);
        ++amplified[field(row, "Detector")];
        if (quantityOf.count(w)) {
            const double x = std::log10(quantityOf[w]);
            sx += x, sy += value, sxx += x * x, sxy += x * value, syy += value * value, n += 1;
        } else if (field(row, "Detector") == kProbe) {
            unknowns.emplace_back(name, std::atof(field(row, "Quantity").c_str()));
        }
    }
    ASSERT_EQ(n, 15.0);
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double r = (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
    EXPECT_GE(slope, -3.6);
    EXPECT_LE(slope, -3.1);
    EXPECT_GE(r * r, 0.98);
    std::printf("[ document plate ] slope %.3f, efficiency %.1f %%, R^2 %.4f\n", slope,
                100.0 * (std::pow(10.0, -1.0 / slope) - 1.0), r * r);
    ASSERT_FALSE(unknowns.empty());
    for (const auto& [well, q] : unknowns) {
        EXPECT_GE(q, 100.0) << well;
        EXPECT_LE(q, 1e6) << well;
    }
    // Each detector amplified in its own wells: its own dye was read back
    // out of the filter readings.
    EXPECT_EQ(amplified[kVicTarget], 12);
    EXPECT_EQ(amplified[kSybr], 12);
    EXPECT_EQ(amplified[kProbe], 96 - 7 - 24 - 3);

    presenter.Clear();
    if (d->IsModified())
        presenter.ScriptAnswer(IDNO);
    CloseProgram();
}

} // namespace
