/*
 * Builds a well inspector on a 96-well test document and checks what it shows and what it writes
 * back. The fixture answers the document's host requests with in-memory detector, marker and dye
 * lists, creates the inspector, and refreshes it. Tests put wells on the plate, select some of
 * them, act on the inspector by method call, mouse or key, then read the grid's cells, the stored
 * wells, the message boxes and the document's log. Placement and column widths travel through the
 * application's profile values, so those tests write keys first and restore afterwards. A message
 * box needs its answer scripted before the call that raises it.
 */
#include "App.h"
#include "CSHTestDoc.h"
#include "Frame.h"
#include "CSHMarkerManagerDlg.h"
#include "CSHWellInspector.h"
#include "FrameworkTesting.h"
#include "QtTestSupport.h"
#include "RequestIds.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QMainWindow>
#include <QTableView>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace well_inspector_test {

using orvex::testing::Drain;

// Builds a detector record from plain values. An empty locus is the default; the marker tests give
// both detectors of a marker the same locus, "L1".
TAGPROBE Probe(const char* name, const char* reporter, const char* quencher, int color, const char* locus = "")
{
    TAGPROBE p;
    p.SetName(name);
    p.reporter = reporter;
    p.quencher = quencher;
    p.color = color;
    p.locus = locus;
    return p;
}

// A detector store held in plain vectors. The members are public so a test can replace the list,
// but rows already built from the old list stay until the inspector reads the store again, as with
// the Refresh after "Delta" and "Eps" are added.
class Detectors : public CSHDetectorList {
public:
    int GetCount() const override { return static_cast<int>(list.size()); }
    bool GetDetectorAt(int i, TAGPROBE& out) const override
    {
        // The index is zero-based. Outside 0 to count - 1 the answer is false and out keeps what
        // it had.
        if (i < 0 || i >= GetCount())
            return false;
        out = list[static_cast<size_t>(i)];
        return true;
    }
    bool FindDetector(const CString& name, TAGPROBE& out) const override
    {
        // Names compare without regard to case and the first match wins, so of two entries "Alpha"
        // and "alpha" the second could not be reached by name.
        for (const TAGPROBE& p : list)
            if (AnsiEqualNoCase(std::string(ArrayText(p.name)), name)) {
                out = p;
                return true;
            }
        return false;
    }
    int FindTask(const CString& task) const override
    {
        // Tasks compare exactly, unlike detector names: "NTC" gives 2 and "ntc" gives -1.
        for (size_t i = 0; i < tasks.size(); ++i)
            if (tasks[i] == task)
                return static_cast<int>(i);
        return -1;
    }
    int GetTaskCount() const override { return static_cast<int>(tasks.size()); }
    bool GetTaskAt(int i, CString& out) const override
    {
        // Only the first four tasks can be fetched, however many the list counts. With the five
        // names below, GetTaskCount says 5 and FindTask("IPC+") gives 4, yet GetTaskAt(4) answers
        // false. The typed-quantity test relies on this when it expects "IPC+" to write nothing to
        // the wells.
        if (i < 0 || i > 3 || i >= GetTaskCount())
            return false;
        out = tasks[static_cast<size_t>(i)];
        return true;
    }
    bool RemoveDetector(const CString& name) override
    {
        // Logged before the erase, so the request is recorded even when no entry matches. The
        // return value tells whether at least one entry went, and case is ignored as in
        // FindDetector.
        removed.push_back(name);
        return std::erase_if(list, [&](const TAGPROBE& p) { return AnsiEqualNoCase(std::string(ArrayText(p.name)), name); }) > 0;
    }
    std::vector<TAGPROBE> list;
    // The fifth name is there on purpose for the tests: it exists in the list but lies past the
    // last index GetTaskAt serves.
    std::vector<CString> tasks = {"Unknown", "Standard", "NTC", "IPC", "IPC+"};
    std::vector<CString> removed;
};

// The marker store, with the same rules as the detector store: zero-based indexes, names compared
// without case, first match returned, and out left alone when the answer is false.
class Markers : public CSHMarkerList {
public:
    int GetCount() const override { return static_cast<int>(list.size()); }
    bool GetMarkerAt(int i, CSHInspectorMarker& out) const override
    {
        if (i < 0 || i >= GetCount())
            return false;
        out = list[static_cast<size_t>(i)];
        return true;
    }
    bool FindMarker(const CString& name, CSHInspectorMarker& out) const override
    {
        for (const auto& m : list)
            if (AnsiEqualNoCase(m.name, name)) {
                out = m;
                return true;
            }
        return false;
    }
    bool RemoveMarker(const CString& name) override
    {
        // Drops each entry whose name matches without case; the count of dropped entries becomes
        // the answer, so an unknown name gives false.
        return std::erase_if(list, [&](const CSHInspectorMarker& m) { return AnsiEqualNoCase(m.name, name); }) > 0;
    }
    std::vector<CSHInspectorMarker> list;
};

// The dye list behind the passive reference combo. Its order matters: the combo's index 0 is
// expected to be "FAM", the first name here.
class Dyes : public CSHDyeList {
public:
    void GetDyeNames(CStringList& out) const override { out.assign(names.begin(), names.end()); }
    std::vector<CString> names = {"FAM", "ROX", "VIC"};
};

// One detector entry of a well as a test writes it. Leaving out the quantity gives -999.9, the
// value the wells hold when no quantity is set, so {"Beta", "Unknown"} is a detector without a
// quantity.
struct Slot {
    const char* detector;
    const char* task;
    float quantity = -999.9f;
};

// Base of the inspector tests: three detectors, no markers, three dyes and an empty 96-well plate,
// with the inspector created but not shown. A test that needs focus, real clicks or a framed
// window shows it itself.
class InspectorTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        // Three reporters and three plain colours make a row's values easy to tell apart. Beta's
        // empty quencher is deliberate: its row is expected to show "(none)".
        detectors.list = {Probe("Alpha", "FAM", "TAMRA", RGB(255, 0, 0)), Probe("Beta", "VIC", "", RGB(0, 255, 0)),
                          Probe("Gamma", "ROX", "NFQ", RGB(0, 0, 255))};
        // The request carries its answer through the last argument, an address passed as an
        // integer, into which the handler writes a pointer to the fixture's own list. The
        // inspector therefore works on the live list, and changes a test makes to it are seen at
        // the next read.
        doc.host.On(SH_CMD_GETDETECTORSTORE, [this](CXDispatch*, int32_t, intptr_t, intptr_t d) {
            *reinterpret_cast<CSHDetectorList**>(d) = &detectors;
            return CXErr(0);
        });
        doc.host.On(SH_CMD_GETMARKERSTORE, [this](CXDispatch*, int32_t, intptr_t, intptr_t d) {
            *reinterpret_cast<CSHMarkerList**>(d) = &markers;
            return CXErr(0);
        });
        doc.host.On(SH_CMD_GETDYELIST, [this](CXDispatch*, int32_t, intptr_t, intptr_t d) {
            *reinterpret_cast<CSHDyeList**>(d) = &dyes;
            return CXErr(0);
        });
        // Reads menuState when the request arrives, not when the handler is registered, so a test
        // can change the menu item's state between two calls.
        doc.host.On(SH_CMD_GETMENUSTATE, [this](CXDispatch*, int32_t, intptr_t, intptr_t d) {
            *reinterpret_cast<intptr_t*>(d) = menuState;
            return CXErr(0);
        });
        doc.host.Answer(SH_CMD_CHECKMENUITEM, 0);
        // The handlers above have to be in place first, because creating and refreshing the
        // inspector is when it can ask the host for its lists. A failed creation ends SetUp here,
        // before the refresh.
        ASSERT_TRUE(inspector.CreateForDocument(&doc));
        inspector.Refresh();
    }
    // Replaces well n (numbered from 1) with a newly built record: entry 0 goes to slot 0, entry 1
    // to slot 1, and slots without an entry keep the record's defaults. Nothing of the earlier
    // well survives, and a well has four slots, so pass no more than four entries. The inspector
    // is not told; call Select afterwards.
    void Put(int n, std::vector<Slot> entries, const char* sample = "", int omitted = 0)
    {
        TAGWELL w;
        for (size_t s = 0; s < entries.size(); ++s) {
            w.SetDetector(static_cast<int>(s), entries[s].detector);
            w.SetTask(static_cast<int>(s), entries[s].task);
            w.SetQuantity(static_cast<int>(s), entries[s].quantity);
        }
        w.SetSampleName(sample);
        w.omitted = omitted;
        doc.PutWell(n, w);
    }
    // Makes the given wells the whole selection, since the old one is cleared first, and then
    // passes it to the inspector, which refills its cells from the wells. An empty vector selects
    // no well. Tests also call it again with the same wells to have changed records read afresh.
    void Select(std::vector<int> wells)
    {
        ClearWellSelection(doc.selection, 96);
        for (int n : wells)
            SelectWell(doc.selection, n);
        inspector.UpdateForSelection(&doc.selection);
    }
    // The cell's value as text. Rows and columns count from 1; row 0 is the header.
    std::string Cell(ROWCOL r, ROWCOL c) { return inspector.Grid().GetValueRowCol(r, c); }
    // The row showing a detector.
    ROWCOL RowOf(const std::string& name)
    {
        for (ROWCOL r = 1; r <= inspector.Grid().GetRowCount(); ++r)
            if (Cell(r, kInspColDetector) == name)
                return r;
        // Row 0 is the header, so it can stand for "no such detector". Check the result before
        // using it as a row where the detector may be absent.
        return 0;
    }
    std::vector<std::string> Names(int n)
    {
        // Reads back all the slots, empty ones as "", so an expected list has four entries: a well
        // with Beta alone gives {"Beta", "", "", ""}.
        std::vector<std::string> names;
        const TAGWELL w = doc.Well(n);
        for (int s = 0; s < TAGWELL::kSlots; ++s)
            names.emplace_back(ArrayText(w.detectorName[s]));
        return names;
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // inspector goes while the document, the lists it was handed pointers to, the presenter and
    // the application still exist. Keep the inspector last.
    CWinApp app{"Orvex K4Q"};
    orvex::testing::StrictPresenter presenter;
    CSHTestDoc doc{96};
    Detectors detectors;
    Markers markers;
    Dyes dyes;
    intptr_t menuState = 0;
    CSHWellInspector inspector;
};

