/*
 * Checks the commands that export a document's results as text tables, and those that read a
 * sample setup back in, build markers from detectors and sum up calls. Plans are written to a
 * plate or study file and loaded as a document; the tests then put Ct values and result matrices
 * into its stores by hand instead of running an analysis. Run scripts the file dialog, sends the
 * request and returns the bytes written. Answers for the presenter must be queued before the
 * command that asks, and its record is cleared before steps that look at the boxes afresh.
 */
#include "HubFixture.h"
#include "RequestDoubles.h"
#include "StudyBuilder.h"

#include "CSHDetectorsBlob.h"
#include "CSHMarkersBlob.h"
#include "CalibrationFile.h"
#include "CalibrationChunks.h"
#include "Util.h"
#include "CSHWellSetup.h"
#include "KXResults.h"
#include "MarkerRecord.h"
#include "PlateDirector.h"
#include "ProbeRecord.h"
#include "RequestIds.h"
#include "WellRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hubtest;

namespace {

// Results as the engine leaves them in the analysis storage.
class Reporter : public IKXClippedMatrix {
public:
    // The map keeps its rows sorted by detector name, so an index refers to that order and not to
    // the order given here. The cycle count is stored apart from the rows and must not exceed
    // their length, because a reader gets a bare pointer and has no other bound.
    Reporter(std::map<std::string, std::vector<float>> rows, short cycles) : m_rows(std::move(rows)), m_cycles(cycles) {}
    short GetDetectorCount() const override { return static_cast<short>(m_rows.size()); }
    short GetCycleCount() const override { return m_cycles; }
    // Walks from the first row to row i. The index must be below GetDetectorCount, since the
    // iterator is dereferenced without a check.
    CString GetDetectorName(short i) const override
    {
        auto it = m_rows.begin();
        std::advance(it, i);
        return it->first;
    }
    // Searches row by row because the match ignores case, which the map's own find would not. The
    // pointer leads into this object's row, so it is good as long as the matrix lives; null says
    // there is no such detector.
    float* GetClippedValuesByProbeName(const char* name) override
    {
        for (auto& [key, values] : m_rows)
            if (AnsiEqualNoCase(key, name))
                return values.data();
        return nullptr;
    }

private:
    std::map<std::string, std::vector<float>> m_rows;
    short m_cycles;
};

class Components : public IKXMCMatrix {
public:
    // The reading count is given apart from the rows, so a matrix can be shorter than the plate's
    // run; the tests use three readings against a run of ten.
    Components(std::map<std::string, std::vector<float>> rows, int readings) : m_rows(std::move(rows)), m_readings(readings) {}
    int GetDyeCount() const override { return static_cast<int>(m_rows.size()); }
    int GetCycleCount() const override { return m_readings; }
    // The name comes back empty for any index, so the dye names in the expected component tables
    // cannot have come from here. They have to be found elsewhere and looked up by exact name in
    // GetDyeValues.
    void GetDyeName(int, CString& name) const override { name.clear(); }
    float* GetDyeValues(const CString& name) override
    {
        auto it = m_rows.find(name);
        return it == m_rows.end() ? nullptr : it->second.data();
    }

private:
    std::map<std::string, std::vector<float>> m_rows;
    int m_readings;
};

class Melting : public IKXMeltingPoints {
public:
    explicit Melting(std::string detector) : m_detector(std::move(detector)) {}
    int GetPointCount() const override { return 3; }
    short GetDetectorCount() const override { return 1; }
    CString GetDetectorName(short) const override { return m_detector; }
    float* GetTemperatures(const char* name) override { return Row(name, m_t); }
    float* GetSmoothedCurve(const char* name) override { return Row(name, m_raw); }
    float* GetNegativeDerivative(const char* name) override { return Row(name, m_d); }

private:
    // Answers null for a detector other than the one held, which is how the dissociation table
    // comes to have headings without rows.
    float* Row(const char* name, float* row) { return AnsiEqualNoCase(name, m_detector) ? row : nullptr; }
    std::string m_detector;
    // The last values test rounding: 61.04 is written with one decimal as 61.0, and 0.00006 below
    // with four decimals as 0.0001 instead of vanishing.
    float m_t[3] = {60.0f, 60.5f, 61.04f};
    float m_raw[3] = {1.5f, 1.25f, 1.0f};
    float m_d[3] = {0.01f, 0.02f, 0.00006f};
};

// Plans one well, numbered from 1, with a slot per detector in the order given. The task of a slot
// is left at its default; a test that needs a certain task sets it in slotList afterwards.
WellPlan Well(int number, const std::string& sample, std::vector<std::string> detectors, bool omitted = false)
{
    WellPlan w;
    w.number = number;
    w.sample = sample;
    for (const std::string& d : detectors)
        w.slotList.push_back(SlotPlan{d});
    w.omitted = omitted;
    return w;
}

// Wells 1 to 3 and 5 set up: "D1" (FAM) on 1, 2, 5, "D,2" (VIC) on 3; well
// 2 omitted; well 5 named "a,b".
// The export file (argument 1) read as the csv module reads it, split into
// the tables that follow each "Plate Name:" line.
constexpr const char kReadTables[] = R"PY(
import csv, io, json, sys
text = open(sys.argv[1], encoding="latin-1", newline="").read()
rows = list(csv.reader(io.StringIO(text, newline="")))
tables, plates = [], []
for row in rows:
    if row and row[0].startswith("Plate Name:"):
        plates.append(row[0][len("Plate Name: "):])
        tables.append([])
    elif tables:
        tables[-1].append(row)
)PY";

// Despite the name, four wells are set up. Raw data reaches well 3, so well 5 is set up without
// any. The commas in "D,2" and "a,b" show how the comma-separated tables treat names, the empty
// sample of well 3 shows how a blank name is written, and the omitted well 2 must stay out of the
// result tables.
PlatePlan ThreeWells(const std::string& title = "Plate")
{
    PlatePlan p;
    p.title = title;
    p.assay = "AbsQ";
    p.detectors = {{"D1", "FAM"}, {"D,2", "VIC"}};
    p.setup = {Well(1, "S1", {"D1"}), Well(2, "S2", {"D1"}, true), Well(3, "", {"D,2"}), Well(5, "a,b", {"D1"})};
    p.wellsWithData = 3;
    p.frames = 2;
    return p;
}

class ExportTest : public HubTest {
protected:
    std::unique_ptr<CSHDoc> Load(const PlatePlan& plate)
    {
        // A changed-results flag would make an export ask its question before the file dialog, so
        // it is cleared here and the box checks of the tests start from silence. The document
        // keeps the address of the recording application.
        auto doc = LoadDocument(WritePlate(HomeDir() / "docs", plate), &application);
        doc->m_bResultsChanged = false;
        doc->m_nRunType = kRunTypeRealTime;
        return doc;
    }

    CAnalysisSettings* Settings(CSHDoc& doc, const char* detector, const char* plate = nullptr)
    {
        // Adds the detector to the settings of the named plate, or of the document's own plate
        // when the name is null. The pointer returned belongs to the map entry, so it must not be
        // deleted or used after the entry goes; at() throws if the detector was not added.
        TAGPROBE probe;
        probe.SetName(detector);
        doc.AddDetectorToAnalysisSettingsMap(probe, plate);
        return doc.GetAnalysisSettingsMap(plate)->at(detector).get();
    }

    // Runs the command against a file of that name; the file's bytes.
    std::string Run(CSHDoc& doc, int32_t request, intptr_t data = 0, const std::string& name = "out.csv")
    {
        const fs::path target = HomeDir() / "exports" / name;
        fs::create_directories(target.parent_path());
        std::error_code ec;
        // An earlier file under this name would bring up the replace question and could pass for
        // new output. With it gone, the bytes returned come from this command, and an empty string
        // means nothing was written.
        fs::remove(target, ec);
        presenter.ScriptFilePick({target.string()});
        EXPECT_EQ(0, doc.DoCommand(&doc, request, 0, data).GetID());
        return ReadFile(target);
    }

    // A member of the fixture, so it outlives the documents, which the tests hold in local
    // pointers and which carry its address.
    RecordingApplication application;
};

TEST_F(ExportTest, CtTables)
{
    auto doc = Load(ThreeWells());
    // Detector D1 has a fixed baseline, so 3 and 12 stand in its own row and its wells need no
    // Start and End columns. SetCt counts wells from 0: index 0 is well 1 and index 4 is well 5.
    CAnalysisSettings* d1 = Settings(*doc, "D1");
    d1->m_BaselineStart = 3;
    d1->m_BaselineEnd = 12;
    d1->m_Threshold = 0.125f;
    d1->m_AutoBaseline = 0;
    d1->m_AutoCt = 0;
    d1->SetCt(0, 24.56789f);
    d1->SetCt(4, NAN); // not finite: no Ct
    CAnalysisSettings* d2 = Settings(*doc, "D,2");
    d2->m_AutoBaseline = 1;
    d2->m_Threshold = 0.5f;
    d2->SetCt(2, 30.0f);
    // Index 2 is well 3. Because D,2 uses an automatic baseline, its detector row reads (Auto) and
    // the range 4 to 14 appears in the well's row.
    d2->SetWellBaseline(2, 4, 14);
    // Parts come in detector order, wells ascending within each. Well 2 is omitted and has no row.
    // 24.56789 is rounded to 24.5679, the comma in "a,b" becomes a blank so that it cannot split
    // the field, and the empty sample name is written as one blank.
    EXPECT_EQ("Detector,Reporter,Start,End,Threshold\r\n"
              "D1,FAM,3,12,0.125000\r\n"
              "Well,SampleName,Ct\r\n"
              "1,S1,24.5679\r\n"
              "5,a b,\r\n"
              "Detector,Reporter,Start,End,Threshold\r\n"
              "D 2,VIC,(Auto),(Auto),0.500000\r\n"
              "Well,SampleName,Start,End,Ct\r\n"
              "3, ,4,14,30.0000\r\n",
              Run(*doc, SH_CMD_EXPORTCT));
    // The automatic threshold shows as "Auto:" before the number.
    d2->m_AutoCt = 1;
    // This value is not printed as a Ct: the row of well 3 ends right after its baseline 4,14,
    // with no further comma, unlike the empty last field that well 5 has above.
    d2->SetCt(2, -999.1f);
    const std::string text = Run(*doc, SH_CMD_EXPORTCT);
    EXPECT_NE(std::string::npos, text.find("D 2,VIC,(Auto),(Auto),Auto:0.500000\r\nWell,SampleName,Start,End,Ct\r\n3, ,4,14\r\n"));

    // No Ct at all: nothing written, the message.
    d1->ClearCts();
    d2->ClearCts();
    // The message box needs an answer in the queue before the command runs.
    presenter.ScriptAnswer(orvex::IDOK);
    EXPECT_EQ("", Run(*doc, SH_CMD_EXPORTCT));
    EXPECT_EQ(std::vector<std::string>{"No wells have detectors with CTs available\nPlease check plate setup and re-analyze."},
              Boxes());
}

