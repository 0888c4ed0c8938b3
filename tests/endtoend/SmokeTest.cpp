// The program comes up from the install with every plug-in, makes a new
// absolute quantification document through File > New, and goes again.
#include "EndToEnd.h"

#include "Framework.h"
#include "CSHDoc.h"
#include "MainFrm.h"
#include "QZTabPanel.h"

#include <QMenuBar>

namespace {

using namespace endtoend;

TEST_F(EndToEndTest, TheProgramMakesANewQuantificationDocumentAndCloses)
{
    ASSERT_TRUE(StartProgram());
    EXPECT_TRUE(Documents().empty());
    // Every installed assay is offered; the instrument plug-in makes the
    // Instrument menu appear only with a document.
    CSHDoc* d = NewDocument("Absolute Quantification (Standard Curve)");
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(ActiveDocument(), d);
    CQZTabPanel* tabs = Tabs(d);
    ASSERT_NE(tabs, nullptr);
    std::vector<std::string> labels;
    for (int i = 0; i < tabs->GetTabBeam().GetCount(); ++i)
        labels.push_back(tabs->GetTabBeam().GetTabLabel(i));
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Instrument"), labels.end()) << ::testing::PrintToString(labels);
    Grab(MainWindow(), "new-document-window");
    // A new document holds the assay's defaults: it asks before it goes.
    presenter.ScriptAnswer(orvex::IDNO);
    CloseProgram();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Save changes to Untitled ?");
}

} // namespace