TEST_F(InspectorTest, WellListText)
{
    // Wells are numbered along the rows, twelve to a row: well 17 is index 16, row 16 / 12 = 1
    // (B), column 16 % 12 + 1 = 5, hence B5. Neighbouring numbers join into a run, two being
    // enough (H11-H12), and a run may cross the end of a row: 12 and 13 read A12-B1. No well gives
    // an empty list but still the bare prefix "Well: " in the short form.
    struct Case {
        std::vector<int> wells;
        std::string text, first;
    } cases[] = {
        {{1, 2, 3, 17}, "Well(s): A1-A3,B5", "Well: A1"},
        {{12, 13}, "Well(s): A12-B1", "Well: A12"},
        {{1}, "Well(s): A1", "Well: A1"},
        {{95, 96}, "Well(s): H11-H12", "Well: H11"},
        {{1, 3, 5}, "Well(s): A1,A3,A5", "Well: A1"},
        {{}, "", "Well: "},
    };
    for (const Case& c : cases) {
        Select(c.wells);
        EXPECT_EQ(inspector.GetWellText(false), c.text);
        EXPECT_EQ(inspector.GetWellText(true), c.first);
        EXPECT_EQ(inspector.m_wellList.GetWindowText(), c.text);
    }
    // A record of another plate size or with bits past its count reads no
    // well beyond the plate.
    ONSELECTWELL odd;
    ClearWellSelection(odd, 384);
    SelectWell(odd, 384);
    SelectWell(odd, 2);
    // Well 384 lies far outside this 96-well document. No text is checked after this call; the
    // point is that the update returns.
    inspector.UpdateForSelection(&odd);
    ONSELECTWELL none;
    // Sets the first 32 well bits without giving the record a matching plate size. The empty text
    // expected below shows that the record's count decides what is read, not its bits.
    none.bits[0] = 0xFFFFFFFF;
    inspector.UpdateForSelection(&none);
    EXPECT_EQ(inspector.GetWellText(false), "");
    // A null selection has to be accepted as well; returning from the call is the whole check.
    inspector.UpdateForSelection(nullptr);
}

TEST_F(InspectorTest, SampleNameFillsAndWrites)
{
    struct Fill {
        const char* first;
        const char* second;
        // The order of the wells matters. Equal names in another case count as the same and the
        // first spelling is shown. An empty name before "x" gives way to it, but an empty name
        // after "x" counts as different and gives "(mixed)".
        const char* shown;
    } fills[] = {{"abc", "ABC", "abc"}, {"", "x", "x"}, {"x", "", "(mixed)"}, {"same", "same", "same"}};
    for (const Fill& f : fills) {
        Put(1, {}, f.first);
        Put(2, {}, f.second);
        Select({1, 2});
        EXPECT_EQ(inspector.m_sampleName.GetWindowText(), f.shown) << f.first << "/" << f.second;
    }
    // What a finished edit leaves in both wells that held "keep". Blanks around the name are
    // trimmed, "fam" becomes "FAM" while the document's dyecal flag is set, an empty text clears
    // the name, and 300 letters are cut to 255. "(mixed)" is the field's own display text, so it
    // must not be stored as a name: the wells keep "keep".
    struct Edit {
        std::string typed;
        bool dyecal;
        std::string stored;
    } edits[] = {
        {"  padded  ", false, "padded"},
        {"fam", true, "FAM"},
        {"(mixed)", false, "keep"},
        {"", false, ""},
        {std::string(300, 'n'), false, std::string(255, 'n')},
    };
    for (const Edit& e : edits) {
        Put(1, {}, "keep");
        Put(2, {}, "keep");
        Select({1, 2});
        doc.dyecal = e.dyecal;
        inspector.m_sampleName.SetWindowText(e.typed);
        // The text reaches the wells when the field loses the focus. The window is not shown here,
        // so the handler is called directly.
        inspector.OnSampleNameKillFocus();
        EXPECT_EQ(std::string(ArrayText(doc.Well(1).sampleName)), e.stored);
        EXPECT_EQ(std::string(ArrayText(doc.Well(2).sampleName)), e.stored);
        // Well 3 is outside the selection and must stay without a name.
        EXPECT_EQ(std::string(ArrayText(doc.Well(3).sampleName)), "");
    }
}

TEST_F(InspectorTest, OmitWellFillsAndWrites)
{
    Put(1, {}, "", 1);
    Put(2, {}, "", 0);
    Select({1, 2});
    // The check box has three states: 0 none omitted, 1 omitted, 2 the selected wells disagree, as
    // well 1 (omitted) and well 2 (not omitted) do here.
    EXPECT_EQ(inspector.GetOmitCheck(), 2);
    Select({1});
    EXPECT_EQ(inspector.GetOmitCheck(), 1);
    // From checked, a click lands on indeterminate: nothing omitted.
    Select({1, 2});
    // The argument -1 acts as a click on the check box. Starting from the mixed state both wells
    // end up not omitted; below, a click from 0 omits well 1 and a click from 1 clears it again.
    inspector.OmitSelectedWells(-1);
    EXPECT_EQ(doc.Well(1).omitted, 0);
    EXPECT_EQ(doc.Well(2).omitted, 0);
    Select({1});
    inspector.OmitSelectedWells(-1);
    EXPECT_EQ(doc.Well(1).omitted, 1);
    Select({1});
    inspector.OmitSelectedWells(-1);
    EXPECT_EQ(doc.Well(1).omitted, 0);
    // The menu command toggles against the menu item's state.
    menuState = 8;
    // Well 1 is not omitted before either menu call, so the wells cannot explain the two results:
    // with the menu state at 8 the command leaves omitted at 0, and with the state at 0 it sets it
    // to 1. The menu item's state alone decides the direction.
    inspector.OmitSelectedWells(1);
    EXPECT_EQ(doc.Well(1).omitted, 0);
    menuState = 0;
    inspector.OmitSelectedWells(1);
    EXPECT_EQ(doc.Well(1).omitted, 1);
    const auto checks = doc.host.CallsOf(SH_CMD_CHECKMENUITEM);
    ASSERT_FALSE(checks.empty());
    // The last call omitted the well, so the last request to the menu must mark item 4010 with 8,
    // the same value that was read as "already on" above. If the two differed, the next menu
    // command would toggle the wrong way.
    EXPECT_EQ(checks.back().param, 4010);
    EXPECT_EQ(checks.back().data, 8);
}

TEST_F(InspectorTest, RowsMergeTheSelectedWells)
{
    // Alpha sits in slot 0 of well 1 and slot 1 of well 2, so the merge has to match detectors by
    // name and not by slot. Well 7 is left empty for the case of a detector found in one selected
    // well and not in the other.
    Put(1, {{"Alpha", "Standard", 100}, {"Beta", "Unknown"}});
    Put(2, {{"Beta", "NTC"}, {"Alpha", "Standard", 100}});
    Put(3, {{"Alpha", "Standard", 50}});
    Put(4, {{"Alpha", "Unknown"}});
    Put(5, {{"Alpha", "Standard"}});
    Put(6, {{"Alpha", "Standard", 100}});
    // Use is "1" when the selected wells all hold the detector, "0" when none does and "" when
    // they disagree. Task and quantity come from the wells that hold it, so empty well 7 does not
    // disturb "Standard" and "100". A missing quantity in a well whose task is Unknown (well 4)
    // leaves the 100 standing, while one in a standard well (well 5) after the 100 counts as a
    // difference.
    struct Case {
        std::vector<int> wells;
        const char* detector;
        std::string use, task, quantity;
    } cases[] = {
        {{1, 2}, "Alpha", "1", "Standard", "100"},
        {{1, 2}, "Beta", "1", "(mixed)", ""},
        {{1, 2}, "Gamma", "0", "Unknown", ""},
        {{1, 3}, "Alpha", "1", "Standard", "(mixed)"},
        {{1, 7}, "Alpha", "", "Standard", "100"},
        {{1, 4}, "Alpha", "1", "(mixed)", "100"},
        {{5, 6}, "Alpha", "1", "Standard", "100"}, // unset before a value: no value
        {{1, 5}, "Alpha", "1", "Standard", "(mixed)"}, // unset after one: differs
        {{}, "Alpha", "unchanged", "Unknown", ""},
    };
    for (const Case& c : cases) {
        Select(c.wells);
        const ROWCOL row = RowOf(c.detector);
        // RowOf answers 0 when the detector has no row; stop here so the checks below do not read
        // the header.
        ASSERT_NE(row, 0u);
        SCOPED_TRACE(std::string(c.detector) + " in " + std::to_string(c.wells.size()) + " wells");
        if (c.use != "unchanged") { // a selection of no well leaves Use as it was
            EXPECT_EQ(Cell(row, kInspColUse), c.use);
        }
        EXPECT_EQ(Cell(row, kInspColTask), c.task);
        EXPECT_EQ(Cell(row, kInspColQuantity), c.quantity);
    }
    // Reporter, quencher and colour come from the plate's list.
    const ROWCOL beta = RowOf("Beta");
    EXPECT_EQ(Cell(beta, kInspColReporter), "VIC");
    // Beta was set up with an empty quencher, which the cell shows as "(none)".
    EXPECT_EQ(Cell(beta, kInspColQuencher), "(none)");
    CGXStyle color;
    inspector.Grid().ComposeStyleRowCol(beta, kInspColColor, &color);
    EXPECT_EQ(color.GetInterior(), RGB(0, 255, 0));
}

TEST_F(InspectorTest, AddingPastFourDetectorsShowsOneMessage)
{
    detectors.list.push_back(Probe("Delta", "FAM", "", 0));
    detectors.list.push_back(Probe("Eps", "FAM", "", 0));
    // The rows were built in SetUp from three detectors; without this refresh "Delta" and "Eps"
    // would have no row.
    inspector.Refresh();
    // Wells 1 and 3 are full and well 2 has room for three more. Two full wells are needed to show
    // that the refusals are gathered into one message.
    Put(1, {{"Alpha", "Unknown"}, {"Beta", "Unknown"}, {"Gamma", "Unknown"}, {"Delta", "Unknown"}});
    Put(2, {{"Alpha", "Unknown"}});
    Put(3, {{"Alpha", "Unknown"}, {"Beta", "Unknown"}, {"Gamma", "Unknown"}, {"Delta", "Unknown"}});
    Select({1, 2, 3});
    // The box waits for its answer while ApplyUseToWells is still running, so the answer has to be
    // queued before the call.
    presenter.ScriptAnswer(IDOK);
    const ROWCOL eps = RowOf("Eps");
    // In these tests true, false adds the row's detector to the selected wells, and false, true
    // takes it out.
    inspector.ApplyUseToWells(eps, true, false);
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Unable to add detector Eps to one or more wells.\n\nIt would exceed the maximum number "
                             "of detectors (4) allowed in a well.");
    EXPECT_EQ(boxes[0].caption, "K4Q KVR");
    EXPECT_EQ(Names(1)[3], "Delta");
    // The full wells do not stop the others: well 2 still gets Eps in its first free slot.
    EXPECT_EQ(Names(2), (std::vector<std::string>{"Alpha", "Eps", "", ""}));
    EXPECT_EQ(Cell(RowOf("Eps"), kInspColUse), ""); // refreshed: mixed again
}

