#include "CommandRouting.h"
#include "Dialog.h"
#include "FrameworkTesting.h"
#include "HangWatchdog.h"
#include "MainThreadCalls.h"
#include "ModuleScope.h"
#include "TestSupport.h"
#include "Wnd.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

using namespace orvex::fw;

namespace {

constexpr UINT WM_TEST = WM_USER + 510;

// A window that records the messages and timers it gets.
class Recorder : public CWnd {
public:
    Recorder()
    {
        // The sum makes a handled message tell itself from a dropped one: a send of 10 and 20
        // answers 30 when it ran here and 0 when it did not.
        MapMessage(WM_TEST, [this](WPARAM w, LPARAM l) {
            got.emplace_back(w, l);
            return static_cast<LRESULT>(w + l);
        });
    }
    void OnTimer(uintptr_t id) override { timers.push_back(id); }
    std::vector<std::pair<WPARAM, LPARAM>> got;
    std::vector<uintptr_t> timers;
};

// Posts wait in the framework's own queue as well as in Qt's: both are run.
void DrainPostsAndEvents()
{
    // Handling one round's messages or events can queue more, so the rounds repeat. The fixed
    // count keeps the drain finite even if something keeps queuing.
    for (int i = 0; i < 5; ++i) {
        ProcessPosted();
        QApplication::processEvents();
    }
}

TEST(PostQueue, PostsFromAWorkerArriveInOrderOnTheMainThread)
{
    Recorder w;
    ASSERT_TRUE(w.Create(nullptr, CRect(0, 0, 10, 10), 0, false));
    const HWND h = w.GetSafeHwnd();
    // The worker captures the handle by value and does not touch the window object, which belongs
    // to the main thread.
    std::thread worker([h] {
        for (int i = 0; i < 200; ++i)
            EXPECT_TRUE(PostMessage(h, WM_TEST, static_cast<WPARAM>(i), 0));
    });
    worker.join();
    // The worker has finished by now and no loop has run since, so an entry here would mean that a
    // post called the handler directly from the worker.
    EXPECT_TRUE(w.got.empty()) << "posts run only from the main loop";
    DrainPostsAndEvents();
    ASSERT_EQ(w.got.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(w.got[static_cast<size_t>(i)].first, static_cast<WPARAM>(i));
}

TEST(PostQueue, PostsToAGoneWindowAreDropped)
{
    auto w = std::make_unique<Recorder>();
    ASSERT_TRUE(w->Create(nullptr, CRect(0, 0, 10, 10), 0, false));
    const HWND h = w->GetSafeHwnd();
    // Accepted because the window still exists at this point; acceptance does not promise
    // delivery.
    EXPECT_TRUE(w->PostMessage(WM_TEST, 1, 1));
    w->DestroyWindow(); // the object lives on, its window is gone
    EXPECT_FALSE(CWnd::IsWindow(h));
    EXPECT_FALSE(PostMessage(h, WM_TEST, 2, 2)) << "a gone window takes no new posts";
    DrainPostsAndEvents();
    EXPECT_TRUE(w->got.empty()) << "what was queued before the window went is dropped";

    auto second = std::make_unique<Recorder>();
    ASSERT_TRUE(second->Create(nullptr, CRect(0, 0, 10, 10), 0, false));
    const HWND h2 = second->GetSafeHwnd();
    EXPECT_NE(h, h2) << "handles are never given twice";
    std::thread worker([h2] { PostMessage(h2, WM_TEST, 3, 3); });
    worker.join();
    // Here the object itself is freed with a post still queued. Nothing is left to compare, so the
    // check is that the drain below gets through without reaching the deleted window.
    second.reset(); // deleted before delivery
    DrainPostsAndEvents();
}

TEST(PostQueue, SendMessageIsDirectOnMainAndBlocksFromAWorker)
{
    Recorder w;
    ASSERT_TRUE(w.Create(nullptr, CRect(0, 0, 10, 10), 0, false));
    // No drain stands between the call and the checks: on the main thread the handler has run by
    // the time the call returns.
    EXPECT_EQ(w.SendMessage(WM_TEST, 2, 3), 5);
    EXPECT_EQ(w.got.size(), 1u);

    LRESULT fromWorker = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // The plain variable is written before the atomic flag is set, and the main thread reads
        // it only after seeing the flag and joining, so the two threads do not race on it.
        fromWorker = SendMessage(w.GetSafeHwnd(), WM_TEST, 10, 20);
        done = true;
    });
    // The worker is blocked until the main thread handles its message, so events must run here
    // before the join.
    while (!done)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(fromWorker, 30);
    EXPECT_EQ(w.got.size(), 2u);
    // A null handle answers 0; a handled message would have answered 2.
    EXPECT_EQ(SendMessage(nullptr, WM_TEST, 1, 1), 0);
}

