// A manager that goes away while a reading is asked for, under way, or
// failing: termination and destruction always return, and the reading's
// box still reaches the user.
#include "ScriptedManager.h"

#include "HangWatchdog.h"
#include "MartenMessages.h"
#include "TestEnvironment.h"
#include "Util.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <vector>

namespace fs = std::filesystem;
using namespace cameratest;

namespace {

// The manager's lock, to hold a reading before it can take it.
class LockableManager : public ScriptedManager {
public:
    using ScriptedManager::ScriptedManager;
    std::recursive_mutex& ReadingLock() { return m_csReading; }
    bool ReadAsked() const { return m_hReadEvent->IsSet(); }
};

class TerminateTest : public ReadingTest {
protected:
    void SetUp() override
    {
        ReadingTest::SetUp();
        m_folder = Base() / "recorded";
        fs::create_directories(m_folder / "empty");
        for (int f = 0; f < 4; ++f)
            for (int e = 0; e < 3; ++e)
                WriteAll(m_folder / ("Run" + std::to_string(f) + "_" + std::to_string(e) + ".csv"),
                         RecordedFile());
        SetMachineText("Simulation Path", m_folder.string());
        RegistrySetSimulationMode(true);
    }

    // A header and two readings of 96 wells.
    static std::string RecordedFile()
    {
        std::string text = "Reading,Exposure";
        for (int w = 1; w <= 96; ++w)
            text += ",W" + std::to_string(w);
        text += "\r\n";
        for (int r = 1; r <= 2; ++r) {
            text += std::to_string(r) + ",100";
            for (int w = 1; w <= 96; ++w)
                text += "," + std::to_string(1000 + w);
            text += "\r\n";
        }
        return text;
    }

    fs::path m_folder;
};

enum class Step { Read, ReadTaken, ReadHeldBeforeTheLock, StartRun, EndRun, Terminate, Destroy };

// What a failing reading must leave: a stop set before the reading thread
// woke wins over the read (the thread looks at the stop first), so a reading
// only raced against the termination may or may not run; one the thread took
// always ends with its box.
enum class ExpectedBoxes { None, AtMostOnePerTrial, OnePerTrial };

struct Order {
    const char* name;
    ExpectedBoxes boxes; // failing readings (no recorded files) end with a box
    std::vector<Step> steps;
};

const Order kOrders[] = {
    {"read, terminate", ExpectedBoxes::None, {Step::Read, Step::Terminate, Step::Destroy}},
    {"read held before the lock, terminate", ExpectedBoxes::None,
     {Step::ReadHeldBeforeTheLock, Step::Terminate, Step::Destroy}},
    {"read held before the lock, destroy", ExpectedBoxes::None, {Step::ReadHeldBeforeTheLock, Step::Destroy}},
    {"run, two reads, end run, terminate", ExpectedBoxes::None,
     {Step::StartRun, Step::Read, Step::Read, Step::EndRun, Step::Terminate, Step::Destroy}},
    {"failing read, terminate", ExpectedBoxes::AtMostOnePerTrial, {Step::StartRun, Step::Read, Step::Terminate, Step::Destroy}},
    {"failing read, destroy", ExpectedBoxes::AtMostOnePerTrial, {Step::StartRun, Step::Read, Step::Destroy}},
    {"failing read taken, terminate", ExpectedBoxes::OnePerTrial,
     {Step::StartRun, Step::ReadTaken, Step::Terminate, Step::Destroy}},
    {"failing read taken, destroy", ExpectedBoxes::OnePerTrial, {Step::StartRun, Step::ReadTaken, Step::Destroy}},
};

// A reading asked for just before the manager goes, in every order, up to
// a few hundred times each (as many as half a minute of real time holds, never
// fewer than a few dozen) on a fresh simulated manager: no order may hang,
// and a failed reading's box is shown once the main thread is free again.
TEST_F(TerminateTest, EveryOrderOfReadAndTerminationReturns)
{
    orvex::testing::TrialBudget trials(int(std::size(kOrders)), 25, 200, std::chrono::seconds(30));
    orvex::testing::HangWatchdog watchdog;
    // The failed readings' boxes are counted, not scripted one by one.
    orvex::RecordingPresenter presenter;
    orvex::ScopedPresenter scopedPresenter(presenter);
    std::mt19937 random(64);
    for (const Order& order : kOrders) {
        SetMachineText("Simulation Path", (order.boxes != ExpectedBoxes::None ? m_folder / "empty" : m_folder).string());
        int boxes = 0;
        trials.Row(order.name);
        while (trials.Another()) {
            watchdog.Guard(std::string("\"") + order.name + "\", trial " + std::to_string(trials.Trials() - 1));
            presenter.Clear();
            auto manager = std::make_unique<LockableManager>(96);
            ASSERT_EQ(manager->Initialize(), 0);
            std::mutex gate;
            std::unique_lock<std::mutex> held(gate);
            std::thread holder;
            for (const Step step : order.steps) {
                switch (step) {
                case Step::StartRun:
                    EXPECT_EQ(manager->StartRun(""), 0);
                    break;
                case Step::Read:
                    EXPECT_EQ(manager->Read(m_window.GetSafeHwnd(), false), 0);
                    break;
                case Step::ReadTaken:
                    // The reading thread has woken on the read before
                    // anything else happens.
                    EXPECT_EQ(manager->Read(m_window.GetSafeHwnd(), false), 0);
                    while (manager->ReadAsked())
                        std::this_thread::yield();
                    break;
                case Step::ReadHeldBeforeTheLock: {
                    // Another thread holds the lock; the reading thread takes
                    // the read and waits for the lock. The holder lets go a
                    // moment after the termination has begun.
                    const auto pause = std::chrono::microseconds(random() % 300);
                    std::recursive_mutex& lock = manager->ReadingLock();
                    std::atomic<bool> holding{false};
                    holder = std::thread([&lock, &gate, &holding, pause] {
                        std::lock_guard<std::recursive_mutex> hold(lock);
                        holding = true;
                        std::lock_guard<std::mutex> wait(gate);
                        std::this_thread::sleep_for(pause);
                    });
                    while (!holding)
                        std::this_thread::yield();
                    EXPECT_EQ(manager->Read(m_window.GetSafeHwnd(), false), 0);
                    while (manager->ReadAsked())
                        std::this_thread::yield();
                    held.unlock();
                    break;
                }
                case Step::EndRun:
                    EXPECT_EQ(manager->EndRun(), 0);
                    break;
                case Step::Terminate:
                    EXPECT_EQ(manager->Terminate(), 0);
                    break;
                case Step::Destroy:
                    manager.reset();
                    break;
                }
            }
            if (held.owns_lock())
                held.unlock();
            if (holder.joinable())
                holder.join();
            manager.reset();
            // What the readings posted, the window's messages and their
            // boxes, comes in now.
            m_window.Take();
            for (const auto& box : presenter.MessageBoxes()) {
                EXPECT_EQ(box.text, "Failed to process simulation CSV files");
                EXPECT_EQ(box.caption, "K4Q KVR");
                ++boxes;
            }
        }
        switch (order.boxes) {
        case ExpectedBoxes::None:
            EXPECT_EQ(boxes, 0) << order.name;
            break;
        case ExpectedBoxes::AtMostOnePerTrial:
            EXPECT_LE(boxes, trials.Trials()) << order.name;
            break;
        case ExpectedBoxes::OnePerTrial:
            EXPECT_EQ(boxes, trials.Trials()) << order.name;
            break;
        }
    }
}

} // namespace
