// A manager whose slot 4 gives scripted per-well values, and the bench
// the reading, exposure and mask tests share.
#pragma once

#include "CameraFixture.h"

#include "MartenEvent.h"
#include "MartenManager.h"
#include "Presenter.h"
#include "SimulatedInstrument.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>

namespace cameratest {

// Stands in for real readings so that tests can predict each well's value. ReadingTest prepares
// the temporary folder, instrument and masks, Up gives an initialised ScriptedManager, and
// ReadOnce starts a reading and takes its finishing message. During a reading the override logs an
// Acquisition, runs the hook, and then fills the well arrays from the script.
struct Acquisition {
    int filter, exposure;
    bool dark;
    bool operator==(const Acquisition&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Acquisition& a)
{
    // Gives "(2, 100)" for a light frame and "(2, 100, dark)" for a dark one.
    return os << "(" << a.filter << ", " << a.exposure << (a.dark ? ", dark)" : ")");
}

// Slot 4 replaced: per-well values (and saturated-pixel counts) from a
// script, each call recorded; hooks let a test abort or hold a reading.
class ScriptedManager : public MartenManager {
public:
    using MartenManager::_asyncDarkHelper;
    using MartenManager::_getDarkLUTIndex;
    using MartenManager::MartenManager;

    bool AcquireSingleRawImageWithExtraction(int filter, int exposure, bool dark) override
    {
        const int call = int(calls.size());
        calls.push_back({filter, exposure, dark});
        if (beforeCall)
            beforeCall(call);
        // A real frame, when wanted, is taken first, so the scripted values overwrite whatever it
        // extracted.
        if (realFrames && !MartenManager::AcquireSingleRawImageWithExtraction(filter, exposure, dark))
            return false;
        // Calls count from 0, so the default of -1 never matches. The failing call is already
        // logged.
        if (failAt == call)
            return false;
        for (int w = 0; w < GetWellCount(); ++w) {
            (dark ? m_pDarkWellValues : m_pWellValues)[size_t(w)] = value(filter, exposure, w, call);
            m_pSatValues[size_t(w)] = saturated ? saturated(filter, exposure, w, call) : 0.0;
        }
        return true;
    }
    void EndWithoutInitialisation()
    {
        // The flag is cleared before the event is set, so a thread woken by it already sees the
        // manager as not initialised.
        m_bInitialized = false;
        m_hReadEvent->Set();
    }
    std::function<double(int filter, int exposure, int well, int call)> value = [](int f, int, int w, int) {
        // Filter 2, well 5 gives 3005, so a value tells both apart.
        return 1000.0 * (f + 1) + w;
    };
    std::function<double(int filter, int exposure, int well, int call)> saturated;
    std::function<void(int call)> beforeCall;
    std::vector<Acquisition> calls;
    int failAt = -1;
    bool realFrames = false;
};

using Record = std::array<unsigned long, 32>;

class ReadingTest : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        m_tmp = std::make_unique<ScopedEnv>("TMPDIR", (Base() / "tmp").string());
        std::filesystem::create_directories(Base() / "tmp");
        UseSimulatedInstrument();
        WriteMasks(96);
    }
    void TearDown() override
    {
        // TMPDIR is put back only after the base has finished its own teardown.
        CameraTest::TearDown();
        m_tmp.reset();
    }
    std::unique_ptr<ScriptedManager> Up()
    {
        auto manager = std::make_unique<ScriptedManager>(96);
        EXPECT_EQ(manager->Initialize(), 0);
        return manager;
    }
    // One reading, answered by its message's wParam.
    WPARAM ReadOnce(ScriptedManager& manager, bool fast = false)
    {
        EXPECT_EQ(manager.Read(m_window.GetSafeHwnd(), fast), 0);
        const auto got = m_window.Take(1);
        EXPECT_EQ(got.size(), 1u);
        // 99 stands for no message, so an empty log is not read past its end.
        return got.empty() ? WPARAM(99) : got.front().wParam;
    }
    static Record Results(ScriptedManager& manager, int well)
    {
        Record r{};
        EXPECT_EQ(manager.GetResults(well, r.data(), 32), 32);
        return r;
    }
    static void SetSwitch(const char* name, DWORD value) { SetMachineDWORD(name, value, "ExposureTime"); }

    MessageLog m_window{WM_CAMERA_READING_DONE};
    std::unique_ptr<ScopedEnv> m_tmp;
};


} // namespace cameratest
