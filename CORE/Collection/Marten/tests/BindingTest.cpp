// The built module as the program binds it: by name through dlopen.
#include "CameraLink.h"
#include "CcdLink.h"
#include "CcdLinkTesting.h"
#include "IDC.h"
#include "Panel.h"
#include "Registry.h"
#include "RequestIds.h"
#include "SimulatedInstrument.h"
#include "TestSupport.h"
#include "Util.h"
#include "Wnd.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

class BindingTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        WriteRegistryDWORD(false, "Simulation Mode", 1);
        m_module = dlopen(MARTEN2_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_module, nullptr) << dlerror();
        info = reinterpret_cast<DCGetInstrumentInfoProc>(dlsym(m_module, kDCGetInstrumentInfoName));
        create = reinterpret_cast<DCCreateInstrumentProc>(dlsym(m_module, kDCCreateInstrumentName));
        dispose = reinterpret_cast<DCDisposeInstrumentProc>(dlsym(m_module, kDCDisposeInstrumentName));
        ASSERT_TRUE(info && create && dispose);
    }
    void TearDown() override
    {
        Unload();
    }
    void Unload()
    {
        if (m_module)
            dlclose(m_module);
        m_module = nullptr;
    }

    DCGetInstrumentInfoProc info = nullptr;
    DCCreateInstrumentProc create = nullptr;
    DCDisposeInstrumentProc dispose = nullptr;
    orvex::testing::StrictPresenter presenter;

private:
    void* m_module = nullptr;
};

TEST_F(BindingTest, InfoNamesTheInstrument)
{
    TAGINSTINFO record;
    std::memset(&record, 0x5A, sizeof record);
    EXPECT_EQ(info(&record), 0);
    EXPECT_EQ(record.nType, 806);
    EXPECT_EQ(record.nVersion, 0x0D13190D);
    EXPECT_STREQ(record.szDescription, "Marten2");
    // The rest of the description is cleared, not left over.
    EXPECT_EQ(record.szDescription[255], 0);
}

TEST_F(BindingTest, OnlyTheThreeEntryPointsAreExported)
{
    // The instrument object's own symbols stay inside the module.
    void* module = dlopen(MARTEN2_MODULE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(dlsym(module, "_ZN14CInstrumentKTC10AttachEP10CXDispatch"), nullptr);
    EXPECT_EQ(dlsym(module, "_Z14WriteAssertLogPKcz"), nullptr);
    dlclose(module);
}

TEST_F(BindingTest, CreateCarriesTheRecordAndDisposeClears)
{
    orvex::testing::RecordingHost host;
    IDC* instrument = reinterpret_cast<IDC*>(0x1);
    EXPECT_EQ(create(&instrument, &host), 0);
    ASSERT_NE(instrument, nullptr);
    EXPECT_EQ(instrument->m_InstInfo.nType, 806);
    EXPECT_EQ(instrument->m_InstInfo.nVersion, 0x0D13190D);
    EXPECT_STREQ(instrument->m_InstInfo.szDescription, "Marten2");
    EXPECT_EQ(host.CountOf(SH_CMD_GETFILEMANAGER), 1);
    EXPECT_EQ(instrument->Reserved7(0).GetID(), -1);
    EXPECT_EQ(instrument->DoCommand(nullptr, 12345, 0, 0).GetID(), 10);
    EXPECT_TRUE(instrument->IsRunIdle() == false);
    EXPECT_EQ(dispose(&instrument), 0);
    EXPECT_EQ(instrument, nullptr);
}

TEST_F(BindingTest, DisposeOfNullOnlyClears)
{
    IDC* none = nullptr;
    EXPECT_EQ(dispose(&none), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(dispose(nullptr), 0);
}

TEST_F(BindingTest, ThrowingConstructionLeavesNoObject)
{
    // The host throws when the new object asks it for the file manager.
    orvex::testing::RecordingHost host;
    host.On(SH_CMD_GETFILEMANAGER, [](CXDispatch*, int32_t, intptr_t, intptr_t) -> CXErr {
        throw std::runtime_error("host broken");
    });
    IDC* instrument = reinterpret_cast<IDC*>(0x1);
    EXPECT_EQ(create(&instrument, &host), 0);
    EXPECT_EQ(instrument, nullptr);
    // A later construction still works (the failed one left no instance).
    orvex::testing::RecordingHost good;
    EXPECT_EQ(create(&instrument, &good), 0);
    ASSERT_NE(instrument, nullptr);
    dispose(&instrument);
}

TEST_F(BindingTest, TheSimulatedInstrumentOutlivesTheUnloadedModule)
{
    // The simulated instrument belongs to the camera library and stays when
    // the instrument module goes; what the module hung on it must go first.
    orvex::ccdlink::ResetForTest();
    auto simulated = std::make_shared<orvex::sim::SimulatedInstrument>();
    orvex::camera::SetSimulatedInstrument(simulated);
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, (GetCompanyKey() + "\\Camera Controller").c_str(), true, false));
    key.SetString("Transport", "simulated");
    constexpr double kMine = -273.0;
    simulated->Renderer().SetThermalStateProvider([](double& cycle, double& temperature) {
        cycle = 7.0;
        temperature = kMine;
    });

    orvex::testing::RecordingHost host;
    host.AnswerData<int>(SH_CMD_GETRUNTYPE, 0);
    host.AnswerData<int>(SH_CMD_GETWELLCOUNT, 96);
    IDC* instrument = nullptr;
    ASSERT_EQ(create(&instrument, &host), 0);
    ASSERT_NE(instrument, nullptr);
    instrument->SetOnline(true);
    {
        CWnd parent;
        IPanel* panel = instrument->CreatePanel(&parent, &host);
        // The block the frames show is now the module's simulated cycler.
        EXPECT_NE(simulated->Renderer().CurrentState().temperature, kMine);
        delete panel;
    }
    dispose(&instrument);
    Unload();

    // Frames are still drawn, with the renderer's own block, and the
    // instrument can go.
    const orvex::sim::FrameRenderer::State state = simulated->Renderer().CurrentState();
    EXPECT_EQ(state.cycle, orvex::sim::FrameRenderer::State().cycle);
    EXPECT_EQ(state.temperature, orvex::sim::FrameRenderer::State().temperature);
    simulated->Controller()->Unplug();
    orvex::ccdlink::ResetForTest();
    orvex::ccdlink::SetTransport(nullptr);
    orvex::camera::SetSimulatedInstrument(nullptr);
    simulated.reset();
}

} // namespace