TEST_F(InspectorTest, AddingTakesTheRowsTaskAndQuantity)
{
    Put(1, {});
    Put(2, {{"Beta", "NTC"}});
    Select({1, 2});
    const ROWCOL alpha = RowOf("Alpha");
    // Alpha is in neither well yet. Lifting the grid's read-only lock lets the test write the task
    // and quantity cells whatever their style says, so there are values for the add to pick up.
    inspector.Grid().SetLockReadOnly(false);
    inspector.Grid().SetValueRange(CGXRange(alpha, kInspColTask), "Standard");
    inspector.Grid().SetValueRange(CGXRange(alpha, kInspColQuantity), "250");
    inspector.ApplyUseToWells(alpha, true, false);
    for (int n : {1, 2}) {
        const TAGWELL w = doc.Well(n);
        // The detector goes to the first free slot: slot 0 in empty well 1, slot 1 in well 2
        // behind Beta.
        const int s = n == 1 ? 0 : 1;
        EXPECT_EQ(std::string(ArrayText(w.detectorName[s])), "Alpha");
        EXPECT_EQ(w.task[s], "Standard");
        EXPECT_FLOAT_EQ(w.quantity[s], 250.0f);
    }
    EXPECT_EQ(std::string(ArrayText(doc.Well(3).detectorName[0])), ""); // not selected
}

TEST_F(InspectorTest, RemovalShiftsTheLaterSlots)
{
    // Beta, the detector that will move, gets a value unlike the defaults in each field checked
    // below. A field left behind by the shift would then show up as a mismatch instead of passing
    // by chance.
    TAGWELL w;
    w.SetDetector(0, "Alpha");
    w.SetTask(0, "Unknown");
    w.SetDetector(1, "Beta");
    w.SetTask(1, "Standard");
    w.SetQuantity(1, 7.5f);
    w.ctStatus[1] = 3;
    w.SetUse(1, 0);
    w.SetDetector(2, "Gamma");
    w.SetTask(2, "NTC");
    doc.PutWell(1, w);
    Put(2, {{"Beta", "Unknown"}});
    Select({1, 2});
    inspector.ApplyUseToWells(RowOf("Alpha"), false, true);
    const TAGWELL after = doc.Well(1);
    // Removing slot 0 moves Beta from 1 to 0 and Gamma from 2 to 1, so the used slots stay
    // together at the front.
    EXPECT_EQ(Names(1), (std::vector<std::string>{"Beta", "Gamma", "", ""}));
    EXPECT_EQ(after.task[0], "Standard");
    EXPECT_FLOAT_EQ(after.quantity[0], 7.5f);
    EXPECT_EQ(after.ctStatus[0], 3); // the flags go with their detector
    EXPECT_EQ(after.detectorUse[0], 0);
    EXPECT_EQ(after.task[1], "NTC");
    // The slot freed at the end must be reset, not left with a copy of its neighbour: the task is
    // a single blank and the quantity is -999.9.
    EXPECT_EQ(after.task[3], " ");
    EXPECT_FLOAT_EQ(after.quantity[3], -999.9f);
    // Well 2 is selected too but has no Alpha; a removal that finds nothing must not shift its
    // slots.
    EXPECT_EQ(Names(2), (std::vector<std::string>{"Beta", "", "", ""}));
}

// What a typed quantity leaves in the wells, in the cell and on the screen:
// a number a well can hold is stored and shown as stored; anything else is
// refused in one line that names the range, and the wells and the cell keep
// the quantity they had.
TEST_F(InspectorTest, TypedQuantitiesAreStoredShownOrRefused)
{
    Put(1, {{"Alpha", "Standard", 10}});
    Put(2, {{"Alpha", "Standard", 10}});
    Select({1, 2});
    const ROWCOL alpha = RowOf("Alpha");
    const char* refused = "a quantity is a number from 1e-12 to 1e12.";
    // The cases run in order on the same two wells, and a refused entry expects the quantity of
    // the case before it. "12abc" stores 12, its leading number, and the six entries after it, all
    // refused, must leave 12 in place. The upper bound itself, 1e12, is accepted. Inserting or
    // moving a case means adjusting the expected values after it.
    struct Case {
        const char* typed;
        float stored;      // in both wells afterwards
        const char* shown; // the cell afterwards
        bool said;         // a message came
    } cases[] = {
        {"12abc", 12.0f, "12", false},
        {"abc", 12.0f, "12", true},
        {"0", 12.0f, "12", true},
        {"-1", 12.0f, "12", true},
        {"1e30", 12.0f, "12", true},
        {"1e-13", 12.0f, "12", true},
        {"1e12", 1e12f, "1e+12", false},
        {"nan", 1e12f, "1e+12", true},
        {"1e3", 1000.0f, "1000", false},
        {"0.25", 0.25f, "0.25", false},
        {"(mixed)", 0.25f, "0.25", false}, // the merge's own text stored back
        {"", -999.9f, "", false},          // emptied: the quantity goes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        if (c.said)
            presenter.ScriptAnswer(IDOK);
        // Puts the text in the cell as a finished edit would leave it; the next call reads it from
        // there, stores or refuses it, and sets the cell to what the wells now hold.
        inspector.Grid().SetValueRange(CGXRange(alpha, kInspColQuantity), c.typed);
        inspector.ApplyQuantityToWells(alpha);
        EXPECT_FLOAT_EQ(doc.Well(1).quantity[0], c.stored);
        EXPECT_FLOAT_EQ(doc.Well(2).quantity[0], c.stored);
        // The cell is left unchecked for "(mixed)": that text is what a merge shows, not a typed
        // quantity, and the check of the wells above is the one that counts.
        if (std::string(c.typed) != "(mixed)") {
            EXPECT_EQ(Cell(alpha, kInspColQuantity), c.shown);
        }
        const auto boxes = presenter.MessageBoxes();
        ASSERT_EQ(boxes.size(), c.said ? 1u : 0u);
        if (c.said) {
            EXPECT_EQ(boxes[0].text, std::string("The quantity \"") + c.typed + "\" was not stored: " + refused);
            // No line break in the message keeps it to one line.
            EXPECT_EQ(boxes[0].text.find('\n'), std::string::npos);
        }
        // Boxes pile up in the presenter; clearing them lets the next case count its own.
        presenter.Clear();
    }
    // Wells that disagree show "(mixed)"; a refused entry keeps it so.
    Put(2, {{"Alpha", "Standard", 5}});
    // The wells now hold 7 and 5, so a refusal has no single value to go back to and the cell must
    // return to "(mixed)" with both wells unchanged.
    Put(1, {{"Alpha", "Standard", 7}});
    Select({1, 2});
    presenter.ScriptAnswer(IDOK);
    inspector.Grid().SetValueRange(CGXRange(alpha, kInspColQuantity), "abc");
    inspector.ApplyQuantityToWells(alpha);
    EXPECT_EQ(Cell(alpha, kInspColQuantity), "(mixed)");
    EXPECT_FLOAT_EQ(doc.Well(1).quantity[0], 7.0f);
    EXPECT_FLOAT_EQ(doc.Well(2).quantity[0], 5.0f);
    presenter.Clear();
    // A task outside the plate's list writes nothing.
    inspector.ApplyTaskToWells(alpha, "Bogus");
    EXPECT_EQ(doc.Well(1).task[0], "Standard");
    inspector.ApplyTaskToWells(alpha, "IPC+"); // past the first four names
    EXPECT_EQ(doc.Well(1).task[0], "Standard");
    inspector.ApplyTaskToWells(alpha, "NTC");
    EXPECT_EQ(doc.Well(1).task[0], "NTC");
}

TEST_F(InspectorTest, MarkerModeRows)
{
    // The lists are replaced after SetUp has already refreshed the inspector. The rows expected
    // after SetMarkerMode show that switching the mode rebuilds them from the stores. Both
    // detectors of M1 share locus "L1"; "Plain" has none and belongs to no marker.
    detectors.list = {Probe("Plain", "FAM", "", RGB(1, 1, 1)), Probe("M1-a", "FAM", "", RGB(2, 2, 2), "L1"),
                      Probe("M1-b", "VIC", "", RGB(3, 3, 3), "L1")};
    markers.list = {{"M1", "M1-a", "M1-b"}};
    Put(1, {{"M1-a", "Unknown"}, {"M1-b", "Unknown"}});
    {
        // Put has no argument for markers, so the well is read back, given its marker in slot 0
        // and stored again. Building a new record here would lose the two detectors.
        TAGWELL w = doc.Well(1);
        w.SetMarker(0, "M1");
        doc.PutWell(1, w);
    }
    Put(2, {{"Plain", "Unknown"}});
    // Sets the document's selection without telling the inspector. The "1" expected in the
    // marker's Use cell shows that SetMarkerMode reads the selection for itself.
    ClearWellSelection(doc.selection, 96);
    SelectWell(doc.selection, 1);
    inspector.SetMarkerMode(1);
    // One row for the marker, one for each of its two detectors, and one for "Plain", which no
    // marker uses: four rows. The marker's rows come first although "Plain" is first in the
    // detector list.
    EXPECT_EQ(inspector.Grid().GetRowCount(), 4u);
    EXPECT_FALSE(inspector.Grid().IsColHidden(kInspColMarker));
    EXPECT_TRUE(inspector.Grid().IsColHidden(kInspColQuantity));
    EXPECT_EQ(Cell(1, kInspColMarker), "M1");
    EXPECT_EQ(Cell(1, kInspColUse), "1");
    EXPECT_EQ(Cell(2, kInspColDetector), "M1-a");
    EXPECT_EQ(Cell(3, kInspColDetector), "M1-b");
    EXPECT_EQ(Cell(3, kInspColReporter), "VIC");
    EXPECT_EQ(Cell(4, kInspColDetector), "Plain");
    EXPECT_TRUE(inspector.Grid().IsMarkerRow(3));
    EXPECT_FALSE(inspector.Grid().IsMarkerRow(4));
    CGXStyle use;
    // Inside a marker the detectors are used together, so their own Use cells are read-only static
    // text without a check box. Use is switched on the marker's row.
    inspector.Grid().ComposeStyleRowCol(2, kInspColUse, &use);
    EXPECT_TRUE(use.GetReadOnly());
    EXPECT_EQ(use.GetControl(), GX_IDS_CTRL_STATIC);
    // A new selection leaves the grey Use cells of the marker's detector
    // rows empty: they have no check box to show a state in, and a "1" or
    // "0" there reads as text.
    inspector.UpdateForSelection(&doc.selection);
    EXPECT_EQ(Cell(1, kInspColUse), "1");
    EXPECT_EQ(Cell(2, kInspColUse), "");
    EXPECT_EQ(Cell(3, kInspColUse), "");
    EXPECT_EQ(Cell(4, kInspColUse), "0");

    // A task for one of the marker's detectors goes to both, in the wells
    // and in the other row.
    inspector.ApplyTaskToWells(2, "NTC");
    EXPECT_EQ(doc.Well(1).task[0], "NTC");
    EXPECT_EQ(doc.Well(1).task[1], "NTC");
    EXPECT_EQ(Cell(3, kInspColTask), "NTC");
    // Using the marker adds both detectors and has the document recompute
    // the marker slots.
    SelectWell(doc.selection, 2);
    inspector.ApplyUseToWells(1, true, false);
    // "Plain" stays in slot 0 and the marker's two detectors follow in the marker's order, so the
    // well needs two free slots for this.
    EXPECT_EQ(Names(2), (std::vector<std::string>{"Plain", "M1-a", "M1-b", ""}));
    EXPECT_NE(std::find(doc.log.begin(), doc.log.end(), "UpdateWellMarkers"), doc.log.end());

    // Shows the window for a picture kept in the output folder for looking at; the test itself
    // checks only that it is wider than 600 pixels.
    inspector.ShowWindow(SW_SHOW);
    inspector.RestorePlacement();
    Drain();
    const QImage img = inspector.GetWidget()->grab().toImage();
    img.save(QString(SETUP_TEST_OUT) + "/inspector-marker.png");
    EXPECT_GT(img.width(), 600);
    inspector.ShowWindow(SW_HIDE);
}