TEST_F(ExportTest, ReporterSpectraComponentAndDissociationTables)
{
    // Four amplification frames and six melting frames make ten readings. The cycle tables stop at
    // the four, while the spectra and the component header run to Reading 10.
    PlatePlan plate = ThreeWells();
    plate.frames = 4;
    plate.meltingFrames = 6;
    auto doc = Load(plate);
    doc->SetPathName((HomeDir() / "docs" / "Bench 3.kvr").string(), false);
    KVR2FileManager& fm = *doc->GetFileManager();
    // Six columns, of which four are amplification readings; well 5 has a
    // shorter matrix.
    fm.SetReporterAt(nullptr, new Reporter({{"D1", {1, 2, 3, 4, 5, 6}}}, 6), 1, true);
    // The last argument chooses the slot: true is the one exported with request data 1, false the
    // one exported with 0. Wells count from 1 here, unlike the index that SetCt takes.
    fm.SetReporterAt(nullptr, new Reporter({{"D1", {1.5f, 2.5f}}}, 2), 5, true);
    fm.SetReporterAt(nullptr, new Reporter({{"D,2", {7, 8, 9, 10, 11, 12}}}, 6), 3, true);
    // The rows run detector by detector, so well 5 of D1 stands before well 3 of D 2. Well 5 has
    // two columns in its matrix, and its row ends there instead of being filled up to the header.
    EXPECT_EQ("Well,Detector,Reporter Dye,Cycle 1,Cycle 2,Cycle 3,Cycle 4\r\n"
              "1,D1,FAM,1.000000,2.000000,3.000000,4.000000\r\n"
              "5,D1,FAM,1.500000,2.500000\r\n"
              "3,D 2,VIC,7.000000,8.000000,9.000000,10.000000\r\n",
              Run(*doc, SH_CMD_EXPORTDELTARN, 1));
    // Slot 0 is empty: the message in the plain box.
    presenter.ScriptAnswer(orvex::IDOK);
    EXPECT_EQ("", Run(*doc, SH_CMD_EXPORTDELTARN, 0));
    ASSERT_EQ(1u, presenter.MessageBoxes().size());
    EXPECT_EQ("Data Must Be Analyzed", presenter.MessageBoxes()[0].text);
    // The file dialog opens before the data is looked at, so the Rn export that ended in a message
    // has left its dialog here as well.
    std::vector<std::string> titles, names;
    for (const auto& call : presenter.Calls())
        if (call.kind == "FileDialog") {
            titles.push_back(call.dialog.title);
            names.push_back(call.dialog.initialName);
        }
    EXPECT_EQ((std::vector<std::string>{"Select Delta Rn Export File", "Select Rn Export File"}), titles);
    // The dialog offers the document's own name with the table's extension.
    EXPECT_EQ((std::vector<std::string>{"Bench 3.csv", "Bench 3.csv"}), names);
    presenter.Clear();

    // Readings 1..10 of wells 1, 3 and 5 (2 omitted); well 5 has no raw data.
    const std::string spectra = Run(*doc, SH_CMD_EXPORTSPECTRA);
    // The expected readings follow 100 times the well plus 10 times the reading less one, with 3
    // down to 0 added for Filters A to D. Well 1, reading 1 gives 103 to 100; well 3, reading 10
    // gives 300 + 90 + 3 = 393 for Filter A.
    EXPECT_EQ(0u, spectra.find("Reading,Well,Filter A,Filter B,Filter C,Filter D\r\n1,1,103,102,101,100\r\n"));
    EXPECT_NE(std::string::npos, spectra.find("\r\n10,3,393,392,391,390\r\n"));
    EXPECT_NE(std::string::npos, spectra.find("\r\n1,5,invalid data\r\n"));
    EXPECT_EQ(std::string::npos, spectra.find(",2,"));
    EXPECT_NE(std::string::npos, spectra.find("\r\n1,4,invalid data\r\n")) << "not set up, still written";

    // A matrix of three readings: its rows end early.
    fm.SetMCDataAt(nullptr, new Components({{"FAM", std::vector<float>(3, 0.5f)}, {"ROX", std::vector<float>(3, 2)}}, 3), 1);
    // The header covers all ten readings, but a row holds what the matrix has. Wells 3 and 5 have
    // no matrix at all and still get a line per dye, holding nothing but the well and the name.
    const std::string component = Run(*doc, SH_CMD_EXPORTCOMPONENT);
    EXPECT_EQ(0u, component.find("Well,Dye Name,Reading 1,Reading 2,Reading 3,Reading 4,Reading 5,Reading 6,Reading 7,"
                                 "Reading 8,Reading 9,Reading 10\r\n1,FAM,0.500000,0.500000,0.500000\r\n1,ROX,2.000000,2.000000,2.000000\r\n"));
    // Well 3's detector D,2 is in the document's detector list: its VIC reporter is listed too.
    EXPECT_NE(std::string::npos, component.find("\r\n3,FAM\r\n3,ROX\r\n3,VIC\r\n5,FAM\r\n5,ROX\r\n"));

    fm.SetMeltingDataAt(new Melting("D1"), 1);
    // Each detector of the document gets its three headings, whether or not it has melting data: D
    // 2 has none, so a blank line follows each of its headings directly.
    EXPECT_EQ("Detector = D1,Reporter = FAM\r\n"
              "Well, Temperatures (Reading 1...N)\r\n1,60.0,60.5,61.0\r\n\r\n"
              "Well, Raw Data (Reading 1...N)\r\n1,1.5000,1.2500,1.0000\r\n\r\n"
              "Well, Derivative Data (Reading 1...N)\r\n1,0.0100,0.0200,0.0001\r\n\r\n"
              "Detector = D 2,Reporter = VIC\r\n"
              "Well, Temperatures (Reading 1...N)\r\n\r\n"
              "Well, Raw Data (Reading 1...N)\r\n\r\n"
              "Well, Derivative Data (Reading 1...N)\r\n\r\n",
              Run(*doc, SH_CMD_EXPORTDISSOCIATION));
}

TEST_F(ExportTest, StudyTablesAndTheLastPlatesCode)
{
    std::vector<PlatePlan> plates = {ThreeWells("First"), ThreeWells("Second")};
    for (PlatePlan& p : plates)
        p.assay = "RelQ";
    WriteStudy(HomeDir() / "docs" / "study.kvm", plates);
    auto doc = LoadDocument(HomeDir() / "docs" / "study.kvm", &application);
    doc->m_bResultsChanged = false;
    // Just the first plate gets a Ct. The study's plates are exported in order, so the second one,
    // which comes last, is the plate that ends with the message answered below.
    doc->GetAnalysisSettingsMap("First")->at("D1")->SetCt(0, 20.0f);
    presenter.ScriptAnswer(orvex::IDOK);
    const std::string text = Run(*doc, SH_CMD_EXPORTCT, 0, "study.csv");
    // The last plate has no Ct: its message, the first plate's table kept.
    EXPECT_EQ(0u, text.find("Plate Name: First\r\nDetector,Reporter,Start,End,Threshold\r\nD1,FAM,6,15,"));
    EXPECT_EQ(std::string::npos, text.find("Second"));
    EXPECT_EQ(1u, Boxes().size());
    presenter.Clear();
    doc->GetAnalysisSettingsMap("First")->at("D1")->ClearCts();
    // The reverse order of the same situation: now the first plate has no Ct and is passed over
    // without a box, because the last plate succeeds. The message follows the outcome of the last
    // plate.
    doc->GetAnalysisSettingsMap("Second")->at("D1")->SetCt(0, 21.0f);
    EXPECT_EQ(0u, Run(*doc, SH_CMD_EXPORTCT, 0, "study.csv").find("Plate Name: Second\r\n"));
    EXPECT_TRUE(Boxes().empty());
}