// A worker's message to a window while the main thread joins that worker
// (a download's window when the instrument goes): the join returns, and a
// message not yet handled then is dropped, answering 0.
TEST(PostQueue, ASendFromAWorkerTheMainThreadJoinsIsDropped)
{
    orvex::testing::HangWatchdog watchdog;
    Recorder w;
    ASSERT_TRUE(w.Create(nullptr, CRect(0, 0, 10, 10), 0, false));
    const HWND h = w.GetSafeHwnd();
    // Whether the send comes before or after the main thread starts to wait depends on scheduling,
    // so many trials give both orders a chance.
    for (int trial = 0; trial < 50; ++trial) {
        watchdog.Guard("a worker's send while the main thread joins it, trial " + std::to_string(trial));
        // Starts at -1 so that the 0 expected below can only have come from the send itself.
        LRESULT fromWorker = -1;
        std::thread worker([&] { fromWorker = SendMessage(h, WM_TEST, 10, 20); });
        {
            // Declared before the join and ended by the inner block, so the wait covers the join
            // and nothing after it.
            orvex::MainThreadWaits waits;
            worker.join();
        }
        EXPECT_EQ(fromWorker, 0);
        // Draining after the join shows that the message was dropped, not merely delayed.
        DrainPostsAndEvents();
        EXPECT_TRUE(w.got.empty()) << "the worker that sent it has gone on";
    }
    // Once the main thread no longer waits, a send is handled again.
    LRESULT fromWorker = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        fromWorker = SendMessage(h, WM_TEST, 1, 2);
        done = true;
    });
    while (!done)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(fromWorker, 3);
}

TEST(Timers, FireOnClockAdvanceAndStopWhenKilled)
{
    TimerClock clock;
    orvex::ScopedClock use(clock);
    // Declared after the clock, so the window is destroyed while the clock still exists.
    Recorder w;
    ASSERT_TRUE(w.Create(nullptr, CRect(0, 0, 10, 10), 0, false));
    w.SetTimer(7, 1000);
    w.SetTimer(8, 300);
    clock.Advance(std::chrono::milliseconds(299));
    EXPECT_TRUE(w.timers.empty());
    clock.Advance(std::chrono::milliseconds(1));
    EXPECT_EQ(w.timers, (std::vector<uintptr_t>{8}));
    // The time is now 1000. Timer 8 came due at 600 and again at 900 but adds one entry, and it
    // precedes timer 7, due at 1000.
    clock.Advance(std::chrono::milliseconds(700));
    EXPECT_EQ(w.timers, (std::vector<uintptr_t>{8, 8, 7})) << "each due timer fires once, earliest first";
    EXPECT_TRUE(w.KillTimer(8));
    EXPECT_FALSE(w.KillTimer(8));
    // Five periods of timer 7 pass in this one step, yet it adds a single entry; the killed timer
    // 8 adds none.
    clock.Advance(std::chrono::seconds(5));
    EXPECT_EQ(w.timers, (std::vector<uintptr_t>{8, 8, 7, 7}));
    w.DestroyWindow();
    clock.Advance(std::chrono::seconds(5));
    EXPECT_EQ(w.timers.size(), 4u) << "a gone window's timers are gone";
}

// Targets along the route, each with its own commands.
class Target : public CCmdTarget {
public:
    // The using lines below make the inherited registration methods public in this class, so a
    // test can attach handlers from outside.
    explicit Target(std::string n) : name(std::move(n)) {}
    using CCmdTarget::OnCommandId;
    using CCmdTarget::OnCommandRange;
    using CCmdTarget::OnUpdateCommand;
    using CCmdTarget::OnUpdateCommandRange;
    std::string name;
};