// Marker Properties by keys: Return on a marker's name row opens it for
// that marker, as a double click does; a marker's detector row opens
// nothing.
TEST_F(InspectorTest, ReturnOnAMarkersRowOpensItsProperties)
{
    detectors.list = {Probe("M1-a", "FAM", "", RGB(2, 2, 2), "L1"), Probe("M1-b", "VIC", "", RGB(3, 3, 3), "L1")};
    // M1 gives three rows: the marker's name row 1 and its detectors in rows 2 and 3.
    markers.list = {{"M1", "M1-a", "M1-b"}};
    Put(1, {{"M1-a", "Unknown"}, {"M1-b", "Unknown"}});
    ClearWellSelection(doc.selection, 96);
    SelectWell(doc.selection, 1);
    inspector.SetMarkerMode(1);
    inspector.ShowWindow(SW_SHOW);
    Drain();
    orvex::fw::ScriptedModals scripts;
    scripts.onFailure = [](const std::string& what) { ADD_FAILURE() << what; };
    std::vector<std::string> opened;
    QTableView* view = inspector.Grid().View();
    for (ROWCOL row : {1u, 2u, 3u}) {
        SCOPED_TRACE(row);
        // The dialog is scripted for row 1 alone. For rows 2 and 3 nothing is expected to open,
        // and the list of opened names must still hold the single "M1" at the end.
        if (row == 1)
            scripts.Add(IDD_MARKER_PROPERTIES, [&](CDialog& d) {
                // Runs while the dialog is open inside the Return key's handling. It has to end
                // the dialog, or the key click below would not return.
                opened.push_back(d.GetDlgItemText(IDC_MP_NAME));
                d.EndDialog(IDCANCEL);
            });
        // Down from the top (the first key makes row 1 current).
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        // Row 1 needs no Down, row 3 two. The assertion after the loop makes sure Return goes to
        // the row under test.
        for (ROWCOL r = 1; r < row; ++r)
            QTest::keyClick(view, Qt::Key_Down);
        ROWCOL current = 0;
        ASSERT_TRUE(inspector.Grid().GetCurrentCell(&current, nullptr));
        ASSERT_EQ(current, row);
        QTest::keyClick(view, Qt::Key_Return);
        Drain();
        EXPECT_EQ(scripts.Pending(), 0);
    }
    EXPECT_EQ(opened, std::vector<std::string>{"M1"});
    inspector.ShowWindow(SW_HIDE);
}

TEST_F(InspectorTest, Placement)
{
    // Heights are the window's outer ones, except that a low one becomes a
    // client area of 175.
    struct Case {
        int left, top, height;
        // A wanted height of 0 means that one is not checked in this case. The limit is 175: a
        // stored 174 becomes a client area of 175, while a stored 175 is taken as the outer
        // height. A left of -1000 is brought back to 0.
        int wantLeft, wantOuterHeight, wantClientHeight;
    } cases[] = {{-1000, 10, 150, 0, 0, 175}, {20, 30, 300, 20, 300, 0}, {20, 30, 174, 20, 0, 175}, {20, 30, 175, 20, 175, 0}};
    for (const Case& c : cases) {
        app.WriteProfileInt(kWellInspectorSection, "well inspector left", c.left);
        app.WriteProfileInt(kWellInspectorSection, "well inspector top", c.top);
        app.WriteProfileInt(kWellInspectorSection, "well inspector height", c.height);
        inspector.RestorePlacement();
        SCOPED_TRACE(c.height);
        const QWidget* w = inspector.GetWidget();
        EXPECT_EQ(w->frameGeometry().x(), c.wantLeft);
        if (c.wantOuterHeight) {
            EXPECT_EQ(w->frameGeometry().height(), c.wantOuterHeight);
        }
        if (c.wantClientHeight) {
            EXPECT_EQ(w->height(), c.wantClientHeight);
        }
        EXPECT_EQ(w->width(), 615); // the minimum size
    }
    // A place remembered on a larger screen (moved to the right or down
    // beyond this one's edge) comes whole onto this screen.
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // The places are computed from the screen's work area so the cases hold on a screen of another
    // size. QRect's right() and bottom() are the last column and row inside, so right() + 1 is the
    // first column outside.
    const struct {
        const char* what;
        int left, top;
    } off[] = {
        {"right of the screen", work.right() + 400, 40},
        {"half over the right edge", work.right() - 100, 40},
        {"below the screen", 30, work.bottom() - 20},
        {"beyond the bottom right corner", work.right() + 1, work.bottom() + 1},
        {"above the screen", 30, work.top() - 500},
    };
    // One height for all the cases below. It has to fit the work area, or the window could not lie
    // wholly inside it.
    app.WriteProfileInt(kWellInspectorSection, "well inspector height", 278);
    for (const auto& c : off) {
        SCOPED_TRACE(c.what);
        app.WriteProfileInt(kWellInspectorSection, "well inspector left", c.left);
        app.WriteProfileInt(kWellInspectorSection, "well inspector top", c.top);
        inspector.RestorePlacement();
        const QRect outer = inspector.GetWidget()->frameGeometry();
        EXPECT_TRUE(work.contains(outer)) << outer.x() << "," << outer.y() << " " << outer.width() << "x"
                                          << outer.height() << " on " << work.width() << "x" << work.height();
    }

    // Saved under the plus/minus width key in that mode.
    inspector.SetPosNegMode(1);
    inspector.SavePlacement();
    // The saved width is that of the outer frame, not of the client area, so it can be restored
    // without the window shrinking by its borders.
    EXPECT_EQ(static_cast<int>(app.GetProfileInt(kWellInspectorSection, "well inspector width (plus-minus)", 0)),
              inspector.GetWidget()->frameGeometry().width());
    // The ordinary width key must not appear: saving in one mode must leave the other mode's width
    // alone.
    EXPECT_FALSE(app.HasProfileInt(kWellInspectorSection, "well inspector width"));
}

// A kept place read back, by the inspector of a document opened again (a
// new window) and after the window was shown and hidden, is saved again
// unchanged: the numbers are the frame's, and a window that has not been
// framed yet is placed and read as the frame it will have, so reopening
// never moves or grows it.
TEST_F(InspectorTest, AKeptPlaceReadsBackUnchangedByEveryNewInspector)
{
    // A width of 0 stands for the least width, which is measured below because it depends on the
    // frame around the window.
    struct Case {
        const char* what;
        int posNeg;
        int left, top, width, height;
    } cases[] = {
        {"moved and made larger", 0, 40, 110, 700, 330},
        {"at the least width", 0, 33, 44, 0, 278},
        {"plus/minus", 1, 60, 70, 720, 300},
    };
    // Both width keys are compared, although a case uses one of them, so that a save to the other
    // mode's key is noticed.
    const char* keys[] = {"well inspector left", "well inspector top", "well inspector width",
                          "well inspector width (plus-minus)", "well inspector height"};
    auto stored = [&] {
        std::vector<int> v;
        for (const char* k : keys)
            v.push_back(static_cast<int>(app.GetProfileInt(kWellInspectorSection, k, -1)));
        return v;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The profile values outlast each case, so the five keys are set back to 0 before the case
        // writes its own.
        for (const char* k : keys)
            app.WriteProfileInt(kWellInspectorSection, k, 0);
        app.WriteProfileInt(kWellInspectorSection, "well inspector left", c.left);
        app.WriteProfileInt(kWellInspectorSection, "well inspector top", c.top);
        app.WriteProfileInt(kWellInspectorSection, "well inspector height", c.height);
        const char* widthKey = c.posNeg ? "well inspector width (plus-minus)" : "well inspector width";
        // A stored width narrower than the window's least (the default 506)
        // is saved back as the least with the frame, and kept from then on.
        int width = c.width;
        if (width == 0) {
            // Shown once to measure the frame, which a window not yet shown does not have. The
            // outer width is the client minimum plus what the frame adds: with a minimum of 615
            // and borders of 4 on each side it would be 615 + 8 = 623.
            CSHWellInspector probe;
            ASSERT_TRUE(probe.CreateForDocument(&doc));
            probe.ShowWindow(SW_SHOW);
            Drain();
            const QWidget* w = probe.GetWidget();
            width = w->minimumWidth() + w->frameGeometry().width() - w->width();
            probe.ShowWindow(SW_HIDE);
        }
        app.WriteProfileInt(kWellInspectorSection, widthKey, width);
        // Taken before 506 replaces the width just below. In the least-width case the first
        // reopening therefore starts from 506 and has to save the measured least width, and the
        // later ones start from that saved width.
        const std::vector<int> first = stored();
        if (c.width == 0)
            app.WriteProfileInt(kWellInspectorSection, widthKey, 506);
        // Three rounds, because a place read as client size and saved as frame size would be off
        // by the borders each time and drift further with each reopening.
        for (int reopened = 1; reopened <= 3; ++reopened) {
            SCOPED_TRACE(reopened);
            CSHWellInspector again;
            ASSERT_TRUE(again.CreateForDocument(&doc));
            again.SetPosNegMode(c.posNeg);
            // Restore and save come before the window is first shown, when it has no real frame to
            // measure. The saved numbers must already be the final ones.
            again.RestorePlacement();
            again.SavePlacement();
            EXPECT_EQ(stored(), first) << "saved before it was shown";
            again.ShowWindow(SW_SHOW);
            Drain();
            const QRect outer = again.GetWidget()->frameGeometry();
            EXPECT_EQ(outer, QRect(c.left, c.top, width, c.height));
            again.SavePlacement();
            again.ShowWindow(SW_HIDE);
            EXPECT_EQ(stored(), first) << "saved while shown";
            // The same round trip once more on the hidden window, which has had a frame by now.
            again.RestorePlacement();
            again.SavePlacement();
            EXPECT_EQ(stored(), first) << "saved hidden again";
        }
    }
}