// Every table of a 2-plate study byte for byte: each plate's part under
// its own name line (the second name's comma a blank), in study order, with
// that plate's own values; the sample setup once per plate. (The
// dissociation table has no plate parts: a study's own plate has no
// detectors, so it gives its message.)
TEST_F(ExportTest, EveryTableOfATwoPlateStudy)
{
    std::vector<PlatePlan> plates = {ThreeWells("First"), ThreeWells("Second,2")};
    for (size_t i = 0; i < plates.size(); ++i) {
        PlatePlan& p = plates[i];
        p.assay = "RelQ";
        // Two amplification frames and one melting frame give three readings. The matrices below
        // hold three columns, yet the Rn tables must stop at Cycle 2.
        p.frames = 2;
        p.meltingFrames = 1;
        p.wellsWithData = 2;
        p.calibratedDyes = {"FAM", "VIC"};
        // A different factor per plate tells their calibrations apart: the Filter A offset of well
        // 1 is 10 on the first plate and 20 on the second.
        p.calibration = float(i + 1);
    }
    WriteStudy(HomeDir() / "docs" / "two.kvm", plates);
    auto doc = LoadDocument(HomeDir() / "docs" / "two.kvm", &application);
    ASSERT_NE(nullptr, doc);
    doc->m_bResultsChanged = false;
    doc->m_nRunType = kRunTypeRealTime;
    KVR2FileManager& fm = *doc->GetFileManager();
    for (size_t i = 0; i < plates.size(); ++i) {
        const char* title = plates[i].title.c_str();
        // The shift is 0 for the first plate and 1 for the second. A Ct of well 1 is thus 20.5 or
        // 21.5, and a value taken from the wrong plate shows up as a wrong number.
        const float k = float(i);
        // D1 goes into both slots under the same numbers, so its rows appear in the Rn table and
        // in the delta Rn table.
        for (const bool delta : {false, true})
            fm.SetReporterAt(title, new Reporter({{"D1", {1 + k, 2 + k, 3 + k}}}, 3), 1, delta);
        // Stored in the Rn slot alone, which is why the expected delta Rn table has no row for D
        // 2.
        fm.SetReporterAt(title, new Reporter({{"D,2", {7 + k, 8 + k, 9 + k}}}, 3), 3, false);
        fm.SetMCDataAt(title, new Components({{"FAM", {0.5f + k, 0.25f}}, {"ROX", {2, 2 + k}}}, 2), 1);
        CAnalysisSettings* d1 = doc->GetAnalysisSettingsMap(title)->at("D1").get();
        d1->SetCt(0, 20.5f + k);
        d1->SetCt(4, 30.125f + k);
    }

    // The spectra of readings 1 to 3: well 1 has data, well 2 is omitted,
    // wells 3 to 96 have none. The setup: every well a line.
    std::string spectra, setup;
    for (const char* name : {"First", "Second 2"}) {
        spectra += std::string("Plate Name: ") + name + "\r\nReading,Well,Filter A,Filter B,Filter C,Filter D\r\n";
        // For reading r, well 1 reads 90 + 10r + 3 in Filter A down to 90 + 10r in Filter D:
        // reading 2 gives 113, 112, 111, 110.
        for (int r = 1; r <= 3; ++r) {
            spectra += std::to_string(r) + ",1," + std::to_string(90 + 10 * r + 3) + "," + std::to_string(90 + 10 * r + 2) +
                       "," + std::to_string(90 + 10 * r + 1) + "," + std::to_string(90 + 10 * r) + "\r\n";
            for (int w = 3; w <= 96; ++w)
                spectra += std::to_string(r) + "," + std::to_string(w) + ",invalid data\r\n";
        }
    }
    // The setup keeps the comma in "Second,2", since its fields are split by tabs. Omitted well 2
    // is listed here too, and a well without a sample or detector is its number followed by one
    // tab.
    for (const char* name : {"First", "Second,2"}) {
        setup += std::string("*** KVR Setup File Version\t2\r\n*** Output Plate Size\t96\r\n*** Output Plate ID\t") + name +
                 "\r\n*** Number of Detectors\t2\r\nDetector\tReporter\tQuencher\tDescription\tComments\tSequence\r\n"
                 "D1\tFAM\t\t\t\t\r\nD,2\tVIC\t\t\t\t\r\nWell\tSample Name\tDetector\tTask\tQuantity\tDetector\tTask\t"
                 "Quantity\tDetector\tTask\tQuantity\tDetector\tTask\tQuantity\r\n"
                 "1\tS1\tD1\tUNKN\t\r\n2\tS2\tD1\tUNKN\t\r\n3\t\tD,2\tUNKN\t\r\n4\t\r\n5\ta,b\tD1\tUNKN\t\r\n";
        for (int w = 6; w <= 96; ++w)
            setup += std::to_string(w) + "\t\r\n";
    }
    // The data member is passed on as the request's data argument, which tells the Rn export (0)
    // from the delta Rn export (1).
    struct Case {
        const char* label;
        int32_t request;
        intptr_t data;
        std::string golden;
    };
    // Baseline 6 to 15 and threshold 0.2 are not set in this test; they are what the loaded study
    // holds for its detectors. Wells without a Ct keep their row with an empty last field, as well
    // 3 of D 2 shows.
    const Case cases[] = {
        {"Ct", SH_CMD_EXPORTCT, 0,
         "Plate Name: First\r\nDetector,Reporter,Start,End,Threshold\r\nD1,FAM,6,15,0.200000\r\nWell,SampleName,Ct\r\n"
         "1,S1,20.5000\r\n5,a b,30.1250\r\n"
         "Plate Name: First\r\nDetector,Reporter,Start,End,Threshold\r\nD 2,VIC,6,15,0.200000\r\nWell,SampleName,Ct\r\n"
         "3, ,\r\n"
         "Plate Name: Second 2\r\nDetector,Reporter,Start,End,Threshold\r\nD1,FAM,6,15,0.200000\r\nWell,SampleName,Ct\r\n"
         "1,S1,21.5000\r\n5,a b,31.1250\r\n"
         "Plate Name: Second 2\r\nDetector,Reporter,Start,End,Threshold\r\nD 2,VIC,6,15,0.200000\r\nWell,SampleName,Ct\r\n"
         "3, ,\r\n"},
        // Two amplification readings of the three: two cycles.
        {"Rn", SH_CMD_EXPORTDELTARN, 0,
         "Plate Name: First\r\nWell,Detector,Reporter Dye,Cycle 1,Cycle 2\r\n1,D1,FAM,1.000000,2.000000\r\n"
         "3,D 2,VIC,7.000000,8.000000\r\n"
         "Plate Name: Second 2\r\nWell,Detector,Reporter Dye,Cycle 1,Cycle 2\r\n1,D1,FAM,2.000000,3.000000\r\n"
         "3,D 2,VIC,8.000000,9.000000\r\n"},
        {"Delta Rn", SH_CMD_EXPORTDELTARN, 1,
         "Plate Name: First\r\nWell,Detector,Reporter Dye,Cycle 1,Cycle 2\r\n1,D1,FAM,1.000000,2.000000\r\n"
         "Plate Name: Second 2\r\nWell,Detector,Reporter Dye,Cycle 1,Cycle 2\r\n1,D1,FAM,2.000000,3.000000\r\n"},
        {"spectra", SH_CMD_EXPORTSPECTRA, 0, spectra},
        {"component", SH_CMD_EXPORTCOMPONENT, 0,
         "Plate Name: First\r\nWell,Dye Name,Reading 1,Reading 2,Reading 3\r\n1,FAM,0.500000,0.250000\r\n"
         "1,ROX,2.000000,2.000000\r\n3,FAM\r\n3,ROX\r\n3,VIC\r\n5,FAM\r\n5,ROX\r\n"
         "Plate Name: Second 2\r\nWell,Dye Name,Reading 1,Reading 2,Reading 3\r\n1,FAM,1.500000,0.250000\r\n"
         "1,ROX,2.000000,3.000000\r\n3,FAM\r\n3,ROX\r\n3,VIC\r\n5,FAM\r\n5,ROX\r\n"},
        {"calibration", SH_CMD_EXPORTCALIBRATION, 0,
         "Exported Orvex K4Q Calibration Data\r\nPlate name = First\r\n\r\n"
         "Type, Well, Filter A, Filter B, Filter C, Filter D\r\n"
         "Offset,1,10.000000,11.000000,12.000000,13.000000\r\nOffset,2,11.000000,12.000000,13.000000,14.000000\r\n\r\n"
         "Type, Well, Filter A, Filter B, Filter C, Filter D\r\n"
         "Slope,1,1.000000,1.500000,2.000000,2.500000\r\nSlope,2,1.000000,1.500000,2.000000,2.500000\r\n\r\n"
         "Dye Name, Well, Filter A, Filter B, Filter C, Filter D\r\n"
         "FAM,1,1.750000,1.500000,1.250000,1.000000\r\nVIC,1,2.750000,2.500000,2.250000,2.000000\r\n"
         "Exported Orvex K4Q Calibration Data\r\nPlate name = Second 2\r\n\r\n"
         "Type, Well, Filter A, Filter B, Filter C, Filter D\r\n"
         "Offset,1,20.000000,21.000000,22.000000,23.000000\r\nOffset,2,21.000000,22.000000,23.000000,24.000000\r\n\r\n"
         "Type, Well, Filter A, Filter B, Filter C, Filter D\r\n"
         "Slope,1,2.000000,2.500000,3.000000,3.500000\r\nSlope,2,2.000000,2.500000,3.000000,3.500000\r\n\r\n"
         "Dye Name, Well, Filter A, Filter B, Filter C, Filter D\r\n"
         "FAM,1,2.750000,2.500000,2.250000,2.000000\r\nVIC,1,4.750000,4.500000,4.250000,4.000000\r\n"},
        // The setup file's own format: tabs, names as they are.
        {"sample setup", SH_CMD_EXPORTSAMPLESETUP, 0, setup},
    };
    const auto check = [&](const char* where) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + where);
            EXPECT_EQ(c.golden, Run(*doc, c.request, c.data));
            // The streamed text is evaluated on failure alone, so front() is not called on an
            // empty list.
            EXPECT_TRUE(Boxes().empty()) << Boxes().front();
        }
    };
    check("");
    {
        // The same bytes under a comma-decimal locale, when one is installed.
        orvex::testing::ScopedCommaLocale comma(Base());
        if (comma.ok())
            check(" (comma locale)");
    }
    presenter.ScriptAnswer(orvex::IDOK);
    EXPECT_EQ("", Run(*doc, SH_CMD_EXPORTDISSOCIATION));
    EXPECT_EQ(std::vector<std::string>{"Dissociation Data Is Not Available"}, Boxes());
}

