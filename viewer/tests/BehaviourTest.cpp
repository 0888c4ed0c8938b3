/*
 * Drives the viewer control through its public slots, properties and signals. Each test gives a
 * hosted control a frame, either from a file with LoadImage or by address with CopyImage, changes
 * settings, and then reads back ranges, signal counts and grabbed pixels. Saved images are read
 * again from disk and compared with the pixels that went in. The expected screen positions rest on
 * the control showing each image row twice, so image row r appears at grabbed rows 2r and 2r + 1
 * when the host is as large as the picture.
 */
#include "ViewerSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace viewertest;
using orvex::testing::RunCommand;

namespace {

// Supplies frame files to the tests that load from disk. The default 640 x 240 frame fills a 640 x
// 480 host exactly once its rows are doubled, so one grabbed pixel is one shown pixel.
class BehaviourTest : public ViewerTest {
protected:
    // A 640 x 240 frame from 300 to 3300 written as a TIFF file.
    std::string WriteFrame(const std::string& name, int cols = 640, int rows = 240)
    {
        // Both ends of the range are reached at the default size: pixel (0, 0) is 300, and row
        // 237, column 447 gives 1659 + 1341 = 3000, hence 3300. Larger sums wrap round to 300.
        // Small frames do not get that far: 7 x 3 tops out at 332.
        auto frame = MakeFrame(cols, rows, [](int r, int c) { return uint16_t(300 + (r * 7 + c * 3) % 3001); });
        const std::string path = (Base() / name).string();
        // ASSERT_TRUE would not compile here, since it returns void from a function that returns a
        // string.
        EXPECT_TRUE(frame->WriteTiff(path));
        return path;
    }
};

// Auto contrast wins over the lock and takes the pixels' own range. Without it a locked range
// stays as it was, and an unlocked one becomes 0 to MaxImageIntensity.
TEST_F(BehaviourTest, LoadImageSetsTheRangeByAutoContrastLockOrTheMaximum)
{
    struct Case {
        bool autoContrast, lock;
        int min, max;
    };
    // The frame runs 300 to 3300; the range before loading is 5 to 50.
    for (const Case& c : {Case{true, false, 300, 3300}, Case{true, true, 300, 3300}, Case{false, true, 5, 50},
                          Case{false, false, 0, 2000}}) {
        SCOPED_TRACE(std::to_string(c.autoContrast) + "/" + std::to_string(c.lock));
        Hosted h(640, 480);
        // Must come before SetDisplayMax, because setting this property also moves the top of the
        // range. The other way round, the locked case would start from 5 to 2000 instead of 5 to
        // 50.
        h.control->SetMaxImageIntensity(2000);
        h.control->SetAutoContrast(c.autoContrast);
        h.control->SetLockRange(c.lock);
        h.control->SetDisplayMin(5);
        h.control->SetDisplayMax(50);
        QSignalSpy loaded(h.control, &CTiffscopeCtrl::ImageLoaded);
        ASSERT_TRUE(h.control->LoadImage(QString::fromStdString(WriteFrame("frame.tif"))));
        EXPECT_EQ(h.control->GetDisplayMin(), c.min);
        EXPECT_EQ(h.control->GetDisplayMax(), c.max);
        EXPECT_EQ(loaded.count(), 1);
        EXPECT_EQ(h.control->FileName(), (Base() / "frame.tif").string());
    }
}

TEST_F(BehaviourTest, CopyImageKeepsRangeAndZoomAndFiresNothing)
{
    Hosted h(640, 480);
    h.control->SetAutoContrast(false);
    ASSERT_TRUE(h.control->LoadImage(QString::fromStdString(WriteFrame("frame.tif"))));
    // A range that LoadImage would not have chosen, so finding 10 and 20 after the copy shows that
    // CopyImage left it alone even with the lock off.
    h.control->SetDisplayMin(10);
    h.control->SetDisplayMax(20);
    h.control->SetLockRange(false);
    QSignalSpy loaded(h.control, &CTiffscopeCtrl::ImageLoaded);
    auto frame = MakeFrame(640, 240, [](int, int) { return uint16_t(7); });
    ASSERT_TRUE(h.control->CopyImage(reinterpret_cast<qintptr>(frame.get())));
    EXPECT_EQ(h.control->GetDisplayMin(), 10);
    EXPECT_EQ(h.control->GetDisplayMax(), 20);
    EXPECT_EQ(loaded.count(), 0);
    // A copied frame has no file, so the name left by the earlier LoadImage is cleared.
    EXPECT_EQ(h.control->FileName(), "");
    // The control copied the frame: changing it afterwards changes nothing.
    frame->Pixels16()[0] = 4000;
    const QImage g = h.Grab();
    // The copied value 7 lies below the display minimum of 10 and is drawn black. The 4000 written
    // into the caller's frame lies far above 20 and would not be.
    EXPECT_EQ(g.pixel(0, 0), qRgb(0, 0, 0));
}

TEST_F(BehaviourTest, CopyImageRefusesWhatItCannotShow)
{
    Hosted h(640, 480);
    ASSERT_TRUE(h.control->LoadImage(QString::fromStdString(WriteFrame("frame.tif"))));
    // A null address clears the file name but leaves the picture up, unlike the image without a
    // store below, which takes the picture away.
    EXPECT_FALSE(h.control->CopyImage(0));
    EXPECT_EQ(h.control->FileName(), "");
    EXPECT_TRUE(h.control->ImageShown());

    // An image without a store shows nothing.
    CMNTiffImage empty;
    EXPECT_FALSE(h.control->CopyImage(reinterpret_cast<qintptr>(&empty)));
    EXPECT_FALSE(h.control->ImageShown());
    EXPECT_EQ(h.Grab().pixel(10, 10), qRgb(0, 0, 0));

    // An 8-bit image is widened; a frame of another size starts unzoomed.
    CMNTiffImage eight;
    ASSERT_TRUE(eight.Allocate(33, 7, 1));
    std::fill(eight.Pixels8().begin(), eight.Pixels8().end(), uint8_t(200));
    EXPECT_TRUE(h.control->CopyImage(reinterpret_cast<qintptr>(&eight)));
    // Seven image rows are shown as 14, and the visible window covers all of them at the new size.
    EXPECT_EQ(h.control->ShownRows(), 14);
    EXPECT_EQ(h.control->ShownColumns(), 33);
    EXPECT_EQ(h.control->VisibleWindow(), QRect(0, 0, 33, 14));
    EXPECT_EQ(h.control->ZoomFactor(), 1);
}

TEST_F(BehaviourTest, PropertiesFireTheirEventsAndRepaint)
{
    Hosted h(640, 480);
    auto frame = MakeFrame(640, 240, [](int r, int) { return uint16_t(1000 + r); });
    ASSERT_TRUE(h.control->CopyImage(reinterpret_cast<qintptr>(frame.get())));
    // Auto contrast is on by default, so here CopyImage does set the range: row 0 holds 1000 and
    // row 239 holds 1239.
    EXPECT_EQ(h.control->GetDisplayMin(), 1000);
    EXPECT_EQ(h.control->GetDisplayMax(), 1239);
    QSignalSpy autoContrast(h.control, &CTiffscopeCtrl::AutoContrast);
    QSignalSpy zoom(h.control, &CTiffscopeCtrl::Zoom);
    h.control->SetAutoContrast(false);
    h.control->SetDisplayMin(0);
    h.control->SetDisplayMax(4095);
    // Pixel value 1000 in a range of 0 to 4095 gives 1000 * 255 / 4095 = 62.3, drawn as 62.
    EXPECT_EQ(h.Grab().pixel(0, 0), qRgb(62, 62, 62));
    h.control->SetAutoContrast(true);
    // One signal for each call, for switching off as well as on. Switching on also works the range
    // out again from the pixels, so 1000 becomes the minimum and is drawn black.
    EXPECT_EQ(autoContrast.count(), 2);
    EXPECT_EQ(h.control->GetDisplayMin(), 1000);
    EXPECT_EQ(h.Grab().pixel(0, 0), qRgb(0, 0, 0));
    h.control->SetZoom(false);
    EXPECT_EQ(zoom.count(), 1);
    // MaxImageIntensity sets the range's top without a repaint.
    h.control->SetMaxImageIntensity(3000);
    EXPECT_EQ(h.control->GetDisplayMax(), 3000);
    EXPECT_EQ(h.Grab().pixel(0, 0), qRgb(0, 0, 0));
    // ColorizeImage leaves the picture; the Colorize property changes it.
    h.control->SetAutoContrast(false);
    h.control->SetDisplayMin(0);
    h.control->SetDisplayMax(1024);
    // Grabbed row 2 is image row 1, value 1001. That is close to the top of the range at 1024,
    // where the false-colour map is red.
    const QRgb grey = h.Grab().pixel(0, 2);
    h.control->ColorizeImage(true);
    EXPECT_EQ(h.Grab().pixel(0, 2), grey);
    h.control->SetColorize(true);
    EXPECT_EQ(h.Grab().pixel(0, 2), qRgb(255, 0, 0));
}

TEST_F(BehaviourTest, SaveAsWritesTheImageWithItsOwnRows)
{
    Hosted h(640, 480);
    // With fewer than 100 columns every pixel has its own value, so a swapped, shifted or doubled
    // row would be found in the file.
    auto frame = MakeFrame(64, 24, [](int r, int c) { return uint16_t(r * 100 + c); });
    ASSERT_TRUE(h.control->CopyImage(reinterpret_cast<qintptr>(frame.get())));
    const std::string path = (Base() / "saved.tif").string();
    ASSERT_TRUE(h.control->SaveAs(QString::fromStdString(path)));

    // Asks a separate program about the file, so the check does not rest on the control's own
    // reader. Error text is merged into the output to appear in the failure message.
    const auto info = RunCommand("tiffinfo '" + path + "' 2>&1");
    ASSERT_EQ(info.status, 0) << info.output;
    // The file must have the image's 24 rows, not the 48 shown on screen.
    EXPECT_NE(info.output.find("Image Width: 64 Image Length: 24"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Bits/Sample: 16"), std::string::npos) << info.output;

    CMNTiffImage back;
    ASSERT_TRUE(back.ReadTiff(path, true));
    int32_t cols = 0, rows = 0;
    uint16_t kind = 0;
    back.GetDimensions(cols, rows, kind);
    EXPECT_EQ(cols, 64);
    EXPECT_EQ(rows, 24);
    EXPECT_TRUE(std::equal(back.Pixels16().begin(), back.Pixels16().end(), frame->Pixels16().begin()));

    // Nothing to save.
    Hosted empty(100, 100);
    EXPECT_FALSE(empty.control->SaveAs(QString::fromStdString((Base() / "none.tif").string())));
    EXPECT_FALSE(std::filesystem::exists(Base() / "none.tif"));
}

// A frame is copied while it is converted for display, eight pixels at a
// time and the rest one by one: every width shows and keeps each column,
// and what the caller does with its frame afterwards changes nothing.
TEST_F(BehaviourTest, ACopiedFrameIsTheControlsOwnAtEveryWidth)
{
    // 640 is 80 whole groups of eight, 13 is one group and five single pixels, 8 is exactly one
    // group, and 7 and 1 have single pixels only.
    for (int cols : {640, 13, 8, 7, 1}) {
        SCOPED_TRACE(cols);
        constexpr int rows = 5;
        Hosted h(cols, 2 * rows);
        // With these four settings a value v is drawn as grey v, so pixels can be compared
        // directly: no stretching to the frame's own range and no saturation colour.
        h.control->SetAutoContrast(false);
        h.control->SetShowSaturation(false);
        h.control->SetDisplayMin(0);
        h.control->SetDisplayMax(255);
        // 37 and 256 have no common factor, so any 256 pixels in succession hold 256 different
        // values and a column out of place shows up.
        const auto value = [cols](int r, int c) { return uint16_t((r * cols + c) * 37 % 256); };
        auto frame = MakeFrame(cols, rows, value);
        ASSERT_TRUE(h.control->CopyImage(reinterpret_cast<qintptr>(frame.get())));
        const auto shows = [&](const QImage& g) {
            // Counting gives one failure per picture instead of one for each wrong pixel.
            int wrong = 0;
            for (int y = 0; y < 2 * rows; ++y)
                for (int x = 0; x < cols; ++x) {
                    const int v = value(y / 2, x);
                    wrong += g.pixel(x, y) != qRgb(v, v, v);
                }
            return wrong;
        };
        EXPECT_EQ(shows(h.Grab()), 0);
        std::fill(frame->Pixels16().begin(), frame->Pixels16().end(), uint16_t(9));
        frame.reset();
        // A rebuild from the control's copy (the range moved and back).
        h.control->SetDisplayMax(254);
        // This grab is needed to paint at 254. Without it the range would be back at 255 before
        // the next paint, which could then reuse the picture already built.
        h.Grab();
        h.control->SetDisplayMax(255);
        EXPECT_EQ(shows(h.Grab()), 0);
        const std::string path = (Base() / "copied.tif").string();
        ASSERT_TRUE(h.control->SaveAs(QString::fromStdString(path)));
        CMNTiffImage back;
        ASSERT_TRUE(back.ReadTiff(path, true));
        int wrong = 0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                wrong += back.Pixels16()[size_t(r * cols + c)] != value(r, c);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(BehaviourTest, DialogsAskWithTheirTitlesAndCancelGivesFalse)
{
    Hosted h(640, 480);
    struct Case {
        std::function<bool()> call;
        bool open;
        const char* title;
        const char* filterName;
        const char* ext;
    };
    // An empty file name makes each of these slots ask for one with a file dialog.
    const Case cases[] = {
        {[&] { return h.control->LoadImage({}); }, true, "Select TIFF File to Load.", "TIFF (*.tif)", "tif"},
        {[&] { return h.control->SaveAs({}); }, false, "Select TIFF Filename to Save Image as.", "TIFF (*.tif)", "tif"},
        {[&] { return h.control->AddMaskFromFile({}); }, true, "Select Mask (AOI) file to Load",
         "Mask Files (*.aoi)", "aoi"},
    };
    for (const Case& c : cases) {
        // The cases share one presenter, so calls recorded for the case before must go, or the
        // count of one dialog below would fail.
        presenter.Clear();
        presenter.ScriptFileDialog({orvex::IDCANCEL, {}, false});
        EXPECT_FALSE(c.call()) << c.title;
        std::vector<orvex::RecordingPresenter::Call> dialogs;
        for (const auto& call : presenter.Calls())
            if (call.kind == "FileDialog")
                dialogs.push_back(call);
        // Has to stop the test on failure, since dialogs[0] is read next.
        ASSERT_EQ(dialogs.size(), 1u) << c.title;
        EXPECT_EQ(dialogs[0].dialog.open, c.open);
        EXPECT_EQ(dialogs[0].dialog.title, c.title);
        ASSERT_EQ(dialogs[0].dialog.filters.size(), 1u);
        EXPECT_EQ(dialogs[0].dialog.filters[0].name, c.filterName);
        EXPECT_EQ(dialogs[0].dialog.defaultExtension, c.ext);
        EXPECT_EQ(dialogs[0].dialog.initialName, std::string("*.") + c.ext);
    }
    // A picked file is loaded.
    presenter.ScriptFilePick({WriteFrame("picked.tif")});
    EXPECT_TRUE(h.control->LoadImage({}));
    EXPECT_TRUE(h.control->ImageShown());
}

TEST_F(BehaviourTest, DamagedFilesGiveFalseAndLoseTheMasksAndHighlight)
{
    const std::string good = WriteFrame("good.tif");
    const std::string maskPath = (Base() / "plate.aoi").string();
    ASSERT_TRUE(WriteMaskFile(maskPath, *NinetySixWellMask()));
    std::string bytes = orvex::testing::ReadAll(good);

    struct Case {
        const char* name;
        std::string content;
    };
    std::string bigEndian = bytes;
    // Only the byte-order mark changes. The numbers after it keep their order, so a reader that
    // follows the mark sees the TIFF version 42 as 42 * 256 = 10752.
    bigEndian[0] = 'M', bigEndian[1] = 'M';
    // The 6-byte case ends inside the 8-byte TIFF header, before the offset of the first directory
    // is complete.
    const Case cases[] = {
        {"truncated.tif", bytes.substr(0, bytes.size() / 2)},
        {"header.tif", bytes.substr(0, 6)},
        {"empty.tif", ""},
        {"text.tif", "not a tiff at all"},
        {"bigendian.tif", bigEndian},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hosted h(640, 480);
        ASSERT_TRUE(h.control->LoadImage(QString::fromStdString(good)));
        ASSERT_TRUE(h.control->AddMaskFromFile(QString::fromStdString(maskPath)));
        const std::string path = (Base() / c.name).string();
        orvex::testing::WriteAll(path, c.content);
        EXPECT_FALSE(h.control->LoadImage(QString::fromStdString(path)));
        // The masks go even though the load failed.
        EXPECT_FALSE(h.control->MasksShown());
        EXPECT_FALSE(h.control->LoadImage(QString::fromStdString((Base() / "missing.tif").string())));
        // Painting must still work after two failed loads in a row.
        h.Grab();
    }

    // Small and odd frames show; a mask that is no mask is refused.
    for (auto [cols, rows] : {std::pair{1, 1}, {7, 3}, {641, 241}}) {
        Hosted h(640, 480);
        EXPECT_TRUE(h.control->LoadImage(QString::fromStdString(WriteFrame("odd.tif", cols, rows))));
        EXPECT_EQ(h.control->ShownRows(), rows * 2);
        h.Grab();
        EXPECT_FALSE(h.control->AddMaskFromFile(QString::fromStdString(good)));
        EXPECT_FALSE(h.control->AddMaskFromFile(QString::fromStdString((Base() / "missing.aoi").string())));
        EXPECT_FALSE(h.control->MasksShown());
    }

    // A mask whose wells lie outside the picture, and a mask of 10000 wells.
    auto wide = std::make_unique<PlateMask>();
    // Each well has one pixel with both coordinates above 50000, far outside the 640 x 240 frame,
    // and one with small coordinates that repeat every 600 wells. Its bounds therefore run from
    // near the picture to well beyond it, and many wells overlap.
    for (int i = 0; i < 10000; ++i) {
        auto aoi = std::make_unique<CMNImageAOI>(2);
        aoi->AddPixel(60000 - i, 60000);
        aoi->AddPixel(i % 200, i % 600);
        // Follows the AddPixel calls so that the bounds take in both pixels.
        aoi->UpdateBounds();
        wide->AddTail(std::move(aoi));
    }
    ASSERT_TRUE(WriteMaskFile((Base() / "wide.aoi").string(), *wide));
    Hosted h(640, 480);
    ASSERT_TRUE(h.control->LoadImage(QString::fromStdString(good)));
    // Wells outside the picture are no reason to refuse a mask; drawing has to cope with them.
    EXPECT_TRUE(h.control->AddMaskFromFile(QString::fromStdString((Base() / "wide.aoi").string())));
    EXPECT_FALSE(h.Grab().isNull());
}

} // namespace