// The Task column shows every task name and "(mixed)" whole, from its
// default width and from a stored one too narrow for them; the other
// columns keep the widths stored for them.
TEST_F(InspectorTest, TheTaskColumnShowsEveryTaskWhole)
{
    // Guards the test itself: if the default width were enough for "Unknown", the case with
    // nothing stored would prove nothing.
    ASSERT_GT(CGXGridWnd::CellTextWidth("Unknown"), CSHWellInspectorGrid::DefaultWidth(kInspColTask))
        << "the default width alone would cut the task";
    // 0 means no width is stored for the Task column. It has to come first, since the values
    // written by the later cases stay in the profile. 58 and 20 must be widened to fit the texts;
    // 300 is wide enough and must be kept.
    for (int stored : {0, 58, 20, 300}) {
        SCOPED_TRACE(stored);
        if (stored)
            app.WriteProfileInt(kWellInspectorSection, "well inspector col6 width", stored);
        app.WriteProfileInt(kWellInspectorSection, "well inspector col3 width", 77);
        inspector.RestorePlacement();
        const int width = inspector.Grid().GetColWidth(kInspColTask);
        for (const char* text : {"Unknown", "Standard", "NTC", "IPC", "(mixed)"})
            EXPECT_GE(width, CGXGridWnd::CellTextWidth(text)) << text;
        if (stored == 300) {
            EXPECT_EQ(width, 300) << "a wider stored width stays";
        }
        // The Detector column keeps its stored 77: widening to fit the texts is for the Task
        // column.
        EXPECT_EQ(inspector.Grid().GetColWidth(kInspColDetector), 77);
    }
}

// The stored widths' defaults (506, 394 in plus/minus mode) are narrower
// than the window may be sized to; restored as they are, the passive
// reference list would lie over the Close button (marker mode at 506,
// plus/minus mode at 394). The window keeps its least width of 615, so the
// buttons and the list stand apart in every mode.
TEST_F(InspectorTest, RestoredAtTheDefaultWidthsTheButtonsStandClearOfTheList)
{
    struct Mode {
        const char* what;
        int marker, posNeg;
    } modes[] = {{"plain", 0, 0}, {"marker", 1, 0}, {"plus/minus", 0, 1}};
    // For a control this rectangle is relative to the inspector's client area, as the layout
    // test's grid at (4, 5) shows. That is why it can be compared with the window's width below.
    auto span = [](CWnd& w) {
        CRect r;
        w.GetWindowRect(&r);
        return r;
    };
    inspector.ShowWindow(SW_SHOW);
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.what);
        inspector.SetMarkerMode(m.marker);
        inspector.SetPosNegMode(m.posNeg);
        // Restored again in each mode, since the stored width and its default depend on the mode.
        // No width is stored here, so the defaults of 506 and 394 are what the window is asked
        // for.
        inspector.RestorePlacement();
        Drain();
        EXPECT_EQ(inspector.GetWidget()->width(), 615);
        const CRect close = span(inspector.m_close), list = span(inspector.m_passiveRef);
        EXPECT_LE(close.right, list.left) << "Close " << close.left << "-" << close.right << ", list from "
                                          << list.left;
        EXPECT_LE(list.right, inspector.GetWidget()->width());
    }
    inspector.SetMarkerMode(0);
    inspector.SetPosNegMode(0);
    inspector.ShowWindow(SW_HIDE);
}

TEST_F(InspectorTest, LayoutCompactAndFull)
{
    auto x = [](CWnd& w) {
        CRect r;
        w.GetWindowRect(&r);
        return r.left;
    };
    inspector.ShowWindow(SW_SHOW);
    // One pixel under 175 gives the compact layout: the controls around the grid are hidden and
    // the grid takes the window with margins of 4 at the sides and 5 above and below. So its right
    // edge is 615 - 4 = 611 and its bottom 174 - 5 = 169.
    inspector.LayoutControls(615, 174);
    EXPECT_FALSE(inspector.m_omit.IsWindowVisible());
    EXPECT_FALSE(inspector.m_sampleName.IsWindowVisible());
    CRect g;
    inspector.Grid().GetWindowRect(&g);
    EXPECT_EQ(g, CRect(4, 5, 611, 169));
    inspector.LayoutControls(615, 175);
    EXPECT_TRUE(inspector.m_omit.IsWindowVisible());
    EXPECT_FALSE(inspector.m_addMarker.IsWindowVisible());
    // The buttons stand 114 pixels apart, starting at 4. Without the marker button the row is Add
    // Detector, Remove, Close at 4, 118 and 232.
    EXPECT_EQ(x(inspector.m_addDetector), 4);
    EXPECT_EQ(x(inspector.m_remove), 118);
    EXPECT_EQ(x(inspector.m_close), 232);
    EXPECT_EQ(x(inspector.m_passiveRef), 511);
    inspector.Grid().GetWindowRect(&g);
    // In the full layout the grid keeps its side margins but gives up the space above 59 and below
    // 111, which leaves it 52 pixels high at the least full height.
    EXPECT_EQ(g, CRect(4, 59, 611, 111));
    inspector.SetMarkerMode(1);
    inspector.LayoutControls(615, 300);
    EXPECT_TRUE(inspector.m_addMarker.IsWindowVisible());
    // In marker mode Add Marker takes the first place and the other three each move one step of
    // 114 to the right, Close from 232 to 346.
    EXPECT_EQ(x(inspector.m_addMarker), 4);
    EXPECT_EQ(x(inspector.m_addDetector), 118);
    EXPECT_EQ(x(inspector.m_remove), 232);
    EXPECT_EQ(x(inspector.m_close), 346);
    inspector.ShowWindow(SW_HIDE);
}

TEST_F(InspectorTest, ColumnWidthsPerMode)
{
    // Stored widths are not taken blindly: 0 comes back as 5, so the column can still be seen and
    // dragged, and 99999 comes back as 65. Columns 1 and 8 have nothing stored and get their own
    // defaults, 39 and 48.
    app.WriteProfileInt(kWellInspectorSection, "well inspector col3 width", 0);
    app.WriteProfileInt(kWellInspectorSection, "well inspector col4 width", 99999);
    inspector.Grid().ApplyColumnWidths();
    EXPECT_EQ(inspector.Grid().GetColWidth(1), 39);
    EXPECT_EQ(inspector.Grid().GetColWidth(3), 5);
    EXPECT_EQ(inspector.Grid().GetColWidth(4), 65);
    EXPECT_EQ(inspector.Grid().GetColWidth(8), 48);
    inspector.SetPosNegMode(1);
    // The mode is part of the key, so each mode keeps its own widths. A hidden column is skipped,
    // which keeps its width for the modes that show it from being overwritten.
    inspector.Grid().SaveColumnWidths();
    EXPECT_EQ(static_cast<int>(app.GetProfileInt(kWellInspectorSection, "well inspector (plus-minus) col1 width", 0)), 39);
    EXPECT_FALSE(app.HasProfileInt(kWellInspectorSection, "well inspector (plus-minus) col2 width")); // hidden
    inspector.SetPosNegMode(0);
    inspector.SetAltPosNegMode(1);
    inspector.Grid().ApplyColumnWidths();
    // This mode hides Quantity, so the save below must leave no value for column 7.
    EXPECT_TRUE(inspector.Grid().IsColHidden(kInspColQuantity));
    inspector.Grid().SaveColumnWidths();
    EXPECT_FALSE(app.HasProfileInt(kWellInspectorSection, "well inspector col7 width"));
}

TEST_F(InspectorTest, TheLockIgnoresEdits)
{
    Put(1, {});
    Select({1});
    inspector.SetPlateLocked(1);
    EXPECT_EQ(inspector.GetWindowText(), "Well Inspector : Plate Locked");
    EXPECT_FALSE(inspector.m_remove.IsWindowEnabled());
    EXPECT_FALSE(inspector.m_sampleName.IsWindowEnabled());
    // Disabled controls can still be changed by code. Setting the text and calling the handler
    // checks that the write itself is held back by the lock, not just the typing.
    inspector.m_sampleName.SetWindowText("locked");
    inspector.OnSampleNameKillFocus();
    EXPECT_EQ(std::string(ArrayText(doc.Well(1).sampleName)), "");
    const ROWCOL alpha = RowOf("Alpha");
    // The same for the grid: the cell is set as a click would set it and the click handler is
    // called, and well 1 must still have no detector.
    inspector.Grid().SetValueRange(CGXRange(alpha, kInspColUse), "1");
    inspector.Grid().OnClickedButtonRowCol(alpha, kInspColUse);
    EXPECT_EQ(Names(1)[0], "");
    inspector.OnRemove(); // no message while locked
    inspector.SetPlateLocked(0);
    EXPECT_EQ(inspector.GetWindowText(), "Well Inspector");
    EXPECT_TRUE(inspector.m_remove.IsWindowEnabled());
}