TEST(CommandRouting, TheFirstTargetOnTheRouteHandlesTheCommand)
{
    Target view("view"), doc("doc"), child("child"), mainFrame("main"), app("app");
    std::vector<std::string> ran;
    doc.OnCommandId(100, [&] { ran.push_back("doc 100"); });
    app.OnCommandId(100, [&] { ran.push_back("app 100"); });
    // Both ends belong to the range: 4000 and 5999 are handled, 3999 and 6000 are not.
    mainFrame.OnCommandRange(4000, 5999, [&](UINT id) { ran.push_back("main " + std::to_string(id)); });
    // This id also lies in the main frame's range, but the view stands earlier on the route and
    // wins.
    view.OnCommandId(4500, [&] { ran.push_back("view 4500"); });
    app.OnCommandId(200, [&] { ran.push_back("app 200"); });
    // The null entry must be passed over, not end the walk: commands 4000 and 200 are handled only
    // by targets behind it.
    CommandRoute route{{&view, &doc, nullptr, &child, &mainFrame, &app}};

    struct Case {
        UINT id;
        bool handled;
        const char* by;
    } cases[] = {{100, true, "doc 100"}, {4500, true, "view 4500"}, {4000, true, "main 4000"},
                 {5999, true, "main 5999"}, {200, true, "app 200"}, {6000, false, ""}, {3999, false, ""}};
    for (const Case& c : cases) {
        ran.clear();
        EXPECT_EQ(RouteCommand(route, c.id), c.handled) << c.id;
        if (c.handled)
            EXPECT_EQ(ran, (std::vector<std::string>{c.by})) << c.id;
        else
            EXPECT_TRUE(ran.empty()) << c.id;
    }
}

TEST(CommandRouting, UpdateHandlersSetActionsBeforeAMenuOpensAndOnIdle)
{
    Target view("view"), doc("doc"), app("app");
    bool canSave = false;
    int ran = 0;
    doc.OnCommandId(101, [&] { ++ran; });
    // The flag is captured by reference, so changing it later alters the answer of the next update
    // pass.
    doc.OnUpdateCommand(101, [&](CCmdUI* ui) { ui->Enable(canSave); });
    view.OnCommandId(102, [] {});
    view.OnUpdateCommand(102, [&](CCmdUI* ui) {
        ui->SetCheck(canSave ? 1 : 0);
        ui->SetText(canSave ? "&Save now" : "&Save");
    });
    app.OnCommandId(103, [] {});                          // no update handler: enabled
    app.OnUpdateCommandRange(4000, 5999, [](CCmdUI* ui, UINT id) { ui->Enable(id % 2 == 0); });
    CommandRoute route{{&view, &doc, &app}};

    CommandActions actions([&] { return route; });
    QMenu menu;
    QAction* save = menu.addAction("Save");
    QAction* check = menu.addAction("Check");
    QAction* plain = menu.addAction("Plain");
    QAction* even = menu.addAction("Even");
    QAction* odd = menu.addAction("Odd");
    QAction* orphan = menu.addAction("Nobody");
    actions.Bind(save, 101);
    actions.Bind(check, 102);
    actions.Bind(plain, 103);
    actions.Bind(even, 4002);
    actions.Bind(odd, 4003);
    actions.Bind(orphan, 9999);
    actions.WatchMenu(&menu);

    // Emitting the signal by hand runs the watched menu's update without showing a menu.
    emit menu.aboutToShow();
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(check->isChecked());
    EXPECT_EQ(check->text(), "&Save");
    EXPECT_TRUE(plain->isEnabled());
    EXPECT_TRUE(even->isEnabled());
    EXPECT_FALSE(odd->isEnabled());
    EXPECT_FALSE(orphan->isEnabled()) << "a command nobody handles is disabled";

    canSave = true;
    actions.UpdateAll(); // what the idle pass does
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(check->text(), "&Save now");

    save->trigger();
    EXPECT_EQ(ran, 1);
}