TEST_F(ExportTest, CourseOfACommand)
{
    auto doc = Load(ThreeWells());
    Settings(*doc, "D1")->SetCt(0, 25.0f);
    const fs::path target = HomeDir() / "exports" / "ct.csv";
    fs::create_directories(target.parent_path());
    const std::string question =
        "Setup not in sync with results (analysis is recommended)\ndo you want to export anyway?";

    // Results changed: No ends it; Yes goes on.
    doc->m_bResultsChanged = true;
    // Answering No has to end the command before the file dialog, for which nothing is scripted
    // yet.
    presenter.ScriptAnswer(orvex::IDNO);
    doc->ExportCt();
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(std::vector<std::string>{question}, Boxes());
    presenter.Clear();
    presenter.ScriptAnswer(orvex::IDYES);
    presenter.ScriptFilePick({target.string()});
    doc->ExportCt();
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(std::vector<std::string>{question}, Boxes());
    // Lists the recorded calls other than boxes, in order. The busy state must begin after the
    // dialog has closed and must be ended again.
    const auto kinds = [&] {
        std::vector<std::string> k;
        for (const auto& c : presenter.Calls())
            if (c.kind != "MessageBox")
                k.push_back(c.kind);
        return k;
    };
    EXPECT_EQ((std::vector<std::string>{"FileDialog", "BeginBusy", "EndBusy"}), kinds());
    // Kept to compare with the file after the cancelled and the declined export, neither of which
    // may touch it.
    const std::string written = ReadFile(target);

    // Cancel; an existing file the user keeps (No to the replace question).
    doc->m_bResultsChanged = false;
    presenter.Clear();
    presenter.ScriptFileDialog({orvex::IDCANCEL, {}, false});
    doc->ExportCt();
    presenter.ScriptFilePick({target.string()});
    presenter.ScriptAnswer(orvex::IDNO);
    doc->ExportCt();
    // The one box comes from the second attempt; cancelling the dialog ended the first without a
    // word.
    EXPECT_EQ(std::vector<std::string>{target.string() + " exists\ndo you want to replace ?"}, Boxes());
    EXPECT_EQ(written, ReadFile(target));

    // A folder that does not exist is refused with the path check's message;
    // a target that cannot be opened (a FIFO) ends silently.
    presenter.Clear();
    presenter.ScriptFilePick({(HomeDir() / "missing" / "x.csv").string()});
    presenter.ScriptAnswer(orvex::IDOK);
    doc->ExportCt();
    EXPECT_EQ(std::vector<std::string>{"Path does not exist, please select new folder."}, Boxes());
    presenter.Clear();
    const fs::path fifo = HomeDir() / "exports" / "pipe.csv";
    // Opening a FIFO for writing normally waits until someone reads from it, so a plain open would
    // hang this test. The export must return instead, and the last check shows that it did not put
    // a regular file in the FIFO's place.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    presenter.ScriptFilePick({fifo.string()});
    presenter.ScriptAnswer(orvex::IDYES);
    doc->ExportCt();
    EXPECT_EQ(1u, Boxes().size()); // the replace question only
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(ExportTest, NumbersInTheCLocale)
{
    auto doc = Load(ThreeWells());
    Settings(*doc, "D1")->SetCt(0, 24.5f);
    // Under such a locale, a number formatted the ordinary way would read 24,5000 and break into
    // two fields of the table.
    orvex::testing::ScopedCommaLocale comma(Base());
    if (!comma.ok())
        GTEST_SKIP() << "no comma-decimal locale";
    EXPECT_NE(std::string::npos, Run(*doc, SH_CMD_EXPORTCT).find("1,S1,24.5000\r\n"));
}


TEST_F(ExportTest, AWriteFailingMidwayKeepsTheOldExport)
{
    auto doc = Load(ThreeWells());
    CAnalysisSettings* d1 = Settings(*doc, "D1");
    for (int w = 0; w < 3; ++w)
        d1->SetCt(w, 20.0f + w);
    const fs::path target = HomeDir() / "exports" / "ct.csv";
    fs::create_directories(target.parent_path());
    const std::string old = "the export written before\r\n";
    orvex::testing::WriteAll(target, old);
    presenter.ScriptFilePick({target.string()});
    presenter.ScriptAnswer(orvex::IDYES); // replace it
    presenter.ScriptAnswer(orvex::IDOK);  // the failure's message
    // Output still buffered would be copied into the child by the fork and could appear twice.
    fflush(nullptr);
    // The size limit set below holds for a whole process and cannot be raised again, so the export
    // runs in a child and the test program itself stays unlimited.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The table is longer than the files this process may write.
        ::signal(SIGXFSZ, SIG_IGN);
        // With the signal ignored, a write past the limit fails with an error instead of ending
        // the process. The old export is 27 bytes and fits. The first line of the new table takes
        // 39 bytes with its line end, so the limit of 40 is passed as soon as the second line is
        // written.
        const rlimit limit{40, 40};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        doc->ExportCt();
        const auto boxes = Boxes();
        // Box 0 is the replace question and box 1 the failure. The child cannot report through the
        // test framework, so it folds its findings into an exit code; _exit also skips destructors
        // and teardown, which are the parent's to run.
        const bool told = boxes.size() == 2 && boxes[1] == "Export file could not be opened." &&
                          (presenter.MessageBoxes()[1].flags & orvex::mb::ICONERROR) != 0;
        ::_exit(told && ReadFile(target) == old ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    // A child ended by a signal has no exit code to read, so this is settled before the code is
    // checked.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(old, ReadFile(target));
    for (const auto& entry : fs::directory_iterator(target.parent_path()))
        EXPECT_EQ("ct.csv", entry.path().filename()) << "a temporary left behind";
}

// An independent reader: Python's csv module, Latin-1, every table split at
// its plate line, each row as wide as its header (or narrower for a shorter
// matrix), wells ascending, every number a float.
TEST_F(ExportTest, PythonReadsEveryStudyTable)
{
    std::vector<PlatePlan> plates;
    for (const char* title : {"One", "Two", "Three"}) {
        PlatePlan p = ThreeWells(title);
        p.assay = "RelQ";
        p.frames = 3;
        plates.push_back(p);
    }
    WriteStudy(HomeDir() / "docs" / "study.kvm", plates);
    auto doc = LoadDocument(HomeDir() / "docs" / "study.kvm", &application);
    doc->m_bResultsChanged = false;
    doc->m_nRunType = kRunTypeRealTime;
    KVR2FileManager& fm = *doc->GetFileManager();
    for (const char* title : {"One", "Two", "Three"}) {
        // Both detectors are stored for each of these wells, though the setup gives a well just
        // one of them. The script asks for ascending wells and rows no wider than the header, and
        // leaves open which wells appear.
        for (int well : {1, 3, 5})
            fm.SetReporterAt(title, new Reporter({{"D1", {1, 2, 3}}, {"D,2", {4, 5, 6}}}, 3), well, true);
        doc->GetAnalysisSettingsMap(title)->at("D1")->SetCt(0, 22.25f);
    }
    const fs::path script = HomeDir() / "read.py";
    // The shared reader opens the file with newline translation off, so the search for bare line
    // feeds sees the bytes as written. The Ct table repeats the plate name for each detector,
    // hence the check that drops repeated neighbours before comparing the order.
    orvex::testing::WriteAll(script, std::string(kReadTables) + R"PY(
assert chr(10) not in text.replace(chr(13) + chr(10), ""), "bare line feeds"
# The Ct table names the plate before each detector's part.
assert [p for i, p in enumerate(plates) if i == 0 or plates[i - 1] != p] == ["One", "Two", "Three"], plates
kind = sys.argv[2]
for t in tables:
    if kind == "rn":
        header = t[0]
        assert header[:3] == ["Well", "Detector", "Reporter Dye"], header
        for row in t[1:]:
            assert len(row) <= len(header), row
            [float(v) for v in row[3:]]
        wells = [int(r[0]) for r in t[1:] if r[1] == "D1"]
        assert wells == sorted(wells) and wells, wells
    else:
        assert t[0] == ["Detector", "Reporter", "Start", "End", "Threshold"], t[0]
        assert t[2] == ["Well", "SampleName", "Ct"], t[2]
        for row in t[3:]:
            assert len(row) == 3, row
            if row[2]:
                assert abs(float(row[2]) - 22.25) < 1e-4, row
print("ok", len(set(plates)))
)PY");
    for (auto [request, kind] : {std::pair{SH_CMD_EXPORTDELTARN, "rn"}, std::pair{SH_CMD_EXPORTCT, "ct"}}) {
        SCOPED_TRACE(kind);
        // Data 1 selects the delta Rn slot, the one filled above with true as the last argument.
        Run(*doc, request, 1, std::string(kind) + ".csv");
        // Python's error text goes to stderr; joined to stdout, it is shown when the check fails.
        const auto read = orvex::testing::RunCommand("/usr/bin/python3 '" + script.string() + "' '" +
                                                     (HomeDir() / "exports" / (std::string(kind) + ".csv")).string() +
                                                     "' " + kind + " 2>&1");
        EXPECT_EQ(0, read.status) << read.output;
        EXPECT_EQ("ok 3\n", read.output);
    }
}

// Every number read back equals what the fixture stored, on a 384-well
// plate (wells up to 384, no "Plate Name:" parts) and a 3-plate study.
TEST_F(ExportTest, PythonReadsTheStoredValuesBack)
{
    struct Case {
        const char* label;
        std::vector<std::string> plates; // empty: a single 384-well document
        std::vector<int> wells;
    };
    const std::vector<Case> cases = {
        {"384 wells", {}, {1, 200, 384}},
        {"study", {"One", "Two", "Three"}, {1, 3, 5}},
    };
    const fs::path script = HomeDir() / "values.py";
    // An empty plate list in the JSON stands for the single document: no "Plate Name:" line may
    // appear, and the whole file is taken as one table. The Ct part of D1 must then hold exactly
    // the wells listed.
    orvex::testing::WriteAll(script, std::string(kReadTables) + R"PY(
want = json.load(open(sys.argv[3]))
kind = sys.argv[2]
if not want["plates"]:
    assert not plates, plates
    tables = [rows]
else:
    assert [p for i, p in enumerate(plates) if i == 0 or plates[i - 1] != p] == want["plates"], plates
for t in tables:
    if kind == "rn":
        assert t[0][:3] == ["Well", "Detector", "Reporter Dye"], t[0]
        seen = {}
        for row in t[1:]:
            assert len(row) == len(t[0]), row
            seen.setdefault(row[1], []).append(int(row[0]))
            assert [float(v) for v in row[3:]] == want["rn"][row[1]], row
        assert seen, t
        for name, wells in seen.items():
            assert wells == sorted(wells) and set(wells) <= set(want["wells"]), (name, wells)
    else:
        assert t[0] == ["Detector", "Reporter", "Start", "End", "Threshold"], t[0]
        assert t[2] == ["Well", "SampleName", "Ct"], t[2]
        cts = {int(r[0]): r[2] for r in t[3:] if r[2]}
        # Each detector's part: only D1 was given Cts.
        assert set(cts) <= set(want["wells"]) and bool(cts) == (t[1][0] == "D1"), (t[1], cts)
        if not want["plates"] and t[1][0] == "D1":
            assert sorted(cts) == want["wells"], cts
        assert all(abs(float(v) - want["ct"]) < 1e-4 for v in cts.values()), cts
print("ok")
)PY");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<CSHDoc> doc;
        std::vector<PlatePlan> plans;
        // Without study plates, one plan with a title of its own is made, and the setup below is
        // replaced by wells 1, 200 and 384 to reach the end of the larger plate.
        for (const std::string& title : c.plates.empty() ? std::vector<std::string>{"Big"} : c.plates) {
            PlatePlan p = ThreeWells(title);
            p.assay = c.plates.empty() ? "AbsQ" : "RelQ";
            p.frames = 3;
            if (c.plates.empty()) {
                p.wells = 384;
                p.setup = {Well(1, "S1", {"D1"}), Well(200, "S200", {"D1"}), Well(384, "S384", {"D1"})};
                p.wellsWithData = 384;
            }
            plans.push_back(p);
        }
        if (c.plates.empty()) {
            doc = Load(plans[0]);
        } else {
            WriteStudy(HomeDir() / "docs" / "values.kvm", plans);
            doc = LoadDocument(HomeDir() / "docs" / "values.kvm", &application);
            doc->m_bResultsChanged = false;
            doc->m_nRunType = kRunTypeRealTime;
        }
        ASSERT_NE(nullptr, doc);
        KVR2FileManager& fm = *doc->GetFileManager();
        for (const PlatePlan& p : plans) {
            // Null addresses the document's own plate; a study's plates are addressed by title.
            const char* plate = c.plates.empty() ? nullptr : p.title.c_str();
            for (int well : c.wells) {
                // These numbers are exact in binary and need no more than three decimals, so the
                // script can compare them with plain equality. The Ct of 22.3456 is not exact,
                // which is why that check allows a difference of 1e-4.
                auto* rn = new Reporter({{"D1", {1.5, 2.25, 3}}, {"D,2", {4, 5.125, 6}}}, 3);
                if (plate)
                    fm.SetReporterAt(plate, rn, well, false);
                else
                    fm.SetReporterAt(rn, well, false);
                // Repeated for each well, so adding a detector that is there already must keep the
                // Cts set before: on the 384-well plate, the script wants wells 1, 200 and 384
                // together.
                CAnalysisSettings* d1 = Settings(*doc, "D1", plate);
                ASSERT_NE(nullptr, d1);
                d1->SetCt(well - 1, 22.3456f);
            }
        }
        // Cleared once more after the settings are in place, since a set flag would bring the
        // export's question and fail the empty box check.
        doc->m_bResultsChanged = false;
        std::string wells;
        for (int w : c.wells)
            wells += (wells.empty() ? "" : ",") + std::to_string(w);
        std::string plates;
        for (const std::string& p : c.plates)
            plates += (plates.empty() ? "\"" : ",\"") + p + "\"";
        const fs::path want = HomeDir() / "want.json";
        // The key is "D 2" because the script looks names up as they stand in the table, where the
        // comma has become a blank.
        orvex::testing::WriteAll(want, "{\"plates\": [" + plates + "], \"wells\": [" + wells +
                                           "], \"ct\": 22.3456, \"rn\": {\"D1\": [1.5, 2.25, 3], \"D 2\": [4, 5.125, 6]}}");
        for (auto [request, kind] : {std::pair{SH_CMD_EXPORTDELTARN, "rn"}, std::pair{SH_CMD_EXPORTCT, "ct"}}) {
            SCOPED_TRACE(kind);
            Run(*doc, request, 0, std::string(kind) + ".csv");
            const auto read = orvex::testing::RunCommand(
                "/usr/bin/python3 '" + script.string() + "' '" +
                (HomeDir() / "exports" / (std::string(kind) + ".csv")).string() + "' " + kind + " '" + want.string() +
                "' 2>&1");
            EXPECT_EQ(0, read.status) << read.output;
            EXPECT_EQ("ok\n", read.output);
            EXPECT_TRUE(Boxes().empty()) << Boxes().front();
        }
    }
}

// The calibration the document stores from the system calibration file is
// exported with each filter's own value (the stored records are short, not
// whole spectra); a record of a whole spectrum reads its spectrum positions.
TEST_F(ExportTest, CalibrationTableOfTheStoredCalibration)
{
    CString folder;
    ASSERT_TRUE(GetSystemFolder(11, folder, true));
    const int wells = 96;
    std::vector<std::vector<float>> block(8, std::vector<float>(wells));
    for (int b = 0; b < 8; ++b)
        for (int w = 0; w < wells; ++w)
            block[b][w] = (b < 4 ? 100.0f : 0.5f) * static_cast<float>(b % 4 + 1) + static_cast<float>(w);
    ASSERT_TRUE(SaveBackgroundCalibration(folder, wells, block[0].data(), block[1].data(), block[2].data(),
                                          block[3].data(), block[4].data(), block[5].data(), block[6].data(),
                                          block[7].data()));
    CDyeList dyes;
    for (int w = 0; w < wells; ++w) {
        auto entry = std::make_unique<CDyeListEntry>();
        entry->m_Name = "FAM";
        entry->m_Index = w;
        // Positions 24 to 27: filters D, C, B, A.
        const float values[4] = {4.0f, 3.0f, 2.0f, 1.0f};
        // The values lie in the order D to A, while the table prints A first. Index 1, well 2,
        // gets 14, 13, 12, 11 and is exported as 11, 12, 13, 14.
        for (int v = 0; v < 4; ++v)
            entry->m_Values[v] = values[v] + 10.0f * static_cast<float>(w);
        dyes.push_back(std::move(entry));
    }
    ASSERT_TRUE(SavePureDyeCalibration(folder, dyes));

    const fs::path path = WritePlate(HomeDir() / "docs", ThreeWells());
    auto doc = LoadDocument(path, &application);
    doc->m_bResultsChanged = false;
    doc->m_nRunType = kRunTypeRealTime;
    doc->SetPathName(path.string(), false);
    // Both calibration files have to be saved before this request, which brings their values into
    // the document.
    ASSERT_EQ(0, doc->DoCommand(doc.get(), SH_CMD_STORECALIBRATION, 0, 0).GetID());
    const std::string text = Run(*doc, SH_CMD_EXPORTCALIBRATION, 0, "calibration.csv");
    // A single plate has no "Plate name" line: a blank line follows the title directly, unlike in
    // the study's table.
    EXPECT_EQ(0u, text.find("Exported Orvex K4Q Calibration Data\r\n\r\n"
                            "Type, Well, Filter A, Filter B, Filter C, Filter D\r\n"
                            "Offset,1,100.000000,200.000000,300.000000,400.000000\r\n"
                            "Offset,2,101.000000,201.000000,301.000000,401.000000\r\n"))
        << text.substr(0, 400);
    EXPECT_NE(std::string::npos, text.find("\r\nOffset,96,195.000000,295.000000,395.000000,495.000000\r\n\r\n"
                                           "Type, Well, Filter A, Filter B, Filter C, Filter D\r\n"
                                           "Slope,1,0.500000,1.000000,1.500000,2.000000\r\n"));
    EXPECT_NE(std::string::npos, text.find("\r\nDye Name, Well, Filter A, Filter B, Filter C, Filter D\r\n"
                                           "FAM,1,1.000000,2.000000,3.000000,4.000000\r\n"
                                           "FAM,2,11.000000,12.000000,13.000000,14.000000\r\n"));

    // Whole-spectrum records: Filter A at position 27, D at 24; slopes 31..28.
    KVR2PureDye pureDye(1);
    std::memcpy(pureDye.m_Code, "PDYE", 4);
    pureDye.m_Entries[0].SetName("ROX");
    // The last identifier is the well counted from 0, so 4 is printed as well 5. The background
    // record below has 2 in that place and is printed as well 3.
    pureDye.m_Entries[0].SetIdentifiers(0, 0, 4);
    pureDye.m_Entries[0].SetValueCount(32);
    KVR2BGC background(1);
    std::memcpy(background.m_Code, "BKGD", 4);
    background.m_Entries[0].SetIdentifiers(0, 0, 189, 2);
    background.m_Entries[0].SetValueCount(32);
    for (size_t i = 0; i < 32; ++i) {
        // The record stores raw 32-bit words, so the float's bit pattern is put in; a plain
        // assignment would convert the number to an integer. Each value equals its position, with
        // 0.25 added for the background, so the output shows where it was read: an offset of 27.25
        // for Filter A comes from position 27.
        pureDye.m_Entries[0].m_Values[i] = std::bit_cast<uint32_t>(static_cast<float>(i));
        background.m_Entries[0].m_Values[i] = std::bit_cast<uint32_t>(static_cast<float>(i) + 0.25f);
    }
    // Replaces what was stored before: the table afterwards holds these two records and nothing of
    // the 96 wells or the FAM dye.
    ASSERT_EQ(0, doc->GetFileManager()->ReplaceCalibComponent(&pureDye, &background));
    EXPECT_EQ("Exported Orvex K4Q Calibration Data\r\n\r\n"
              "Type, Well, Filter A, Filter B, Filter C, Filter D\r\n"
              "Offset,3,27.250000,26.250000,25.250000,24.250000\r\n\r\n"
              "Type, Well, Filter A, Filter B, Filter C, Filter D\r\n"
              "Slope,3,31.250000,30.250000,29.250000,28.250000\r\n\r\n"
              "Dye Name, Well, Filter A, Filter B, Filter C, Filter D\r\n"
              "ROX,5,27.000000,26.000000,25.000000,24.000000\r\n",
              Run(*doc, SH_CMD_EXPORTCALIBRATION, 0, "calibration.csv"));
}

// ---------------------------------------------------------------- imports, markers, calls

TEST_F(ExportTest, SampleSetupOutAndBackIn)
{
    auto doc = Load(ThreeWells());
    const std::string text = Run(*doc, SH_CMD_EXPORTSAMPLESETUP, 0, "setup.txt");
    ASSERT_FALSE(text.empty());
    EXPECT_NE(std::string::npos, text.find("a,b"));

    // Into a plate without samples: the plate changes. (Whether it counts
    // as a success is the Detector Manager's answer for the detectors; the
    // results are marked changed whenever the plate was replaced.)
    PlatePlan empty = ThreeWells("Empty");
    // With no samples on the plate, the name S1 found after the import can have come only from the
    // file.
    empty.setup.clear();
    auto other = Load(empty);
    ASSERT_NE(nullptr, other->m_pDetectorManager);
    // Drops events from loading, so a results-changed event found later belongs to the import.
    application.events.clear();
    presenter.ScriptFilePick({(HomeDir() / "exports" / "setup.txt").string()});
    other->ImportSampleSetup();
    EXPECT_EQ("Import Sample Setup", presenter.Calls().back().dialog.title);
    TAGWELL well;
    other->GetPlateDirector()->GetPlateSetup()->GetWell(0, &well);
    EXPECT_STREQ("S1", well.sampleName);
    EXPECT_TRUE(Boxes().empty());
    // The detector manager took the file's detectors: a good import, so the
    // application hears that the results changed and the plate asks to be saved.
    EXPECT_TRUE(other->m_bResultsChanged);
    EXPECT_TRUE(other->IsModified());
    const std::vector<int32_t> ids = application.Ids();
    EXPECT_NE(ids.end(), std::find(ids.begin(), ids.end(), AP_EVENT_RESULTSCHANGED));

    // A study: the first plate creates the file, the second appends, and
    // each part holds that plate's own samples (not the study's empty plate).
    std::vector<PlatePlan> plates = {ThreeWells("First"), ThreeWells("Second")};
    // Each plate has a sample name of its own besides the shared one, so a part written from the
    // wrong plate, or from both, is noticed.
    plates[0].setup = {Well(1, "FirstOnly", {"D1"}), Well(4, "Shared", {"D,2"})};
    plates[1].setup = {Well(2, "SecondOnly", {"D1"}), Well(4, "Shared", {"D1"})};
    WriteStudy(HomeDir() / "docs" / "study.kvm", plates);
    auto study = LoadDocument(HomeDir() / "docs" / "study.kvm", &application);
    study->m_bResultsChanged = false;
    const std::string both = Run(*study, SH_CMD_EXPORTSAMPLESETUP, 0, "study.txt");
    // The text is cut where the second plate's name first occurs after the first's. A part opens
    // with its plate ID line, ahead of its wells, so the cut does not fall on the sample
    // SecondOnly.
    const size_t first = both.find("First");
    const size_t second = both.find("Second", first);
    ASSERT_NE(std::string::npos, first) << both;
    ASSERT_NE(std::string::npos, second) << both;
    const std::string firstPart = both.substr(first, second - first);
    const std::string secondPart = both.substr(second);
    EXPECT_NE(std::string::npos, firstPart.find("\r\n1\tFirstOnly\t")) << firstPart;
    EXPECT_EQ(std::string::npos, firstPart.find("SecondOnly")) << firstPart;
    EXPECT_NE(std::string::npos, secondPart.find("\r\n2\tSecondOnly\t")) << secondPart;
    EXPECT_EQ(std::string::npos, secondPart.find("FirstOnly")) << secondPart;
    EXPECT_NE(std::string::npos, secondPart.find("\r\n4\tShared\t")) << secondPart;
}

// A detector the setup file gives no task (an unknown first word, an empty
// task field, a line cut after the name) takes the document's default task,
// and every detector of the well reaches the saved file and comes back.
TEST_F(ExportTest, SetupImportKeepsDetectorsWithoutATaskThroughSaveAndReopen)
{
    auto doc = Load(ThreeWells());
    // The tasks an assay registers; the first is the default.
    for (CString task : {"Unknown", "NTC"})
        doc->DoCommand(doc.get(), SH_CMD_ADDTASK, 0, reinterpret_cast<intptr_t>(&task));
    const fs::path file = HomeDir() / "imports" / "tasks.txt";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "*** KVR Setup File Version\t2\r\n*** Output Plate Size\t96\r\n"
                                             "*** Output Plate ID\tp\r\n*** Number of Detectors\t3\r\n"
                                             "Detector\tReporter\tQuencher\tDescription\tComments\tSequence\r\n"
                                             "A\tFAM\t\t\t\t\r\nB\tVIC\t\t\t\t\r\nC\tNED\t\t\t\t\r\n"
                                             "Well\tSample Name\tDetector\tTask\tQuantity\r\n"
                                             "1\tS1\tA\tFOO\t\tB\tUNKN\t\r\n"
                                             "2\tS2\tC\t\t\tA\tNTC\t\r\n"
                                             "3\tS3\tB\r\n";
    presenter.ScriptAnswer(orvex::IDOK);
    // The import counts as good although a word was replaced. Just the unknown word is reported;
    // the empty field and the short line take the default task without a message.
    ASSERT_TRUE(doc->ImportSampleSetupFile(file.string()));
    // The word that is no task is said with the task that replaced it.
    EXPECT_EQ(std::vector<std::string>{"1 line of the import file was not imported in full:\n\nLine 10: the task "
                                       "\"FOO\" of detector A is no task word; it takes \"Unknown\"\n"},
              Boxes());
    presenter.Clear();
    const fs::path saved = HomeDir() / "docs" / "tasks.kvr";
    ASSERT_TRUE(doc->OnSaveDocument(saved.c_str()));

    // The wells as the document file holds them, read apart from the model.
    std::string expected;
    for (int i = 0; i < 96; ++i) {
        // The well is given as row and column of an 8 by 12 plate, both from 0: index 13 is row 1,
        // column 1. Wells without a setup end after this part.
        expected += std::to_string(i / 12) + " " + std::to_string(i % 12) + " 1 ";
        if (i == 0)
            expected += "S1|A,Unknown,c479f99a,1|B,Unknown,c479f99a,1";
        else if (i == 1)
            expected += "S2|C,Unknown,c479f99a,1|A,NTC,c479f99a,1";
        else if (i == 2)
            expected += "S3|B,Unknown,c479f99a,1";
        expected += "\n";
    }
    const fs::path want = HomeDir() / "docs" / "tasks.expected";
    std::ofstream(want, std::ios::binary) << expected;
    const auto check = orvex::testing::RunCommand("/usr/bin/python3 '" SETUP_CELS_CHECK "' '" MODEL_TESTS_DIR "' '" +
                                                  saved.string() + "' '" + want.string() + "' 2>&1");
    EXPECT_EQ(0, check.status) << check.output;

    auto reopened = LoadDocument(saved, &application);
    ASSERT_NE(nullptr, reopened);
    const std::string wells[] = {"S1 A:Unknown B:Unknown", "S2 C:Unknown A:NTC", "S3 B:Unknown"};
    for (int i = 0; i < 3; ++i) {
        TAGWELL well;
        reopened->GetPlateDirector()->GetPlateSetup()->GetWell(i, &well);
        std::string got = well.sampleName;
        // The loop stops at the first slot without a detector, so it relies on the slots being
        // filled from 0 without gaps.
        for (int s = 0; s < TAGWELL::kSlots && well.HasDetector(s); ++s)
            got += " " + std::string(well.detectorName[s]) + ":" + well.task[s];
        EXPECT_EQ(wells[i], got);
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ExportTest, SetupImportRefusals)
{
    auto doc = Load(ThreeWells());
    const fs::path folder = HomeDir() / "imports";
    fs::create_directories(folder);
    const fs::path fifo = folder / "pipe.txt";
    // Opening a FIFO for reading waits for a writer, so the import must look at the kind of file
    // before it opens it in the ordinary way.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const fs::path big = folder / "big.txt";
    {
        std::ofstream out(big, std::ios::binary);
        // Writing one byte at an offset of 17 * 1048576 = 17825792 gives a file of 17825793 bytes
        // without filling the space before it. The bound in the message, 16777216, is 16 *
        // 1048576.
        out.seekp(17 * 1024 * 1024);
        out.put('x');
    }
    // Each refusal says why, after the system's own text.
    const std::pair<fs::path, std::string> refusals[] = {
        {fifo, "The file is not a regular file."},
        {folder, "The file is not a regular file."},
        {big, "The file holds 17825793 bytes; a setup file holds no more than 16777216."},
    };
    for (const auto& [path, why] : refusals) {
        SCOPED_TRACE(path.string());
        presenter.Clear();
        presenter.ScriptAnswer(orvex::IDOK);
        EXPECT_FALSE(doc->ImportSampleSetupFile(path.string()));
        EXPECT_EQ(std::vector<std::string>{"Import file corrupt, aborting import operation\n\n" + why}, Boxes());
        EXPECT_FALSE(doc->IsModified());
    }
    presenter.Clear();
    // A file that does not exist also gives false, but silently, unlike the refusals above.
    EXPECT_FALSE(doc->ImportSampleSetupFile((folder / "absent.txt").string()));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(application.events.empty());
}

// Imports never change a good plate without a word. The plate: 16 samples,
// each with its target and the control detector. Each case is its own
// export, damaged as a user's editor or a broken copy damages it; a file
// refused leaves the plate, its detectors and the document as they were,
// and what a file loses shows in one box after the import.
TEST_F(ExportTest, SetupImportNeverChangesAGoodPlateSilently)
{
    PlatePlan plan = ThreeWells("Good");
    plan.detectors = {{"T1", "FAM"}, {"Ctrl", "VIC"}};
    plan.setup.clear();
    for (int n = 1; n <= 16; ++n) {
        WellPlan w = Well(n, "S" + std::to_string(n), {"T1", "Ctrl"});
        // Wells 1 to 12 carry the task Unknown in their first slot and wells 13 to 16 NTC, so a
        // task lost or moved to another well shows in the comparison.
        w.slotList[0].task = n > 12 ? "NTC" : "Unknown";
        w.slotList[1].task = "IPC";
        plan.setup.push_back(w);
    }
    const auto open = [&] {
        auto doc = Load(plan);
        for (CString task : {"Unknown", "NTC", "IPC"})
            doc->DoCommand(doc.get(), SH_CMD_ADDTASK, 0, reinterpret_cast<intptr_t>(&task));
        // Cleared last, after the tasks are added, so that a later IsModified speaks for the
        // import alone.
        doc->SetModifiedFlag(FALSE);
        return doc;
    };
    // Every well as "sample|detector/task|...", and the plate's detectors.
    const auto plate = [](CSHDoc& doc) {
        std::vector<std::string> wells;
        CSHWellSetup* setup = doc.GetPlateDirector()->GetPlateSetup();
        for (int i = 0; i < setup->GetWellCount(); ++i) {
            TAGWELL w;
            setup->GetWell(i, &w);
            std::string text = w.sampleName;
            for (int s = 0; s < TAGWELL::kSlots && w.HasDetector(s); ++s)
                text += "|" + std::string(w.detectorName[s]) + "/" + w.task[s];
            wells.push_back(text);
        }
        return wells;
    };
    const auto detectors = [](CSHDoc& doc) {
        std::string list;
        // The blob may be null; the loop condition then yields an empty list.
        const CSHDetectorsBlob* blob = doc.GetDetectorsBlob(0);
        for (int i = 0; blob && i < blob->GetCount(); ++i) {
            const TAGPROBE p = blob->GetDetectorCopy(i);
            list += std::string(p.name) + ":" + p.reporter + " ";
        }
        return list;
    };

    auto source = open();
    const std::vector<std::string> good = plate(*source);
    ASSERT_EQ("S1|T1/Unknown|Ctrl/IPC", good[0]);
    ASSERT_EQ("S16|T1/NTC|Ctrl/IPC", good[15]);
    const std::string goodDetectors = detectors(*source);
    ASSERT_EQ("T1:FAM Ctrl:VIC ", goodDetectors);
    const std::string exported = Run(*source, SH_CMD_EXPORTSAMPLESETUP, 0, "good.txt");
    std::vector<std::string> lines;
    // The split below looks for a line end from each position, so it needs the text to finish with
    // one; otherwise the last search would find nothing and the position would go wrong.
    ASSERT_EQ("\r\n", exported.substr(exported.size() - 2));
    for (size_t at = 0; at < exported.size();) {
        const size_t end = exported.find("\r\n", at);
        lines.push_back(exported.substr(at, end - at));
        at = end + 2;
    }
    // Line numbers (from 1) of the well header, of well n's line, of a
    // detector's row.
    const auto lineOf = [&](const std::string& start) {
        // Calling rfind from position 0 tests whether the line begins with the text. "Ctrl" with a
        // tab thus finds the detector's row and not the wells that use it, as those begin with a
        // number. If nothing fits, a failure is added and 0 returned.
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(start, 0) == 0)
                return static_cast<int>(i) + 1;
        ADD_FAILURE() << start;
        return 0;
    };
    const int header = lineOf("Well\tSample Name");
    const auto wellLine = [&](int n) { return header + n; };
    ASSERT_EQ("5\tS5\tT1\tUNKN\t\tCtrl\tIPC\t", lines[static_cast<size_t>(wellLine(5) - 1)]);
    const auto join = [](const std::vector<std::string>& from) {
        std::string text;
        for (const std::string& l : from)
            text += l + "\r\n";
        return text;
    };
    const auto edited = [&](std::function<void(std::vector<std::string>&)> edit) {
        // Works on a copy, so the damage of one case does not carry over to the next.
        std::vector<std::string> copy = lines;
        edit(copy);
        return join(copy);
    };
    const auto at = [](int line) { return static_cast<size_t>(line - 1); };
    const std::string corrupt = "Import file corrupt, aborting import operation\n\n";
    const auto leftOut = [](const std::vector<std::string>& entries) {
        // The wording changes with the number of entries, one line "was" and several "were", so
        // the whole message can be compared.
        std::string text = std::to_string(entries.size()) +
                           (entries.size() == 1 ? " line of the import file was not imported in full:\n\n"
                                                : " lines of the import file were not imported in full:\n\n");
        for (const std::string& e : entries)
            text += e + "\n";
        return text;
    };
    const auto L = [](int line) { return "Line " + std::to_string(line) + ": "; };

    struct Case {
        // A refused case must give false and leave everything as it was. Cases that do not name
        // cleared wells or a detector list take the defaults, which describe an undamaged plate.
        std::string what;
        std::string file;
        std::string message;
        bool refused;
        std::vector<int> cleared = {};          // wells (from 1) the import leaves empty
        std::string detectorsAfter = "T1:FAM Ctrl:VIC ";
    };
    const Case cases[] = {
        {"the Task column of slot 1 removed",
         edited([&](std::vector<std::string>& l) {
             // The column is taken out of the header and the well lines alike, so the file stays
             // consistent in itself. Column 4 of the header then reads "Quantity", and the import
             // has to refuse instead of reading quantities as tasks.
             for (size_t i = at(header); i < l.size(); ++i) {
                 std::vector<std::string> f;
                 std::stringstream in(l[i]);
                 for (std::string field; std::getline(in, field, '\t');)
                     f.push_back(field);
                 // Reading up to each tab gives no last field when the line ends in a tab, so that
                 // empty field is put back. Well 5's line splits into seven fields, eight with the
                 // last one, and seven after the Task is removed.
                 if (l[i].back() == '\t')
                     f.emplace_back();
                 if (f.size() > 3)
                     f.erase(f.begin() + 3);
                 std::string back;
                 for (size_t k = 0; k < f.size(); ++k)
                     back += (k ? "\t" : "") + f[k];
                 l[i] = back;
             }
         }),
         corrupt + "Line " + std::to_string(header) +
             ", the well table's header: column 4 reads \"Quantity\" where \"Task\" belongs.",
         true},
        {"every well line out of the plate",
         edited([&](std::vector<std::string>& l) {
             // Keeps everything up to and including the well header. The numbers added are just
             // below the plate, negative, just above 96 and too large for 32 bits; the message
             // must repeat the last one as written, not a wrapped value.
             l.resize(at(header) + 1);
             for (const char* n : {"0", "-1", "97", "99999999999"})
                 l.push_back(std::string(n) + "\tS1\tT1\tUNKN\t\tCtrl\tIPC\t");
         }),
         "Import file contains no well of this plate, cannot continue import operation\n\n4 lines were skipped:\n\n" +
             L(header + 1) + "well 0 is not on the plate\n" + L(header + 2) + "well -1 is not on the plate\n" +
             L(header + 3) + "well 97 is not on the plate\n" + L(header + 4) + "well 99999999999 is not on the plate\n",
         true},
        {"every well line empty",
         edited([&](std::vector<std::string>& l) {
             // Three empty lines in place of the wells: the file still has a good header, but no
             // well of the plate, which is enough for a refusal.
             l.resize(at(header) + 1);
             l.insert(l.end(), {"", "", ""});
         }),
         "Import file contains no well of this plate, cannot continue import operation\n\n3 lines were skipped:\n\n" +
             L(header + 1) + "empty\n" + L(header + 2) + "empty\n" + L(header + 3) + "empty\n",
         true},
        {"a blank third line",
         edited([&](std::vector<std::string>& l) { l.insert(l.begin() + 2, ""); }),
         corrupt + "Line 3 is empty where the \"*** Output Plate ID\" line belongs.", true},
        {"a NUL byte in the well header",
         edited([&](std::vector<std::string>& l) { l[at(header)].insert(4, 1, '\0'); }),
         corrupt + "Line " + std::to_string(header) + " holds a NUL byte.", true},
        {"a NUL byte in the version line",
         edited([&](std::vector<std::string>& l) { l[0] += '\0'; }), corrupt + "Line 1 holds a NUL byte.", true},
        {"wells out of the plate among good ones",
         edited([&](std::vector<std::string>& l) {
             // Replaces the one-digit well number at the start of the line. The rest of the file
             // is imported, and since the import sets the whole plate, wells 5 and 6 end up empty
             // rather than keeping their old content.
             l[at(wellLine(5))].replace(0, 1, "97");
             l[at(wellLine(6))].replace(0, 1, "0");
         }),
         leftOut({L(wellLine(5)) + "well 97 is not on the plate", L(wellLine(6)) + "well 0 is not on the plate"}),
         false, {5, 6}},
        {"a line over 2047 bytes",
         edited([&](std::vector<std::string>& l) { l[at(wellLine(7))].replace(2, 2, std::string(2100, 'x')); }),
         leftOut({L(wellLine(7)) + "longer than 2047 bytes"}), false, {7}},
        {"a NUL byte in a well line",
         edited([&](std::vector<std::string>& l) { l[at(wellLine(8))].insert(3, 1, '\0'); }),
         leftOut({L(wellLine(8)) + "holds a NUL byte"}), false, {8}},
        {"a detector row with a NUL byte",
         edited([&](std::vector<std::string>& l) { l[at(lineOf("Ctrl\t"))].insert(4, 1, '\0'); }),
         leftOut({L(lineOf("Ctrl\t")) + "the detector row holds a NUL byte"}), false, {}, "T1:FAM "},
        {"a detector row cut short",
         edited([&](std::vector<std::string>& l) { l[at(lineOf("Ctrl\t"))] = "Ctrl"; }),
         leftOut({L(lineOf("Ctrl\t")) + "the row of detector Ctrl is cut short"}), false, {}, "T1:FAM "},
    };
    const fs::path file = HomeDir() / "imports" / "damaged.txt";
    fs::create_directories(file.parent_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = open();
        ASSERT_EQ(good, plate(*doc));
        ASSERT_FALSE(doc->IsModified());
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before it is imported.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.file;
        presenter.Clear();
        application.events.clear();
        presenter.ScriptAnswer(orvex::IDOK);
        EXPECT_EQ(!c.refused, doc->ImportSampleSetupFile(file.string()));
        EXPECT_EQ(std::vector<std::string>{c.message}, Boxes());
        // The expected plate is the good one with the wells of the lost lines emptied; for a
        // refused file nothing is emptied, and the same comparison shows that the plate was left
        // alone.
        std::vector<std::string> want = good;
        for (int n : c.cleared)
            want[static_cast<size_t>(n - 1)].clear();
        EXPECT_EQ(want, plate(*doc));
        // When the row of Ctrl is left out, the detector list loses it, but the wells checked just
        // above still carry Ctrl in their second slot.
        EXPECT_EQ(c.refused ? goodDetectors : c.detectorsAfter, detectors(*doc));
        EXPECT_EQ(!c.refused, static_cast<bool>(doc->IsModified()));
        const std::vector<int32_t> ids = application.Ids();
        // The event has to go with the import's answer: sent after a partial import, not sent
        // after a refusal.
        EXPECT_EQ(!c.refused, std::find(ids.begin(), ids.end(), AP_EVENT_RESULTSCHANGED) != ids.end());
    }

    // The good export itself comes back whole and without a word.
    auto doc = open();
    // The control for the cases above: the undamaged text passes through the same path without a
    // box.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << exported;
    presenter.Clear();
    EXPECT_TRUE(doc->ImportSampleSetupFile(file.string()));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(good, plate(*doc));
    EXPECT_EQ(goodDetectors, detectors(*doc));
}

TEST_F(ExportTest, MarkersFromDetectors)
{
    auto doc = Load(ThreeWells());
    const auto probe = [](const char* name, const char* locus, const char* reporter) {
        TAGPROBE p;
        p.SetName(name);
        p.locus = locus;
        p.reporter = reporter;
        return p;
    };
    // X1 and Y1 share locus L1 and become the marker L1. X2 and Y2 form a second pair for the same
    // locus, as "l1" matches without regard to case, and that pair is the conflict. Lone has no
    // partner and NoLocus has no locus; neither is imported or mentioned.
    std::vector<TAGPROBE> list = {probe("X1", "L1", "FAM"), probe("Y1", "L1", "VIC"), probe("X2", "L1", "FAM"),
                                  probe("Y2", "l1", "VIC"), probe("Lone", "L9", "FAM"), probe("NoLocus", "", "FAM")};
    presenter.ScriptAnswer(orvex::IDOK);
    // The answer is false because of the one conflict, although the first pair has been stored.
    EXPECT_FALSE(doc->ImportMarkersFromDetectors(list, static_cast<int>(list.size())));
    EXPECT_EQ(std::vector<std::string>{"1 marker was not imported due to conflicts:\n\nL1\n"}, Boxes());
    TAGMARKER marker;
    ASSERT_TRUE(doc->m_pMarkerStore->FindMarker("L1", marker));
    EXPECT_EQ("X1", marker.detector1);
    EXPECT_EQ("Y1", marker.detector2);
    EXPECT_EQ(1, doc->m_pMarkerStore->GetCount());

    // A count that does not match changes nothing.
    EXPECT_FALSE(doc->ImportMarkersFromDetectors(list, 3));
    EXPECT_FALSE(doc->ImportMarkersFromDetectors(list, -1));
    EXPECT_EQ(1, doc->m_pMarkerStore->GetCount());

    // Eleven conflicts (equal reporters): the count, ten names, "...", and
    // the eleventh in the box's scrolling details.
    std::vector<TAGPROBE> same;
    for (int i = 0; i < 11; ++i) {
        const std::string locus = "M" + std::to_string(i);
        same.push_back(probe(("A" + std::to_string(i)).c_str(), locus.c_str(), "FAM"));
        // The reporter differs from its partner's just in case, which still counts as equal, so
        // none of the pairs can be a marker.
        same.push_back(probe(("B" + std::to_string(i)).c_str(), locus.c_str(), "fam"));
    }
    presenter.Clear();
    presenter.ScriptAnswer(orvex::IDOK);
    EXPECT_FALSE(doc->ImportMarkersFromDetectors(same, static_cast<int>(same.size())));
    std::string expected = "11 markers were not imported due to conflicts:\n\n";
    for (int i = 0; i < 10; ++i)
        expected += "M" + std::to_string(i) + "\n";
    EXPECT_EQ(std::vector<std::string>{expected + "...\n"}, Boxes());
    ASSERT_EQ(1u, presenter.MessageBoxes().size());
    EXPECT_EQ("M10\n", presenter.MessageBoxes()[0].details);
    // The marker L1 from the first import is gone, so an import with a matching count replaces the
    // store's contents even if it adds nothing. The wrong counts above had left L1 in place.
    EXPECT_EQ(0, doc->m_pMarkerStore->GetCount());
}

TEST_F(ExportTest, CallSummary)
{
    auto doc = Load(ThreeWells());
    CSHWellSetup& setup = *doc->GetPlateDirector()->GetPlateSetup();
    // Marked slots per well (call, flag) for wells 1..5.
    const auto mark = [&](std::vector<std::vector<std::pair<int, int>>> wells) {
        // Goes over the whole plate, so wells and slots a case does not list have their flag
        // cleared. Their call may still hold the value of an earlier case, which has no effect as
        // long as the flag is 0.
        for (int i = 0; i < setup.GetWellCount(); ++i) {
            TAGWELL w;
            setup.GetWell(i, &w);
            for (int m = 0; m < 2; ++m) {
                w.markerFlag[m] = 0;
                if (i < static_cast<int>(wells.size()) && m < static_cast<int>(wells[i].size())) {
                    w.markerCall[m] = wells[i][m].first;
                    w.markerFlag[m] = static_cast<uint8_t>(wells[i][m].second);
                }
            }
            setup.SetWell(i, &w);
        }
    };
    // The count is of flagged slots, not wells: "all X" has one in the first well and two in the
    // second, which makes 3. A second, different call ends the count, with that slot included: X,
    // X, Y gives "(mixed)" and 3, and wells 4 and 5 are not reached. A call of -1 is counted
    // without making the result mixed.
    struct Case {
        const char* name;
        std::vector<std::vector<std::pair<int, int>>> wells;
        std::string text;
        int count;
    } cases[] = {
        {"none marked", {}, "", 0},
        {"all X", {{{0, 1}}, {{0, 1}, {0, 1}}}, "Allele X", 3},
        {"Y", {{{1, 1}}}, "Allele Y", 1},
        {"X & Y", {{{2, 1}}}, "Allele X & Y", 1},
        {"NTC", {{{3, 1}}}, "NTC", 1},
        {"undetermined", {{{4, 1}}}, "Undetermined", 1},
        {"-1 never differs", {{{4, 1}, {-1, 1}}, {{4, 1}}}, "Undetermined", 3},
        {"7 leaves the text", {{{7, 1}}}, "", 1},
        {"unflagged slots do not count", {{{0, 0}}, {{1, 1}}}, "Allele Y", 1},
        {"mixed in well 3 of 5", {{{0, 1}}, {{0, 1}}, {{1, 1}}, {{0, 1}}, {{0, 1}}}, "(mixed)", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mark(c.wells);
        CString text;
        // A value no count can have, so that a request which writes nothing is noticed.
        int count = -5;
        EXPECT_EQ(0, doc->DoCommand(doc.get(), SH_CMD_GETCALLSUMMARY, reinterpret_cast<intptr_t>(&text),
                                    reinterpret_cast<intptr_t>(&count))
                         .GetID());
        EXPECT_EQ(c.text, text);
        EXPECT_EQ(c.count, count);
    }
    // Null for both addresses has to be accepted and still answered with 0.
    EXPECT_EQ(0, doc->DoCommand(doc.get(), SH_CMD_GETCALLSUMMARY, 0, 0).GetID());
    // The last case left five flagged slots, so the count of 0 below shows that this request took
    // them out of the summary.
    EXPECT_EQ(0, doc->DoCommand(doc.get(), SH_CMD_CLEARWELLCALLS, 0, 0).GetID());
    CString text;
    int count = -5;
    doc->GetCallSummary(text, count);
    EXPECT_EQ(0, count);
}

} // namespace
