/*
 * Checks the wrapper CTiffscope against the live CTiffscopeCtrl behind it: calls go in through the
 * wrapper, and their effect is read from the control itself or from the wrapper's return value.
 * Create can succeed only once the control is registered, so the tests call
 * InitMartenManagerEXTDLL first and the fixture's destructor unregisters again. That keeps the
 * tests independent of their order, since one of them begins by expecting an unregistered control.
 */
#include "TiffscopeHost.h"

#include "AOIList.h"
#include "CMNTiffImage.h"
#include "Dispatch.h"
#include "MartenManager.h"
#include "ScrollView.h"
#include "TestSupport.h"
#include "Tiffscope.h"
#include "TiffscopeCtrl.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

class TiffscopeHostTest : public orvex::testing::TempRootTest {
protected:
    ~TiffscopeHostTest() override { DllUnregisterServer(); }
    orvex::testing::StrictPresenter presenter;
};

std::unique_ptr<CTiffscope> MakeByName()
{
    // Gives null when the name is not found or makes another type; the caller owns the object.
    const CRuntimeClass* c = CRuntimeClass::FromName("CTiffscope");
    return std::unique_ptr<CTiffscope>(c ? dynamic_cast<CTiffscope*>(c->CreateObject()) : nullptr);
}

TEST_F(TiffscopeHostTest, TheWrapperIsMadeByNameAndCreatesTheControlOnceRegistered)
{
    CWnd parent;
    ASSERT_TRUE(parent.Create(nullptr, CRect(0, 0, 700, 500), 0, false));
    auto scope = MakeByName();
    ASSERT_NE(scope, nullptr);
    EXPECT_FALSE(scope->Create("viewer", 0x10000000, CRect(5, 5, 645, 485), &parent, 3039));

    // The second call checks that registering twice does no harm. The wrapper refused above must
    // then succeed.
    InitMartenManagerEXTDLL();
    InitMartenManagerEXTDLL();
    ASSERT_TRUE(scope->Create("viewer", 0x10000000, CRect(5, 5, 645, 485), &parent, 3039));
    EXPECT_EQ(parent.GetDlgItem(3039), scope.get());
    auto* control = dynamic_cast<CTiffscopeCtrl*>(scope->GetWidget());
    ASSERT_NE(control, nullptr);
    // CRect holds edges, QRect a size: 645 - 5 = 640 wide and 485 - 5 = 480 high.
    EXPECT_EQ(control->geometry(), QRect(5, 5, 640, 480));
}

TEST_F(TiffscopeHostTest, EachOperationReachesTheControlByItsId)
{
    InitMartenManagerEXTDLL();
    CWnd parent;
    ASSERT_TRUE(parent.Create(nullptr, CRect(0, 0, 700, 500), 0, false));
    CTiffscope scope;
    ASSERT_TRUE(scope.Create("viewer", 0, CRect(0, 0, 640, 480), &parent, 3179));
    auto* control = dynamic_cast<CTiffscopeCtrl*>(scope.GetWidget());
    ASSERT_NE(control, nullptr);

    scope.SetMaxImageIntensity(2000);
    EXPECT_EQ(control->GetMaxImageIntensity(), 2000);

    CKTC_Image frame;
    ASSERT_TRUE(frame.Allocate(640, 240, 2));
    std::fill(frame.Pixels16().begin(), frame.Pixels16().end(), uint16_t(1234));
    QSignalSpy loaded(control, &CTiffscopeCtrl::ImageLoaded);
    EXPECT_TRUE(scope.CopyImage(reinterpret_cast<intptr_t>(&frame)));
    EXPECT_TRUE(control->ImageShown());
    EXPECT_EQ(control->ShownRows(), 480);
    EXPECT_FALSE(scope.CopyImage(0));

    const auto tif = Base() / "frame.tif";
    ASSERT_TRUE(frame.WriteTiff(tif));
    EXPECT_TRUE(scope.LoadImage(tif.c_str()));
    // The spy was in place before CopyImage, so this single signal is the total for the copied and
    // the loaded image.
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_FALSE(scope.LoadImage((Base() / "missing.tif").c_str()));

    PlateMask mask;
    auto aoi = std::make_unique<CMNImageAOI>(2);
    aoi->AddPixel(10, 10);
    aoi->AddPixel(20, 30);
    aoi->UpdateBounds();
    mask.AddTail(std::move(aoi));
    const auto aoiPath = Base() / "mask.aoi";
    ASSERT_TRUE(WriteMaskFile(aoiPath, mask));
    EXPECT_TRUE(scope.AddMaskFromFile(aoiPath.c_str()));
    EXPECT_TRUE(control->MasksShown());
    EXPECT_EQ(scope.HideMask(), 0);
    EXPECT_FALSE(control->MasksShown());
    EXPECT_EQ(scope.LastResult(), 0);

    // A wrapper over no control refuses quietly.
    CTiffscope unmade;
    // The file exists and loaded above, so only the missing control can cause this refusal.
    EXPECT_FALSE(unmade.LoadImage(tif.c_str()));
    EXPECT_EQ(unmade.LastResult(), orvex::fw::DISP_E_MEMBERNOTFOUND);
}

} // namespace
