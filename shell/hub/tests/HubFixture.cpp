/*
 * Sets up a throwaway installation for each test and gives tests the means to fill it and look at
 * the outcome. The constructor makes the plug-in folders and puts the log paths in the
 * environment, so the install helpers can copy straight into those folders. Tests then write
 * documents through the file manager, open them as the program would, and read back the log lines
 * and message boxes. The program path and the environment variables belong to the whole process,
 * so the destructor takes them back.
 */
#include "HubFixture.h"

#include "StudyBuilder.h"
#include "Util.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace hubtest {

// Binary mode keeps the bytes as they are on disk. A missing file gives an empty string, the same
// as an empty file.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

namespace {

// A log that was never written reads as no lines, so callers need not check that the file exists.
std::vector<std::string> Lines(const fs::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

// The presenter and the application object are built before this body runs, so the program path is
// set only after their constructors.
HubTest::HubTest() : m_appLog(Base() / "app.log"), m_instLog(Base() / "inst.log")
{
    orvex::util::SetProgramPathForTesting((Install() / "OrvexK4Q").string());
    // Creating the nested folder also creates the install folder itself, which the copies below
    // need.
    fs::create_directories(AppFolder());
    fs::create_directories(InstrumentFolder());
    // Documents make their presentation objects with the real chart
    // renderer, found beside the program like in an installation.
    for (const char* file : {"pgsdk32.so", "default.3tf"})
        fs::copy_file(fs::path(HUB_CHART_DIR) / file, Install() / file);
    ::setenv("ORVEX_TEST_APP_LOG", m_appLog.c_str(), 1);
    ::setenv("ORVEX_TEST_INST_LOG", m_instLog.c_str(), 1);
    // While this flag is up, the first request for a new document is refused.
    app.m_bStartingUp = false;
}

HubTest::~HubTest()
{
    ::unsetenv("ORVEX_TEST_APP_LOG");
    ::unsetenv("ORVEX_TEST_INST_LOG");
    orvex::util::SetProgramPathForTesting({});
}

fs::path HubTest::Built(const std::string& module) { return fs::path(HUB_TEST_MODULES) / (module + ".so"); }

// A name given in "as" is used whole, so it must carry its own extension. Overwriting lets a test
// install the same module again in a loop.
fs::path HubTest::InstallApp(const std::string& module, const std::string& as)
{
    const fs::path target = AppFolder() / (as.empty() ? module + ".so" : as);
    fs::copy_file(Built(module), target, fs::copy_options::overwrite_existing);
    return target;
}

fs::path HubTest::InstallInstrument(const std::string& module, const std::string& as)
{
    const fs::path target = InstrumentFolder() / (as.empty() ? module + ".so" : as);
    fs::copy_file(Built(module), target, fs::copy_options::overwrite_existing);
    return target;
}

// The ASSERT at the end needs a void function and returns only from here, so MakeDoc still hands
// back its path after a failed save, with the test already marked as failed.
void HubTest::WriteDoc(const fs::path& path, const DocShape& shape)
{
    KVR2FileManager fm;
    KVR2HeaderData& h = fm.GetHeader();
    h.SetDefaults();
    Code(h.m_Magic, shape.magic);
    Code(h.m_AssayType, shape.assay);
    Code(h.m_RunKind, shape.run);
    Code(h.m_Instrument, shape.instrument);
    Code(h.m_Status, shape.status);
    if (shape.study)
        fm.InitMultiplate();
    KVR2GlobalComplex global;
    global.SetPassiveReference("ROX");
    global.m_PreRead = static_cast<uint32_t>(shape.pre);
    global.m_PostRead = static_cast<uint32_t>(shape.post);
    fm.ReplaceGlobalComplexComp(&global);
    // Zero wells still stores a setup, just an empty one, which is why the sample and detector
    // steps check the count before touching Well(0).
    if (shape.setupWells >= 0) {
        KVR2PlateSetup setup;
        setup.SetWellCount(shape.setupWells);
        for (int i = 0; i < shape.setupWells; ++i) {
            // Twelve wells go to a row whatever the setup's size: index 13 lands in row 1, column
            // 1.
            setup.Well(i).m_Row = static_cast<uint16_t>(i / 12);
            setup.Well(i).m_Column = static_cast<uint16_t>(i % 12);
        }
        if (shape.sample && shape.setupWells > 0)
            setup.Well(0).m_SampleName.Set(std::string(shape.sample));
        if (shape.detector && shape.setupWells > 0) {
            KVR2WellDetector& detector = setup.Well(0).AddDetector();
            detector.m_Name.Set(std::string(shape.detector));
            detector.m_Task.Set(std::string("Unknown"));
        }
        fm.ReplacePlateSetup(&setup);
    }
    if (shape.wellsWithData > 0) {
        std::vector<uint16_t> wells;
        // Data wells count from 1 while setup wells count from 0, so data well 1 is setup.Well(0).
        for (int w = 1; w <= shape.wellsWithData; ++w)
            wells.push_back(static_cast<uint16_t>(w));
        fm.InitAcqDataWellNumberArray(wells.data(), static_cast<uint16_t>(wells.size()), kRawDataType);
        for (int f = 0; f < shape.frames; ++f)
            for (uint16_t w : wells) {
                KVR2WellRecord record{};
                record.header[0] = w;
                record.header[4] = 1; // an amplification stage
                // The reading rises with the frame, so three frames give 100, 101 and 102 in every
                // well.
                record.data[0] = static_cast<uint16_t>(100 + f);
                fm.SetAcqDataWellRecord(&record, f, w, kRawDataType);
            }
    }
    if (shape.confidence >= 0)
        fm.UpdateConfidencePercent(shape.confidence);
    fs::create_directories(path.parent_path());
    ASSERT_EQ(0, fm.SaveToFile(path.c_str(), false)) << path;
}

fs::path HubTest::MakeDoc(const std::string& name, const DocShape& shape)
{
    const fs::path path = HomeDir() / "docs" / name;
    WriteDoc(path, shape);
    return path;
}

std::vector<std::string> HubTest::AppLog() const { return Lines(m_appLog); }
std::vector<std::string> HubTest::InstrumentLog() const { return Lines(m_instLog); }

void HubTest::ClearLogs()
{
    // The error code overload keeps a log that does not exist from throwing.
    std::error_code ec;
    fs::remove(m_appLog, ec);
    fs::remove(m_instLog, ec);
}

bool HubTest::Mapped(const fs::path& library)
{
    // RTLD_NOLOAD returns a handle only if the library is already loaded, so asking does not load
    // it. A hit adds a reference, which the dlclose gives back; otherwise the question itself
    // would keep the library mapped.
    void* h = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h)
        ::dlclose(h);
    return h != nullptr;
}

std::vector<std::string> HubTest::Boxes() const
{
    std::vector<std::string> texts;
    for (const auto& call : presenter.MessageBoxes())
        texts.push_back(call.text);
    return texts;
}

// The caller owns the returned document and must delete it. The path is set only once opening has
// succeeded.
CSHDoc* HubTest::Open(const fs::path& path)
{
    auto* doc = new CSHDoc;
    if (!doc->OnOpenDocument(path.c_str())) {
        delete doc;
        return nullptr;
    }
    doc->SetPathName(path.string(), false);
    return doc;
}

} // namespace hubtest
