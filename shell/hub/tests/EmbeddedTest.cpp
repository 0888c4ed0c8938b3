// The dialogs a document embeds: the Detector, Marker and Dye Managers and
// the well inspector are made with the document, answer its library and
// inspector requests, read the document's real stores, and show one
// inspector at a time.
#include "HubFixture.h"
#include "RequestDoubles.h"

#include "CSHDetectorManagerDlg.h"
#include "CSHDetectorsBlob.h"
#include "CSHDyeManagerDlg.h"
#include "CSHMarkerManagerDlg.h"
#include "CSHWellInspector.h"
#include "OnSelectWell.h"
#include "PlateDirector.h"
#include "RequestIds.h"

#include <QWidget>

using namespace hubtest;

namespace {

// Sends one request with the document as its own sender. The tests here drop the returned id and
// judge a request by what it wrote through the given address or changed in the document.
long Ask(CSHDoc& doc, int32_t id, intptr_t param = 0, intptr_t data = 0)
{
    return doc.DoCommand(&doc, id, param, data).GetID();
}

// A probe named "untouched" serves as a marker value: a request that must refuse its index or name
// has to leave that name in place.
TAGPROBE Probe(const char* name, const char* reporter)
{
    TAGPROBE p;
    p.SetName(name);
    p.reporter = reporter;
    p.quencher = "TAMRA";
    return p;
}

// A document shown in a child frame of a main frame, as the program shows it.
class Window {
public:
    explicit Window(CSHDoc& document) : m_doc(document)
    {
        frame.CreateFrame("Main", true);
        child = new CMDIChildWnd;
        view = new RecordingView;
        child->CreateChild(&frame, view, &m_doc, "Doc");
        m_doc.AddView(view);
        child->InitialUpdateFrame(&m_doc, true);
    }
    ~Window()
    {
        // The view leaves the document before the child frame is deleted, and the frame member
        // goes last, after this body. The document is held by reference and used here, so it must
        // outlive the window; the test that makes two windows ends them in an inner block before
        // it deletes the documents.
        m_doc.RemoveView(view);
        delete child;
    }
    CMDIFrameWnd frame;
    CMDIChildWnd* child = nullptr;
    RecordingView* view = nullptr;

private:
    CSHDoc& m_doc;
};

class EmbeddedTest : public HubTest {
protected:
    // A 96-well quantification plate; well 1 holds sample "S1" with "D1".
    CSHDoc* OpenPlate(const std::string& name = "plate.kvr")
    {
        // Once: a module mapped already must not be written over.
        if (!m_installed) {
            InstallApp("app_aq");
            InstallInstrument("inst_806");
            m_installed = true;
        }
        // The caller owns the document that comes back and deletes it at the end of its test.
        DocShape shape;
        shape.setupWells = 96;
        shape.sample = "S1";
        shape.detector = "D1";
        return Open(MakeDoc(name, shape));
    }
    static void SelectWells(CSHDoc& doc, std::initializer_list<int> wells)
    {
        // Replaces the whole selection: the record is cleared for the 96 wells of OpenPlate's
        // plate before the listed wells, numbered from 1, are set.
        ONSELECTWELL s{};
        ClearWellSelection(s, 96);
        for (int n : wells)
            SelectWell(s, n, true);
        doc.SetWellSelection(s);
    }

private:
    // Held per test, since the framework makes a new fixture object for each one; it matters to a
    // test that opens two plates.
    bool m_installed = false;
};

TEST_F(EmbeddedTest, TheDocumentHandsOutItsEmbeddedDialogs)
{
    CSHDoc doc;
    CSHDetectorManagerDlg* detectors = nullptr;
    CSHWellInspector* inspector = nullptr;
    CSHDyeList* dyes = nullptr;
    Ask(doc, SH_CMD_GETDETECTORMANAGER, 0, Out(&detectors));
    Ask(doc, SH_CMD_GETWELLINSPECTOR, 0, Out(&inspector));
    Ask(doc, SH_CMD_GETDYELIST, 0, Out(&dyes));
    EXPECT_EQ(detectors, doc.m_pDetectorManager);
    EXPECT_NE(nullptr, detectors);
    EXPECT_EQ(inspector, doc.m_pWellInspector);
    ASSERT_NE(nullptr, inspector);
    EXPECT_TRUE(inspector->GetSafeHwnd());
    EXPECT_FALSE(inspector->IsWindowVisible());
    // The request hands out the CSHDyeList base of the dye manager, so the cast brings both sides
    // to the same type and address.
    EXPECT_EQ(dyes, static_cast<CSHDyeList*>(doc.m_pDyeManager));
    EXPECT_EQ(doc.GetMarkerManager(), doc.m_pMarkerManager);
    EXPECT_EQ(doc.m_pMarkerManager->DetectorManager(), detectors);
}

TEST_F(EmbeddedTest, LibraryRequestsReachTheManagersClosed)
{
    CSHDoc* doc = OpenPlate();
    ASSERT_NE(nullptr, doc);
    TAGPROBE added = Probe("Lib1", "FAM");
    Ask(*doc, SH_CMD_ADDLIBRARYDETECTOR, 0, Out(&added));
    int count = -1;
    Ask(*doc, SH_CMD_GETLIBRARYDETECTORCOUNT, 0, Out(&count));
    EXPECT_EQ(1, count);
    // With one detector in the library, index 1 is just past the end and must leave the probe
    // alone; index 0 then fills it.
    TAGPROBE out = Probe("untouched", "");
    Ask(*doc, SH_CMD_GETLIBRARYDETECTOR, 1, Out(&out));
    EXPECT_EQ("untouched", std::string(ArrayText(out.name)));
    Ask(*doc, SH_CMD_GETLIBRARYDETECTOR, 0, Out(&out));
    EXPECT_EQ("Lib1", std::string(ArrayText(out.name)));
    // Written to the library file at once.
    CSHDetectorsBlob file;
    // A second blob reads the file itself, so the count does not rest on what the manager holds in
    // memory.
    ASSERT_TRUE(file.ReadFile(CSHDetectorManagerDlg::GetDetectorLibraryPath().c_str()));
    EXPECT_EQ(1, file.GetCount());

    // A task goes into the library and onto the plate.
    CString task = "Custom";
    Ask(*doc, SH_CMD_ADDTASK, 0, Out(&task));
    EXPECT_TRUE(doc->IsKnownTask("Custom"));
    EXPECT_TRUE(doc->GetPlateDirector()->GetDetectorStore()->HasTask("Custom"));
    Ask(*doc, SH_CMD_GETTASKCOUNT, 0, Out(&count));
    CString name;
    Ask(*doc, SH_CMD_GETTASK, count - 1, Out(&name));
    EXPECT_GE(count, 1);

    // Markers of the library.
    TAGMARKER marker;
    // The marker names its detectors by text: "Lib2" was not added to the library, yet it comes
    // back as given.
    marker.name = "M";
    marker.detector1 = "Lib1";
    marker.detector2 = "Lib2";
    Ask(*doc, SH_CMD_ADDLIBRARYMARKER, 0, Out(&marker));
    Ask(*doc, SH_CMD_GETLIBRARYMARKERCOUNT, 0, Out(&count));
    EXPECT_EQ(1, count);
    TAGMARKER back;
    Ask(*doc, SH_CMD_GETLIBRARYMARKER, 0, Out(&back));
    EXPECT_EQ("Lib2", back.detector2);
    delete doc;
}

TEST_F(EmbeddedTest, PlateDetectorRequestsReadThePlatesList)
{
    CSHDoc* doc = OpenPlate();
    ASSERT_NE(nullptr, doc);
    CSHDetectorsBlob* plate = doc->GetDetectorsBlob(0);
    ASSERT_NE(nullptr, plate);
    // Emptied because the plate was made with detector D1 already; the count and the order below
    // then follow from the two added here.
    plate->RemoveAll();
    plate->AddDetector(Probe("D1", "FAM"));
    plate->AddDetector(Probe("D2", "VIC"));
    int count = -1;
    Ask(*doc, SH_CMD_GETDOCDETECTORCOUNT, 0, Out(&count));
    EXPECT_EQ(2, count);
    TAGPROBE out = Probe("untouched", "");
    // The valid indexes are 0 and 1, so these are one below and one above the range.
    for (intptr_t index : {intptr_t{-1}, intptr_t{2}})
        Ask(*doc, SH_CMD_GETDOCDETECTOR, index, Out(&out));
    EXPECT_EQ("untouched", std::string(ArrayText(out.name)));
    Ask(*doc, SH_CMD_GETDOCDETECTOR, 1, Out(&out));
    EXPECT_EQ("VIC", out.reporter);
    TAGPROBE byName = Probe("untouched", "");
    // The name travels as the address of a C string in param, and the lookup respects case: "d2"
    // finds nothing where "D2" does.
    Ask(*doc, SH_CMD_GETDETECTORBYNAME, reinterpret_cast<intptr_t>("d2"), Out(&byName));
    EXPECT_EQ("untouched", std::string(ArrayText(byName.name)));
    Ask(*doc, SH_CMD_GETDETECTORBYNAME, reinterpret_cast<intptr_t>("D2"), Out(&byName));
    EXPECT_EQ("D2", std::string(ArrayText(byName.name)));
    CStringList names;
    Ask(*doc, SH_CMD_GETDOCDETECTORNAMES, Out(&names));
    EXPECT_EQ((std::vector<CString>{"D1", "D2"}), std::vector<CString>(names.begin(), names.end()));
    delete doc;
}

TEST_F(EmbeddedTest, InspectorRequestsAndTheRunLock)
{
    CSHDoc* doc = OpenPlate();
    ASSERT_NE(nullptr, doc);
    CSHWellInspector* inspector = doc->m_pWellInspector;
    ASSERT_NE(nullptr, inspector);
    CSHDetectorManagerDlg* detectors = doc->m_pDetectorManager;

    // The inspector reads the plate's own detector list.
    SelectWells(*doc, {1, 2});
    // Pointers are compared, so the inspector has to share the plate's list; a copy would go stale
    // when the plate's detectors change.
    EXPECT_EQ(inspector->DetectorStore(), doc->GetDetectorsBlob(0)->AsDetectorList());
    CString text;
    Ask(*doc, SH_CMD_GETWELLTEXT, 1, Out(&text));
    EXPECT_EQ("Well: A1", text);
    Ask(*doc, SH_CMD_GETWELLTEXT, 0, Out(&text));
    EXPECT_NE(std::string::npos, text.find("A2"));

    const struct {
        int32_t request;
        int (CSHWellInspector::*mode)() const;
    } modes[] = {{SH_CMD_SETINSPECTORMARKERMODE, &CSHWellInspector::GetMarkerMode},
                 {SH_CMD_SETINSPECTORPOSNEGMODE, &CSHWellInspector::GetPosNegMode},
                 {SH_CMD_SETINSPECTORALTPOSNEGMODE, &CSHWellInspector::GetAltPosNegMode}};
    // Data 1 switches a mode on and 0 switches it off. The loop leaves each mode off, which the
    // marker mode check after it relies on.
    for (const auto& m : modes) {
        Ask(*doc, m.request, 0, 1);
        EXPECT_EQ(1, (inspector->*m.mode)()) << m.request;
        Ask(*doc, m.request, 0, 0);
        EXPECT_EQ(0, (inspector->*m.mode)()) << m.request;
    }
    EXPECT_FALSE(doc->IsInspectorMarkerMode());

    Ask(*doc, SH_CMD_RUNSTARTED);
    EXPECT_EQ(1, inspector->IsPlateLocked());
    EXPECT_EQ(1, detectors->IsPlateLocked());
    EXPECT_TRUE(doc->IsRunning());
    Ask(*doc, SH_CMD_RUNFINISHED);
    EXPECT_EQ(0, inspector->IsPlateLocked());
    EXPECT_EQ(0, detectors->IsPlateLocked());
    EXPECT_FALSE(doc->IsRunning());

    // Omit Well from the application's menu: the selected wells are
    // omitted while the (absent) menu item reads unchecked.
    Ask(*doc, SH_CMD_OMITWELL, 1);
    // The request counts wells from 1, so w[0] is well 1. Wells 1 and 2 are still selected from
    // the start of the test; well 3 is the control that must stay in.
    TAGWELL w[3];
    for (int n = 1; n <= 3; ++n)
        Ask(*doc, SH_CMD_GETWELL, n, Out(&w[n - 1]));
    EXPECT_EQ(1, w[0].omitted);
    EXPECT_EQ(1, w[1].omitted);
    EXPECT_EQ(0, w[2].omitted);
    EXPECT_EQ(1, inspector->GetOmitCheck());
    delete doc;
}

TEST_F(EmbeddedTest, OneInspectorShowsAtATime)
{
    CSHDoc* first = OpenPlate("first.kvr");
    CSHDoc* second = OpenPlate("second.kvr");
    ASSERT_TRUE(first && second);
    {
        Window a(*first), b(*second);
        // Not shown while the user has closed the inspector.
        Ask(*first, SH_CMD_SHOWWELLINSPECTOR, 0, 1);
        EXPECT_FALSE(first->m_pWellInspector->IsWindowVisible());
        // The flag belongs to the application, so one choice governs the inspectors of both
        // documents.
        app.m_bShowWellInspector = true;
        Ask(*first, SH_CMD_SHOWWELLINSPECTOR, 0, 1);
        EXPECT_TRUE(first->m_pWellInspector->IsWindowVisible());
        Ask(*second, SH_CMD_SHOWWELLINSPECTOR, 0, 1);
        EXPECT_TRUE(second->m_pWellInspector->IsWindowVisible());
        EXPECT_FALSE(first->m_pWellInspector->IsWindowVisible());
        Ask(*second, SH_CMD_SHOWWELLINSPECTOR, 0, 0);
        EXPECT_FALSE(second->m_pWellInspector->IsWindowVisible());
        // View > Well Inspector: hidden and the flag cleared, then shown in
        // place of the other document's.
        first->ToggleWellInspector();
        // The first inspector was hidden already when the second one showed, but the flag was
        // still true, so the toggle goes by the flag and not by the window.
        EXPECT_FALSE(first->m_pWellInspector->IsWindowVisible());
        EXPECT_FALSE(app.m_bShowWellInspector);
        // Shown directly, past the flag, which stays false; the next toggle must therefore show
        // the first inspector, hide this one and set the flag.
        second->m_pWellInspector->ShowWindow(SW_SHOW);
        first->ToggleWellInspector();
        EXPECT_TRUE(first->m_pWellInspector->IsWindowVisible());
        EXPECT_FALSE(second->m_pWellInspector->IsWindowVisible());
        EXPECT_TRUE(app.m_bShowWellInspector);
    }
    // A document without a frame of its own shows none.
    app.m_bShowWellInspector = true;
    // Both windows are gone by now. Hiding the inspector by hand makes sure the check below tells
    // of the request.
    second->m_pWellInspector->ShowWindow(SW_HIDE);
    Ask(*second, SH_CMD_SHOWWELLINSPECTOR, 0, 1);
    EXPECT_FALSE(second->m_pWellInspector->IsWindowVisible());
    delete first;
    delete second;
}

} // namespace