TEST_F(InspectorTest, RemoveAsksAndTakesTheDetectorOffThePlate)
{
    Put(1, {{"Alpha", "Unknown"}});
    Put(7, {{"Beta", "Unknown"}, {"Alpha", "Unknown"}});
    Select({1});
    // Answers the notice that comes up when Remove is pressed without a selected row. The boxes
    // are not cleared afterwards, so the question that follows is the second one.
    presenter.ScriptAnswer(IDOK);
    inspector.OnRemove(); // nothing selected
    ASSERT_EQ(presenter.MessageBoxes().size(), 1u);
    EXPECT_EQ(presenter.MessageBoxes()[0].text,
              "Please select a detector to remove.\n\nTo select a detector, click on the row containing the detector.");
    const ROWCOL alpha = RowOf("Alpha");
    inspector.Grid().SetSelection({CGXRange().SetRows(alpha, alpha)});
    presenter.ScriptAnswer(IDYES);
    inspector.OnRemove();
    ASSERT_EQ(presenter.MessageBoxes().size(), 2u);
    EXPECT_EQ(presenter.MessageBoxes()[1].text, "Remove \"Alpha\" detector?\n\nThis will remove the detector \"Alpha\" "
                                                "from any wells where it is specified.\n\nYou cannot undo this operation.");
    EXPECT_EQ(Names(1)[0], "");
    // Well 7 was not selected, yet it loses Alpha too: Remove works on the whole plate. Here Beta
    // was in front of it, so no slot has to move up.
    EXPECT_EQ(Names(7), (std::vector<std::string>{"Beta", "", "", ""}));
    EXPECT_EQ(detectors.removed, std::vector<CString>{"Alpha"});
    EXPECT_NE(std::find(doc.log.begin(), doc.log.end(), "RemoveDetectorFromAnalysisSettingsMap Alpha (null)"), doc.log.end());
    // The detector has also left the store, so its row is gone and RowOf answers 0.
    EXPECT_EQ(RowOf("Alpha"), 0u);
}

TEST_F(InspectorTest, PassiveReference)
{
    // The document's dye is looked up without regard to case and shown in the list's spelling,
    // "rox" as "ROX". A dye the list does not have shows as "(none)".
    struct Case {
        const char* current;
        const char* shown;
    } cases[] = {{"ROX", "ROX"}, {"rox", "ROX"}, {"TEXAS", "(none)"}};
    for (const Case& c : cases) {
        doc.passiveReference = c.current;
        inspector.FillPassiveReferenceCombo();
        EXPECT_EQ(inspector.m_passiveRef.GetLBText(inspector.m_passiveRef.GetCurSel()), c.shown);
        // Three dyes and "(none)" make four. The combo is filled once per case, so a count that
        // stays at 4 also shows that the old entries are cleared first.
        EXPECT_EQ(inspector.m_passiveRef.GetCount(), 4);
    }
    inspector.m_passiveRef.SetCurSel(0);
    // Setting the selection in code is not a user's choice, so the handler is called by hand. It
    // stores "FAM" in the document and tells the host that results changed, with data 1.
    inspector.OnPassiveReferenceSelected();
    EXPECT_EQ(doc.passiveReference, "FAM");
    ASSERT_FALSE(doc.host.CallsOf(SH_CMD_RESULTSCHANGED).empty());
    EXPECT_EQ(doc.host.CallsOf(SH_CMD_RESULTSCHANGED).back().data, 1);
}

TEST_F(InspectorTest, MouseAndKeysEditTheWells)
{
    Put(1, {{"Beta", "Unknown"}});
    Put(2, {{"Beta", "Unknown"}});
    Select({1, 2});
    inspector.ShowWindow(SW_SHOW);
    inspector.RestorePlacement();
    Drain();
    CSHWellInspectorGrid& grid = inspector.Grid();
    QWidget* viewport = grid.View()->viewport();
    // A cell's middle in the viewport's coordinates, which is where the mouse events are sent.
    auto centre = [&](ROWCOL r, ROWCOL c) {
        const CRect rc = grid.CalcRectFromRowCol(r, c);
        return QPoint(rc.CenterPoint().x, rc.CenterPoint().y);
    };
    const ROWCOL alpha = RowOf("Alpha");
    // A Use click adds Alpha to both wells.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, centre(alpha, kInspColUse));
    Drain();
    EXPECT_EQ(Names(1), (std::vector<std::string>{"Beta", "Alpha", "", ""}));
    EXPECT_EQ(Names(2), (std::vector<std::string>{"Beta", "Alpha", "", ""}));
    // Standard chosen in the Task list.
    const ROWCOL row = RowOf("Alpha");
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, centre(row, kInspColTask));
    Drain();
    // The task list is an editor placed inside the grid's view. Hidden editors may be there as
    // well, so the visible one is the one in use.
    QComboBox* combo = nullptr;
    for (QComboBox* c : grid.View()->findChildren<QComboBox*>())
        if (c->isVisible())
            combo = c;
    ASSERT_NE(combo, nullptr);
    // The one click opens the list of tasks (no F2 first).
    EXPECT_TRUE(combo->view()->isVisible()) << "the task list did not open on the click";
    combo->hidePopup();
    const int standard = combo->findText("Standard");
    ASSERT_GE(standard, 0);
    // In Qt, setCurrentIndex does not emit activated, which is the signal for a choice made by the
    // user. The test emits it so that the choice is carried to the wells.
    combo->setCurrentIndex(standard);
    emit combo->activated(standard);
    Drain();
    // Alpha is in slot 1 of both wells, behind Beta.
    EXPECT_EQ(doc.Well(1).task[1], "Standard");
    EXPECT_EQ(doc.Well(2).task[1], "Standard");
    // A quantity typed into the Quantity cell.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, centre(row, kInspColQuantity));
    Drain();
    QLineEdit* edit = nullptr;
    for (QLineEdit* e : grid.View()->findChildren<QLineEdit*>())
        if (e->isVisible())
            edit = e;
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClicks(edit, "1e3");
    QTest::keyClick(edit, Qt::Key_Return);
    Drain();
    EXPECT_FLOAT_EQ(doc.Well(1).quantity[1], 1000.0f);
    EXPECT_FLOAT_EQ(doc.Well(2).quantity[1], 1000.0f);
    // NTC empties the quantity before the task is written.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, centre(row, kInspColTask));
    Drain();
    // Uses the combo found earlier instead of looking for it again, so this part counts on the
    // grid reusing the same editor widget for the Task cell.
    const int ntc = combo->findText("NTC");
    combo->setCurrentIndex(ntc);
    emit combo->activated(ntc);
    Drain();
    EXPECT_EQ(Cell(row, kInspColQuantity), "");
    EXPECT_EQ(doc.Well(1).task[1], "NTC");
    inspector.ShowWindow(SW_HIDE);
}

// A task chosen in the list leaves the list open over its cell: the wells
// selected next must show their own task there, and the list's end must not
// carry the chosen task over to them.
TEST_F(InspectorTest, TheOpenTaskListFollowsTheSelection)
{
    // Three different situations for one cell: well 1 is changed to NTC first, then wells 2 and 3
    // are selected alone and together while the list's editor may still be over the cell.
    Put(1, {{"Alpha", "Unknown"}});
    Put(2, {{"Alpha", "Standard", 100}});
    Put(3, {{"Alpha", "Unknown"}});
    Select({1});
    inspector.ShowWindow(SW_SHOW);
    inspector.RestorePlacement();
    Drain();
    CSHWellInspectorGrid& grid = inspector.Grid();
    QWidget* viewport = grid.View()->viewport();
    auto click = [&](ROWCOL r, ROWCOL c) {
        const CRect rc = grid.CalcRectFromRowCol(r, c);
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(rc.CenterPoint().x, rc.CenterPoint().y));
        Drain();
    };
    // Gives the task editor now visible over the grid, or null when there is none.
    auto openList = [&]() -> QComboBox* {
        for (QComboBox* c : grid.View()->findChildren<QComboBox*>())
            if (c->isVisible())
                return c;
        return nullptr;
    };
    const ROWCOL row = RowOf("Alpha");
    click(row, kInspColTask);
    QComboBox* combo = openList();
    ASSERT_NE(combo, nullptr);
    combo->hidePopup();
    const int ntc = combo->findText("NTC");
    ASSERT_GE(ntc, 0);
    combo->setCurrentIndex(ntc);
    emit combo->activated(ntc);
    Drain();
    ASSERT_EQ(doc.Well(1).task[0], "NTC");

    // For wells 2 and 3 together the cell says "(mixed)", which is not a task in the list, so the
    // list shows nothing chosen.
    struct Case {
        std::vector<int> wells;
        std::string task, listed; // the cell's value, what the open list shows
    } cases[] = {
        {{2}, "Standard", "Standard"},
        {{3}, "Unknown", "Unknown"},
        {{2, 3}, "(mixed)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.task);
        Select(c.wells);
        Drain();
        EXPECT_EQ(Cell(row, kInspColTask), c.task);
        // The editor may have been closed by the new selection, which is fine. If it is still
        // open, it must show the task of the newly selected wells.
        if (QComboBox* open = openList()) {
            EXPECT_EQ(open->currentText().toStdString(), c.listed);
        }
        // Clicked again, the list opens on the same task.
        click(row, kInspColTask);
        QComboBox* reopened = openList();
        ASSERT_NE(reopened, nullptr);
        // Closes just the drop-down. The editor itself stays over the cell, so the next case
        // changes the selection under it again.
        reopened->hidePopup();
        EXPECT_EQ(reopened->currentText().toStdString(), c.listed);
    }
    // Another cell ends the list's edit: no well takes a task it was not given.
    click(row, kInspColDetector);
    EXPECT_EQ(openList(), nullptr);
    // Each well still has its own task. The quantity of 100 in well 2 is checked too, because
    // choosing NTC empties the quantity and a task carried over by mistake would have cost it.
    EXPECT_EQ(doc.Well(1).task[0], "NTC");
    EXPECT_EQ(doc.Well(2).task[0], "Standard");
    EXPECT_FLOAT_EQ(doc.Well(2).quantity[0], 100.0f);
    EXPECT_EQ(doc.Well(3).task[0], "Unknown");
    inspector.ShowWindow(SW_HIDE);
}

