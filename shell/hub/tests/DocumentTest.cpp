/*
 * Checks a CSHDoc built directly in memory, with no file opened and no application events
 * attached: its values after construction, how it sorts paths by extension, how it answers for
 * assay codes, how it splits a path name, and how it hands out its engine and file manager. The
 * tests set public members or header bytes themselves and then call the method under test, so they
 * show what a bare document does before anything is loaded into it.
 */
#include "HubFixture.h"

#include "RequestIds.h"

#include <cstring>

using namespace hubtest;

namespace {

class DocumentTest : public HubTest {};

TEST_F(DocumentTest, ConstructionState)
{
    CSHDoc doc;
    EXPECT_EQ(-9999, doc.GetInstrumentInfo().nType);
    EXPECT_STREQ("default TAGINSTINFO description: Marten Instrument Plug-in",
                 doc.GetInstrumentInfo().szDescription);
    EXPECT_EQ(96, doc.m_WellSelection.wellCount);
    EXPECT_EQ("95.00", doc.m_Confidence);
    EXPECT_EQ(orvex::IDNO, doc.m_nRQPlateAnswer);
    EXPECT_TRUE(doc.m_bRunFinished);
    EXPECT_TRUE(doc.m_bResultsChanged);
    EXPECT_TRUE(doc.m_bAcceptsDefaultProfile);
    EXPECT_FALSE(doc.m_bDataFlag);
    EXPECT_EQ(-1, doc.m_nStudyAnalysisType);
    EXPECT_NE(nullptr, doc.GetFileManager());
    EXPECT_EQ(1, doc.GetThermalProtocol().z400Emulation);
    EXPECT_EQ(600, doc.GetThermalProtocol().meltingStartTemp);
    // Construction alone has entered the document in the application's list, and the list must
    // have been empty before, since one entry is expected.
    ASSERT_EQ(1u, app.GetDocuments().size());
    EXPECT_EQ(&doc, app.GetDocuments()[0]);
}

TEST_F(DocumentTest, ClassifyExtension)
{
    struct Case {
        const char* path;
        bool isTemplate, isPlate, isStudy;
    };
    const std::vector<Case> cases = {
        {"/a/b.kvt", true, false, false}, {"/a/b.KVT", true, false, false}, {"/a/b.kvr", false, true, false},
        {"/a/b.Kvr", false, true, false}, {"/a/b.kvm", false, false, true}, {"/a/b.KVM", false, false, true},
        {"/a/b.txt", false, false, false}, {"kvt", false, false, false},  {"", false, false, false},
        {"/a/b.kvt.bak", false, false, false},
    };
    CSHDoc doc;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The flag starts at the opposite of the expected value, so ClassifyExtension must write
        // it both ways: for "/a/b.txt" it starts true and must end false.
        doc.m_bTemplate = !c.isTemplate;
        const auto kind = doc.ClassifyExtension(c.path);
        EXPECT_EQ(c.isTemplate, kind.isTemplate);
        EXPECT_EQ(c.isPlate, kind.isPlate);
        EXPECT_EQ(c.isStudy, kind.isStudy);
        EXPECT_EQ(c.isTemplate, doc.m_bTemplate);
    }
}

TEST_F(DocumentTest, KindCaptionAndQueries)
{
    struct Case {
        const char* assay;
        const char* caption;
        bool analysisAssay;
    };
    const std::vector<Case> cases = {
        {"AbsQ", "(Absolute Quantification)", true}, {"PDye", "(Pure Spectra)", false},
        {"BGND", "(Background)", false},            {"AllD", "(Allelic Discrimination)", true},
        {"+/- ", "(Plus/Minus)", true},             {"RQSt", "(Relative Quantification Study)", false},
        {"RelQ", "(Relative Quantification Plate)", true}, {"XXXX", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assay);
        CSHDoc doc;
        // Four bytes are copied without the literal's terminator, which is why "+/- " carries a
        // blank as its fourth byte.
        std::memcpy(doc.GetFileManager()->GetHeader().m_AssayType, c.assay, 4);
        EXPECT_EQ(c.caption, doc.GetKindCaption());
        EXPECT_EQ(c.analysisAssay, doc.IsAnalysisAssay());
    }
}

TEST_F(DocumentTest, WithoutApplicationEventsAnswerZero)
{
    CSHDoc doc;
    EXPECT_EQ(0, doc.SendEventToApplication(AP_EVENT_ONDOCUMENTSAVED, 0, 0));
    EXPECT_FALSE(doc.CanAnalyze());
    doc.Analyze(1);
    // The call is counted although CanAnalyze has just answered no.
    EXPECT_EQ(1, doc.m_nAnalyseCount);
}

TEST_F(DocumentTest, SetPathNameKeepsFolderAndFileName)
{
    CSHDoc doc;
    // Set beforehand, so the last check shows that SetPathName clears it.
    doc.m_bEmbedded = true;
    doc.SetPathName("/data/runs/plate one.kvr", false);
    EXPECT_EQ("/data/runs", doc.GetDocumentFolder());
    EXPECT_EQ("plate one.kvr", doc.GetFileName());
    EXPECT_EQ("plate one.kvr", doc.GetTitle());
    EXPECT_EQ("/data/runs/plate one.kvr", doc.GetPathName());
    EXPECT_FALSE(doc.m_bEmbedded);
}

TEST_F(DocumentTest, ObjectsRequests)
{
    CSHDoc doc;
    doc.CreateEngine(false);
    ASSERT_NE(nullptr, doc.GetEngine());
    IKX* engine = nullptr;
    KVR2FileManager* fm = nullptr;
    // The answer comes back through the address passed as data; an id of 0 is the good result of
    // the request itself.
    EXPECT_EQ(0, doc.DoCommand(nullptr, SH_CMD_GETKX, 0, reinterpret_cast<intptr_t>(&engine)).GetID());
    EXPECT_EQ(0, doc.DoCommand(nullptr, SH_CMD_GETFILEMANAGER, 0, reinterpret_cast<intptr_t>(&fm)).GetID());
    EXPECT_EQ(doc.GetEngine(), engine);
    EXPECT_EQ(doc.GetFileManager(), fm);
    // Made once.
    doc.CreateEngine(true);
    EXPECT_EQ(engine, doc.GetEngine());
}

} // namespace