// An update handler may change what is bound while the pass walks it: a
// window closed (its actions gone), a menu rebuilt (new ones bound), the
// pass run again from an event loop inside the handler.
TEST(CommandRouting, APassSurvivesAHandlerThatChangesTheBoundActions)
{
    Target app("app");
    CommandRoute route{{&app}};
    CommandActions actions([&] { return route; });
    QMenu menu;
    QAction* first = menu.addAction("First");
    QPointer<QAction> doomed = menu.addAction("Doomed");
    QAction* last = menu.addAction("Last");
    std::vector<std::unique_ptr<QAction>> rebuilt;
    int passes = 0;
    app.OnUpdateCommand(201, [&](CCmdUI* ui) {
        ui->Enable(TRUE);
        // Ends the nested pass's call early; without it each pass would start another. The count
        // goes 1 for the outer pass, 2 for the nested one and 3 for the last pass of the test.
        if (passes++ > 0)
            return;
        // This action was bound after the one being updated, so it disappears before the running
        // pass has reached it.
        delete doomed.data();
        // If the bound actions sit in contiguous storage, this many additions can make it move
        // while the outer pass is still walking it.
        for (int i = 0; i < 16; ++i) {
            rebuilt.push_back(std::make_unique<QAction>("New"));
            actions.Bind(rebuilt.back().get(), 203);
        }
        actions.UpdateAll();
    });
    app.OnUpdateCommand(202, [](CCmdUI* ui) { ui->Enable(TRUE); });
    // A new QAction starts enabled, so finding one disabled proves that an update pass reached it.
    app.OnUpdateCommand(203, [](CCmdUI* ui) { ui->Enable(FALSE); });
    actions.Bind(first, 201);
    actions.Bind(doomed, 202);
    actions.Bind(last, 203);

    actions.UpdateAll();
    EXPECT_TRUE(doomed.isNull());
    EXPECT_FALSE(last->isEnabled());
    for (const auto& a : rebuilt)
        EXPECT_FALSE(a->isEnabled());
    // The actions bound meanwhile take part in the next pass as any other.
    rebuilt.front()->setEnabled(true);
    // The action was enabled again just above, so only this pass can have disabled it.
    actions.UpdateAll();
    EXPECT_FALSE(rebuilt.front()->isEnabled());
    EXPECT_EQ(passes, 3);
}

TEST(ModuleScope, RestoresTheModuleHoweverTheScopeEnds)
{
    EXPECT_EQ(CurrentResourceModule(), "");
    {
        ResourceModuleScope outer("qz");
        EXPECT_EQ(CurrentResourceModule(), "qz");
        try {
            ResourceModuleScope inner("setup");
            EXPECT_EQ(CurrentResourceModule(), "setup");
            // Unwinding destroys the inner scope before the catch is entered, which puts the outer
            // module back.
            throw std::runtime_error("boom");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(CurrentResourceModule(), "qz");
    }
    EXPECT_EQ(CurrentResourceModule(), "");
}

TEST(ModuleScope, TemplatesAreFoundInTheCurrentModuleFirst)
{
    // Both modules register the same id, so only the current module decides which caption is
    // found.
    RegisterDialogTemplate("modA", DialogTemplate{9001, "From A", {}, "MS Sans Serif", 8, false, {}});
    RegisterDialogTemplate("modB", DialogTemplate{9001, "From B", {}, "MS Sans Serif", 8, false, {}});
    {
        ResourceModuleScope scope("modB");
        ASSERT_NE(FindDialogTemplate(9001), nullptr);
        EXPECT_EQ(FindDialogTemplate(9001)->caption, "From B");
    }
    {
        ResourceModuleScope scope("modA");
        EXPECT_EQ(FindDialogTemplate(9001)->caption, "From A");
    }
    EXPECT_EQ(FindDialogTemplate(9002), nullptr);
}

} // namespace

namespace {

TEST(MainWindow, BoxesGoToThePresenterWithTheirOwner)
{
    orvex::testing::StrictPresenter presenter;
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    auto main = std::make_unique<CWnd>();
    ASSERT_TRUE(main->Create(nullptr, CRect(0, 0, 100, 100), 0, false));
    SetMainWnd(main.get());
    EXPECT_EQ(AfxGetMainWnd(), main.get());

    // The answer has to be scripted first, because the call below returns it at once.
    presenter.ScriptAnswer(IDNO);
    EXPECT_EQ(AfxGetMainWnd()->MessageBox("Sure?", "K4Q KVR", orvex::mb::YESNO | orvex::mb::ICONQUESTION), IDNO);
    ASSERT_EQ(presenter.MessageBoxes().size(), 1u);
    EXPECT_EQ(presenter.MessageBoxes()[0].owner, main->GetWidget());
    EXPECT_EQ(presenter.MessageBoxes()[0].caption, "K4Q KVR");

    // Destroying the window must clear the registered main window by itself, so the check comes
    // before the explicit reset.
    main.reset();
    EXPECT_EQ(AfxGetMainWnd(), nullptr) << "a gone main window is no owner";
    SetMainWnd(nullptr);
}

} // namespace