TEST_F(InspectorTest, HeaderClicksSortOutsideMarkerMode)
{
    CSHWellInspectorGrid& grid = inspector.Grid();
    auto detectorsInOrder = [&] {
        std::vector<std::string> v;
        for (ROWCOL r = 1; r <= grid.GetRowCount(); ++r)
            v.push_back(Cell(r, kInspColDetector));
        return v;
    };
    // Row 0 is the header. The store is in ascending order already, so the second click, which
    // turns the order round, is the one that shows the sort at work.
    grid.OnLButtonClickedRowCol(0, kInspColDetector, 0, CPoint());
    EXPECT_EQ(detectorsInOrder(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    grid.OnLButtonClickedRowCol(0, kInspColDetector, 0, CPoint());
    EXPECT_EQ(detectorsInOrder(), (std::vector<std::string>{"Gamma", "Beta", "Alpha"}));
    inspector.SetMarkerMode(1);
    grid.OnLButtonClickedRowCol(0, kInspColDetector, 0, CPoint());
    // Back in the store's order and left there by the click: in marker mode the rows are grouped
    // under their markers, and a sort would pull the groups apart.
    EXPECT_EQ(detectorsInOrder(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
}

TEST_F(InspectorTest, ShowingFollowsTheApplicationsFlag)
{
    inspector.ShowInspector(true);
    EXPECT_TRUE(doc.showInspectorFlag);
    EXPECT_TRUE(inspector.IsWindowVisible());
    inspector.OnClose();
    EXPECT_FALSE(doc.showInspectorFlag);
    EXPECT_FALSE(inspector.IsWindowVisible());
    // OnClose has just cleared the document's flag, so a request from the application to show the
    // inspector does nothing. Once the flag is set the same call shows it. Hiding it from the
    // application works without touching the flag here.
    inspector.ShowFromApplication(true);
    EXPECT_FALSE(inspector.IsWindowVisible());
    doc.showInspectorFlag = true;
    inspector.ShowFromApplication(true);
    EXPECT_TRUE(inspector.IsWindowVisible());
    inspector.ShowFromApplication(false);
    EXPECT_FALSE(inspector.IsWindowVisible());
    // With ownApplication off, even a direct request to show leaves the window hidden.
    doc.ownApplication = false;
    inspector.ShowInspector(true);
    EXPECT_FALSE(inspector.IsWindowVisible());
}

TEST_F(InspectorTest, RequestsThatFailLeaveThePresets)
{
    // A second document whose host answers the requests for well count, lists and menu with -1. It
    // is declared before its inspector so that it outlives it.
    CSHTestDoc bare(96);
    bare.host.Answer(SH_CMD_GETWELLCOUNT, -1);
    bare.host.Answer(SH_CMD_GETDETECTORSTORE, -1);
    bare.host.Answer(SH_CMD_GETMARKERSTORE, -1);
    bare.host.Answer(SH_CMD_GETDYELIST, -1);
    bare.host.Answer(SH_CMD_CHECKMENUITEM, -1);
    CSHWellInspector other;
    ASSERT_TRUE(other.CreateForDocument(&bare));
    other.Refresh();
    // No detector list means no rows, but creating and refreshing still have to succeed.
    EXPECT_EQ(other.Grid().GetRowCount(), 0u);
    ClearWellSelection(bare.selection, 96);
    SelectWell(bare.selection, 5);
    other.UpdateForSelection(&bare.selection);
    // The well count request failed, yet well 5 is still named A5, so the inspector falls back on
    // a layout of its own. The combo likewise keeps its one fixed entry, "(none)".
    EXPECT_EQ(other.GetWellText(false), "Well(s): A5");
    other.FillPassiveReferenceCombo();
    EXPECT_EQ(other.m_passiveRef.GetCount(), 1);
    EXPECT_EQ(other.m_passiveRef.GetLBText(0), "(none)");
}

TEST_F(InspectorTest, ActivationFocusesTheSampleName)
{
    inspector.ShowWindow(SW_SHOW);
    // A height of 175 or more is needed here: the compact layout hides the sample name, and a
    // hidden field cannot take the focus.
    inspector.LayoutControls(615, 300);
    // Another window has to be active first, or activating the inspector would change nothing. The
    // grid is given the focus in between, so that finding it on the sample name afterwards is the
    // activation's doing.
    QWidget other;
    other.show();
    other.activateWindow();
    const int activation = orvex::testing::RealTimeMs(std::chrono::seconds(60));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, activation));
    inspector.Grid().GetWidget()->setFocus();
    inspector.GetWidget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(inspector.GetWidget(), activation));
    Drain();
    EXPECT_EQ(QApplication::focusWidget(), inspector.m_sampleName.GetWidget());
    inspector.ShowWindow(SW_HIDE);
}

// Texts too long for their column, printed from the grid and read back:
// cut with an ellipsis, never at a letter that makes another word
// ("Unknowr", "Stanc").
TEST_F(InspectorTest, TextsTooLongForTheirColumnEndInAnEllipsis)
{
    Put(1, {{"Alpha", "Unknown"}, {"Beta", "Standard"}});
    Select({1});
    CSHWellInspectorGrid& grid = inspector.Grid();
    // Set directly on the grid, since restoring the placement would widen the Task column to fit
    // its texts and leave nothing to cut.
    grid.SetColWidth(kInspColTask, kInspColTask, 44);
    const std::string pdf = std::string(SETUP_TEST_OUT) + "/inspector-narrow-task.pdf";
    ASSERT_TRUE(orvex::fw::PrintToPdf(pdf, [&](CDC& dc, CPrintInfo& info) { grid.PrintGrid(&dc, &info); }));
    // Needs the pdftotext tool on the machine; the final dash sends the text to standard output,
    // where it is read. A run that fails ends the test at the status check.
    const auto text = orvex::testing::RunCommand("pdftotext -layout '" + pdf + "' -");
    ASSERT_EQ(text.status, 0);
    // A clipped text would still be there whole.
    for (const char* whole : {"Unknown", "Standard"})
        EXPECT_EQ(text.output.find(whole), std::string::npos) << whole << " in " << text.output;
    // The three bytes are the ellipsis character, U+2026, in UTF-8.
    EXPECT_NE(text.output.find("\xE2\x80\xA6"), std::string::npos) << "no ellipsis in " << text.output;
}

// Placed for the first time (nothing stored) the inspector opens inside
// the main window's document area at its right, under the menu and tool
// bars, not over them at the screen's corner; a stored place is kept.
TEST_F(InspectorTest, FirstPlacementIsUnderTheMainWindowsBars)
{
    // A local main window, made known to the application further down so that the inspector can
    // place itself against it.
    CFrameWnd frame;
    ASSERT_TRUE(frame.CreateFrame("main", false));
    QMainWindow* main = frame.GetMainWindow();
    main->menuBar()->addMenu("&File");
    main->setCentralWidget(new QWidget);
    main->setGeometry(20, 40, 760, 540); // on the 800 x 600 screen
    main->show();
    orvex::fw::SetMainWnd(&frame);
    Drain();
    struct Case {
        bool stored;
    } cases[] = {{false}, {true}};
    // The case with nothing stored has to come first, because the keys written for the second case
    // stay in the profile.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        if (c.stored) {
            app.WriteProfileInt(kWellInspectorSection, "well inspector left", 20);
            app.WriteProfileInt(kWellInspectorSection, "well inspector top", 30);
        }
        inspector.RestorePlacement();
        const QRect placed = inspector.GetWidget()->frameGeometry();
        if (c.stored) {
            EXPECT_EQ(placed.topLeft(), QPoint(20, 30));
            continue;
        }
        const QRect area(main->centralWidget()->mapToGlobal(QPoint(0, 0)), main->centralWidget()->size());
        const QRect bar(main->menuBar()->mapToGlobal(QPoint(0, 0)), main->menuBar()->size());
        EXPECT_FALSE(placed.intersects(bar)) << "over the menu bar";
        // The top right corner of the window's frame meets that of the document area, which starts
        // below the menu bar.
        EXPECT_EQ(placed.top(), area.top());
        EXPECT_EQ(placed.right(), area.right());
    }
    // The frame ends with this test, so the application must stop pointing at it before the
    // fixture takes down the inspector.
    orvex::fw::SetMainWnd(nullptr);
}

// Keys pressed as a user presses them: each goes to the widget that has the
// focus (or the open list), the way the window system delivers it.
class InspectorKeysTest : public InspectorTest {
protected:
    // Shows the window at its stored or default place and waits until it is active. Until then
    // QApplication has no focus widget in it, and Press and Type would find nowhere to send a key.
    void Show()
    {
        inspector.ShowWindow(SW_SHOW);
        inspector.RestorePlacement();
        QWidget* w = inspector.GetWidget();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w, orvex::testing::RealTimeMs(std::chrono::seconds(60))));
        Drain();
    }
    void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // An open popup, such as the drop-down of the task list, gets the keys before the focused
        // widget does, and inside the popup the widget that has its focus. Without a popup the key
        // goes to the application's focus widget. If there is neither, the assertion fails and
        // returns from this helper, but the test goes on.
        QWidget* target = QApplication::activePopupWidget();
        if (target && target->focusWidget())
            target = target->focusWidget();
        if (!target)
            target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr) << "no widget takes the key " << key;
        QTest::keyClick(target, key, mods);
        Drain();
    }
    void Type(const char* text)
    {
        // The target is looked up again for each letter, because a letter can move the focus: one
        // typed on a cell may open an editor that has to take the rest.
        for (const char* c = text; *c; ++c) {
            QWidget* target = QApplication::focusWidget();
            ASSERT_NE(target, nullptr);
            QTest::keyClicks(target, QString(QChar(*c)));
        }
        Drain();
    }
    // Where the keys go: the grid, the editor over its current cell, or
    // another control of the window.
    std::string FocusPlace()
    {
        QWidget* f = QApplication::focusWidget();
        CSHWellInspectorGrid& grid = inspector.Grid();
        if (!f)
            return "nowhere";
        if (f == grid.View() || f == grid.View()->viewport())
            return "grid";
        // Any focused widget inside the grid other than the view is taken for an editor. It counts
        // as the current cell's editor only when it is visible and its middle lies in that cell on
        // the screen, which tells it from an editor left over another cell.
        if (grid.GetWidget()->isAncestorOf(f)) {
            ROWCOL r = 0, c = 0;
            grid.GetCurrentCell(&r, &c);
            const CRect cell = grid.CalcRectFromRowCol(r, c);
            const QPoint centre = f->mapToGlobal(f->rect().center());
            const QRect global(grid.View()->viewport()->mapToGlobal(QPoint(cell.left, cell.top)),
                               QSize(cell.Width(), cell.Height()));
            return f->isVisible() && global.contains(centre) ? "editor" : "an editor off the current cell";
        }
        if (f == inspector.m_sampleName.GetWidget())
            return "sample name";
        return "another control";
    }
    ROWCOL CurrentCol()
    {
        // Stays 0 when the grid has no current cell, and 0 is no data column.
        ROWCOL r = 0, c = 0;
        inspector.Grid().GetCurrentCell(&r, &c);
        return c;
    }
};

