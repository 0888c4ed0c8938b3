// The program comes up from the install with every plug-in, makes a new
// absolute quantification document through File > New, and goes again.
#include "EndToEnd.h"

#include "Framework.h"
#include "CSHDoc.h"
#include "MainFrm.h"
#include "QZTabPanel.h"

#include <QLabel>
#include <QMenuBar>
#include <QPushButton>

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
    // A new document nobody changed goes without a question.
    CloseProgram();
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
}

// The first window on a common screen (no stored placement) shows the
// Instrument tab's run panel whole: its right column (Disconnect, the
// step's time) is not cut off by the window's edge.
TEST_F(EndToEndTest, TheFirstWindowShowsTheWholeRunPanel)
{
    ASSERT_TRUE(StartProgram());
    CSHDoc* d = NewDocument("Absolute Quantification (Standard Curve)");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(ClickTab(d, {"Instrument"}), nullptr);
    QWidget* main = MainWindow();
    const CRect first = CMainFrame::FirstPlacement(QRect(0, 0, 1280, 1024));
    main->setGeometry(first.left, first.top, first.Width(), first.Height());
    Drain();
    Grab(main, "first-window-instrument");
    std::vector<QWidget*> rightColumn;
    for (QPushButton* b : main->findChildren<QPushButton*>())
        if (b->text() == "Disconnect" && b->isVisible())
            rightColumn.push_back(b);
    for (QLabel* l : main->findChildren<QLabel*>())
        if (l->text() == "Time (mm:ss):" && l->isVisible())
            rightColumn.push_back(l);
    ASSERT_EQ(rightColumn.size(), 2u);
    for (QWidget* w : rightColumn) {
        SCOPED_TRACE(w->metaObject()->className());
        EXPECT_EQ(w->visibleRegion().boundingRect(), w->rect()) << "cut off at the window's edge";
    }
    presenter.ScriptAnswer(orvex::IDNO);
    CloseProgram();
}

} // namespace
