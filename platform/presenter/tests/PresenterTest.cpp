#include "Presenter.h"

#include <gtest/gtest.h>

namespace {

using namespace orvex;

TEST(Presenter, DefaultAnswerIsTheDefaultButton)
{
    struct Case {
        unsigned flags;
        int answer;
    } cases[] = {
        {mb::OK, IDOK},
        {mb::OK | mb::ICONWARNING, IDOK},
        {mb::OKCANCEL, IDOK},
        {mb::OKCANCEL | mb::DEFBUTTON2, IDCANCEL},
        {mb::YESNO, IDYES},
        {mb::YESNO | mb::DEFBUTTON2 | mb::ICONQUESTION, IDNO},
        {mb::YESNOCANCEL | mb::DEFBUTTON3, IDCANCEL},
        {mb::ABORTRETRYIGNORE | mb::DEFBUTTON2, IDRETRY},
        {mb::RETRYCANCEL, IDRETRY},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultAnswer(c.flags), c.answer) << std::hex << c.flags;
}

TEST(Presenter, HeadlessUntilOneIsInstalledAndScopesRestore)
{
    EXPECT_EQ(Presenter().MessageBox(nullptr, "headless", "K4Q KVR", mb::YESNO | mb::DEFBUTTON2), IDNO);

    RecordingPresenter outer, inner;
    {
        ScopedPresenter a(outer);
        {
            ScopedPresenter b(inner);
            inner.ScriptAnswer(IDYES);
            int owner = 0;
            EXPECT_EQ(Presenter().MessageBox(&owner, "Replace?", "K4Q KVR", mb::YESNO | mb::ICONWARNING), IDYES);
            ASSERT_EQ(inner.MessageBoxes().size(), 1u);
            EXPECT_EQ(inner.MessageBoxes()[0].owner, &owner);
            EXPECT_EQ(inner.MessageBoxes()[0].caption, "K4Q KVR");
            EXPECT_EQ(inner.MessageBoxes()[0].flags, mb::YESNO | mb::ICONWARNING);
        }
        std::string reported;
        outer.onUnexpected = [&](const std::string& what) { reported = what; };
        EXPECT_EQ(Presenter().MessageBox(nullptr, "Unscripted", "", mb::OKCANCEL), IDOK);
        EXPECT_NE(reported.find("Unscripted"), std::string::npos);
    }
    EXPECT_TRUE(inner.MessageBoxes().size() == 1 && outer.MessageBoxes().size() == 1);
}

} // namespace