// The Task list opened and chosen from by keys, Tab out and Shift+Tab back,
// on to the Quantity cell and a quantity typed: every key goes to the cell
// the grid shows as current, and the typed quantity goes to the quantity of
// all 24 wells and nowhere else.
TEST_F(InspectorKeysTest, KeysGoWhereTheGridShowsItsCurrentCell)
{
    // Each well gets a name of its own, "w1" to "w24". Keys that strayed into the sample name
    // would give the wells one common name, and the check at the end would show it.
    std::vector<int> wells;
    for (int n = 1; n <= 24; ++n) {
        Put(n, {{"Alpha", "Unknown"}}, ("w" + std::to_string(n)).c_str());
        wells.push_back(n);
    }
    Select(wells);
    Show();
    ASSERT_EQ(RowOf("Alpha"), 1u);
    inspector.Grid().View()->setFocus(Qt::TabFocusReason);
    Drain();
    Press(Qt::Key_Down); // the first key makes the first cell current
    // Column 1 is Use and column 6 is Task. Column 2, the marker, is hidden outside marker mode,
    // so four steps are enough: 3, 4, 5, 6.
    for (int i = 0; i < 4; ++i)
        Press(Qt::Key_Right);
    ASSERT_EQ(CurrentCol(), kInspColTask);
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* focus; // where the focus is afterwards ("" when another window has it)
        ROWCOL current;
    } steps[] = {
        {Qt::Key_Return, Qt::NoModifier, "editor", kInspColTask},
        {Qt::Key_Down, Qt::AltModifier, "", kInspColTask}, // the list opens
        {Qt::Key_Down, Qt::NoModifier, "", kInspColTask},  // Standard highlighted
        {Qt::Key_Return, Qt::NoModifier, "editor", kInspColTask},
        {Qt::Key_Return, Qt::NoModifier, "", kInspColTask},
        {Qt::Key_Tab, Qt::NoModifier, "", kInspColTask},
        {Qt::Key_Tab, Qt::ShiftModifier, "", kInspColTask},
        {Qt::Key_Right, Qt::NoModifier, "grid", kInspColQuantity},
        {Qt::Key_Return, Qt::NoModifier, "editor", kInspColQuantity},
    };
    // The steps build on one another, each starting where the last left the focus and the current
    // cell, so they cannot be reordered. The current column is checked after each step; the focus
    // is compared where the step names a place.
    for (const Step& s : steps) {
        Press(s.key, s.mods);
        const std::string place = FocusPlace();
        SCOPED_TRACE("after key " + std::to_string(s.key) + ", the focus in " + place);
        EXPECT_EQ(CurrentCol(), s.current);
        if (*s.focus) {
            EXPECT_EQ(place, s.focus);
        }
        // The keys never land in another control while the grid shows a
        // cell being edited.
        if (inspector.Grid().IsActiveCurrentCell() && !QApplication::activePopupWidget()) {
            EXPECT_EQ(place, "editor");
        }
    }
    // The last step opened the Quantity editor, so the digits go there, and Tab ends the edit and
    // stores 42 in the selected wells.
    Type("42");
    Press(Qt::Key_Tab);
    for (int n : wells) {
        SCOPED_TRACE(n);
        EXPECT_EQ(std::string(ArrayText(doc.Well(n).sampleName)), "w" + std::to_string(n));
        EXPECT_EQ(doc.Well(n).task[0], "Standard");
        EXPECT_FLOAT_EQ(doc.Well(n).quantity[0], 42.0f);
    }
    EXPECT_EQ(Cell(1, kInspColQuantity), "42");
    inspector.ShowWindow(SW_HIDE);
}

// The Quantity cell by keys: no editor opens on a row that is no standard,
// and a refused entry closes the editor with the kept value and the focus
// on the grid.
TEST_F(InspectorKeysTest, QuantityEditorsOpenOnlyWhereTheyCanStore)
{
    Put(1, {{"Alpha", "Unknown"}, {"Beta", "Standard", 10}});
    Select({1});
    Show();
    inspector.Grid().View()->setFocus(Qt::TabFocusReason);
    Drain();
    const ROWCOL alpha = RowOf("Alpha"), beta = RowOf("Beta");
    ASSERT_EQ(alpha, 1u);
    ASSERT_EQ(beta, 2u);
    Press(Qt::Key_Down); // the first cell, Alpha's Use
    Press(Qt::Key_End);  // Color
    Press(Qt::Key_Left); // Quantity
    ASSERT_EQ(CurrentCol(), kInspColQuantity);
    // Alpha's task is Unknown, so neither of the two keys that open an editor may do so, and the
    // focus has to stay on the grid.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_F2}) {
        Press(key);
        EXPECT_FALSE(inspector.Grid().IsActiveCurrentCell()) << key;
        EXPECT_EQ(FocusPlace(), "grid") << key;
    }
    // Typing a character on the cell is a third way into an editor. It must open none either: the
    // well still has no quantity and the cell stays empty.
    Type("5");
    EXPECT_FLOAT_EQ(doc.Well(1).quantity[0], -999.9f);
    EXPECT_EQ(Cell(alpha, kInspColQuantity), "");

    // Beta is a standard: its editor opens, and "abc" is refused.
    Press(Qt::Key_Down);
    Press(Qt::Key_Return);
    ASSERT_EQ(FocusPlace(), "editor");
    // Selects the 10 already in the editor so that "abc" replaces it. Typed behind it the text
    // would be "10abc", which is accepted as 10 and would raise no message.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    Type("abc");
    // Return commits the entry and brings up the refusal before the key click returns, so its
    // answer is queued first.
    presenter.ScriptAnswer(IDOK);
    Press(Qt::Key_Return);
    ASSERT_EQ(presenter.MessageBoxes().size(), 1u);
    EXPECT_FLOAT_EQ(doc.Well(1).quantity[1], 10.0f);
    EXPECT_EQ(Cell(beta, kInspColQuantity), "10");
    EXPECT_FALSE(inspector.Grid().IsActiveCurrentCell());
    EXPECT_EQ(FocusPlace(), "grid");
    inspector.ShowWindow(SW_HIDE);
}

// A name longer than a well holds stops at 255 characters as it is typed.
TEST_F(InspectorKeysTest, TheSampleNameStopsAtItsFieldsLength)
{
    Put(1, {});
    Put(2, {});
    Select({1, 2});
    Show();
    inspector.m_sampleName.SetFocus();
    Drain();
    // Goes through the keyboard, where the field itself stops at 255. The earlier test sets 300
    // letters by code and finds them cut when they are stored.
    QTest::keyClicks(inspector.m_sampleName.GetWidget(), QString(300, QChar('n')));
    EXPECT_EQ(inspector.m_sampleName.GetWindowText().size(), 255u);
    // Leaving the field is what stores the name in both selected wells.
    Press(Qt::Key_Tab);
    EXPECT_EQ(std::string(ArrayText(doc.Well(1).sampleName)), std::string(255, 'n'));
    EXPECT_EQ(std::string(ArrayText(doc.Well(2).sampleName)), std::string(255, 'n'));
    inspector.ShowWindow(SW_HIDE);
}

// During a run the inspector edits nothing, but it still closes: by its
// Close button and by Escape, wherever the focus is.
TEST_F(InspectorKeysTest, APlateLockedInspectorClosesByCloseAndEscape)
{
    Put(1, {{"Alpha", "Unknown"}});
    Select({1});
    const struct {
        const char* how;
        bool button;
        bool fromGrid; // Escape with the focus on the grid, else on the window
    } ways[] = {{"Close", true, false}, {"Escape in the grid", false, true}, {"Escape", false, false}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        // Sets the document's flag as well as showing the window, so that finding the flag off
        // after closing means something. Show then makes the window active for the keys.
        inspector.ShowInspector(true);
        Show();
        inspector.SetPlateLocked(1);
        ASSERT_EQ(inspector.GetWindowText(), "Well Inspector : Plate Locked");
        EXPECT_FALSE(inspector.m_sampleName.IsWindowEnabled());
        ASSERT_TRUE(inspector.m_close.IsWindowEnabled());
        if (way.button) {
            QTest::mouseClick(inspector.m_close.GetWidget(), Qt::LeftButton);
        } else {
            // Without the grid, Escape goes to whatever has the focus inside the inspector, or to
            // the window itself when nothing there has it, for instance because the lock has
            // disabled the field that did.
            QWidget* target = inspector.GetWidget();
            if (way.fromGrid) {
                inspector.Grid().View()->setFocus(Qt::TabFocusReason);
                target = inspector.Grid().View();
            } else if (QWidget* f = QApplication::focusWidget(); f && inspector.GetWidget()->isAncestorOf(f)) {
                target = f;
            }
            QTest::keyClick(target, Qt::Key_Escape);
        }
        Drain();
        EXPECT_FALSE(inspector.IsWindowVisible());
        // The document may answer with no flag at all, in which case there is nothing to compare.
        if (bool* shown = doc.showWellInspector()) {
            EXPECT_FALSE(*shown);
        }
        // The three ways share one inspector; unlocking lets the next one start from the same
        // state.
        inspector.SetPlateLocked(0);
    }
}

// Back from a window of the inspector's own (a message box, a properties
// dialog), the focus stays on the grid; from any other window the sample
// name takes it, as ActivationFocusesTheSampleName shows.
TEST_F(InspectorKeysTest, BackFromItsOwnWindowTheFocusStaysOnTheGrid)
{
    Put(1, {{"Alpha", "Unknown"}});
    Select({1});
    Show();
    inspector.Grid().View()->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Down);
    ASSERT_EQ(FocusPlace(), "grid");
    const int activation = orvex::testing::RealTimeMs(std::chrono::seconds(60));
    {
        // Having the inspector as its parent is what makes this dialog the inspector's own window,
        // unlike the parentless widget in ActivationFocusesTheSampleName. The braces destroy it
        // before the inspector is made active again.
        QDialog own(inspector.GetWidget());
        own.show();
        own.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&own, activation));
        own.hide();
    }
    inspector.GetWidget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(inspector.GetWidget(), activation));
    Drain();
    EXPECT_EQ(FocusPlace(), "grid");
    inspector.ShowWindow(SW_HIDE);
}

} // namespace well_inspector_test
