// The library's own viewers on the real renderer, made by the presentation
// object's makers under a parent window, over a document held in memory
// and a host answering from the fields below.
#pragma once

#include "Dialog.h"
#include "IQZ.h"
#include "KVR2FileManager.h"
#include "KXResults.h"
#include "Panel.h"
#include "QZGraph.h"
#include "QZInternal.h"
#include "RequestIds.h"
#include "TestSupport.h"
#include "Util.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace qztest {

// A multicomponent matrix of chosen dyes and values.
class FakeMCMatrix : public IKXMCMatrix {
public:
    // A negative cycles takes the count from the first row: rows of 3 and 5 values give 3 cycles.
    // An explicit count may differ from the rows' lengths.
    FakeMCMatrix(std::vector<CString> names, std::vector<std::vector<float>> values, int cycles = -1)
        : m_names(std::move(names)), m_values(std::move(values)), m_cycles(cycles)
    {
        if (m_cycles < 0)
            m_cycles = m_values.empty() ? 0 : static_cast<int>(m_values[0].size());
        // Rows are made equally long, cut or padded with 0.0f, so a reader may take m_cycles
        // floats from a row that GetDyeValues returns.
        for (auto& v : m_values)
            v.resize(static_cast<size_t>(m_cycles));
    }
    int GetDyeCount() const override { return static_cast<int>(m_names.size()); }
    int GetCycleCount() const override { return m_cycles; }
    void GetDyeName(int i, CString& name) const override
    {
        name = i >= 0 && i < GetDyeCount() ? m_names[static_cast<size_t>(i)] : CString();
    }
    // The pointer leads into this matrix's own row, so it lasts as long as the matrix, and writing
    // through it changes later answers.
    float* GetDyeValues(const CString& name) override
    {
        // Both sizes bound the loop because names may outnumber rows; a dye without a row is
        // answered like an unknown one, with nullptr.
        for (size_t i = 0; i < m_names.size() && i < m_values.size(); ++i)
            if (m_names[i] == name)
                return m_values[i].data();
        return nullptr;
    }

private:
    std::vector<CString> m_names;
    std::vector<std::vector<float>> m_values;
    int m_cycles;
};

// Melting points of chosen detectors: temperatures, smoothed and derivative
// rows of any length (the point count is the first detector's).
class FakeMelting : public IKXMeltingPoints {
public:
    struct Rows {
        CString detector;
        std::vector<float> temperatures, smoothed, derivative;
    };
    explicit FakeMelting(std::vector<Rows> rows) : m_rows(std::move(rows)) {}
    int GetPointCount() const override
    {
        return m_rows.empty() ? 0 : static_cast<int>(m_rows[0].temperatures.size());
    }
    short GetDetectorCount() const override { return static_cast<short>(m_rows.size()); }
    CString GetDetectorName(short i) const override
    {
        return i >= 0 && i < GetDetectorCount() ? m_rows[static_cast<size_t>(i)].detector : CString();
    }
    float* GetTemperatures(const char* name) override { return Row(name, &Rows::temperatures); }
    float* GetSmoothedCurve(const char* name) override { return Row(name, &Rows::smoothed); }
    float* GetNegativeDerivative(const char* name) override { return Row(name, &Rows::derivative); }

private:
    // The member pointer picks the row, so the three getters share one search. Names match
    // whatever their case, and the first match decides: its empty row gives nullptr even if a
    // later detector has the same name.
    float* Row(const char* name, std::vector<float> Rows::*which)
    {
        for (Rows& r : m_rows)
            if (AsciiUpper(r.detector) == AsciiUpper(name))
                return (r.*which).empty() ? nullptr : (r.*which).data();
        return nullptr;
    }
    std::vector<Rows> m_rows;
};

// The words pdftotext finds on a page, with their boxes in points.
struct PdfWord {
    double x0, y0, x1, y1;
    std::string text;
};

// Runs the tool on page 1 only and scans its output. A failed run is reported by a non-fatal
// check, and the words that could be read are still returned, perhaps none.
inline std::vector<PdfWord> PdfWords(const std::string& pdf)
{
    const auto out = orvex::testing::RunCommand("pdftotext -bbox -f 1 -l 1 '" + pdf + "' -");
    EXPECT_EQ(out.status, 0) << out.output;
    std::vector<PdfWord> words;
    const std::regex re(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(out.output.begin(), out.output.end(), re); it != std::sregex_iterator(); ++it)
        words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
    return words;
}

// Gives the first exact match as a pointer into words, so the caller must keep that vector alive
// and unchanged.
inline const PdfWord* FindWord(const std::vector<PdfWord>& words, const std::string& text)
{
    for (const PdfWord& w : words)
        if (w.text == text)
            return &w;
    return nullptr;
}

// Whether a pixel is near a colour (anti-aliased lines blend a little).
inline bool NearColour(QRgb p, COLORREF c, int tolerance = 60)
{
    // The three channel differences are added: (235, 20, 20) against pure red gives 20 + 20 + 20 =
    // 60 and still passes at the default tolerance.
    return std::abs(qRed(p) - GetRValue(c)) + std::abs(qGreen(p) - GetGValue(c)) + std::abs(qBlue(p) - GetBValue(c)) <=
           tolerance;
}

// Whether the colour lies within radius pixels of (x, y).
inline bool ColourAround(const QImage& image, int x, int y, COLORREF c, int radius = 2)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = x + dx, py = y + dy;
            // The bounds are tested before the pixel is read, so a point near or beyond the edge
            // is allowed. With radius 2 up to 25 pixels are looked at.
            if (px >= 0 && py >= 0 && px < image.width() && py < image.height() && NearColour(image.pixel(px, py), c))
                return true;
        }
    return false;
}


class ViewerTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        orvex::util::SetProgramPathForTesting(std::string(QZ_CHART_DIR) + "/OrvexK4Q");
        ASSERT_EQ(pg.INIT(QZ_CHART_DIR), 0);
        qz = std::make_unique<CQZInternal>(&host, &pg);
        std::memcpy(doc.GetHeader().m_PlateType, "p9C ", 4);
        doc.CreateAnalysisStorage(1);
        host.AnswerData<KVR2FileManager*>(SH_CMD_GETFILEMANAGER, &doc);
        // The handler reads the fixture's field when asked, not when set up, so a test may change
        // wells after SetUp and the next request sees it.
        host.On(SH_CMD_GETWELLCOUNT, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            *reinterpret_cast<int*>(data) = wells;
            return CXErr(0);
        });
        auto intAnswer = [this](int32_t request, int* field) {
            // The field's address is captured by value; capturing it by reference would leave the
            // handler with a dead parameter once intAnswer returns.
            host.On(request, [field](CXDispatch*, int32_t, intptr_t, intptr_t data) {
                if (data)
                    *reinterpret_cast<int*>(data) = *field;
                return CXErr(0);
            });
        };
        intAnswer(SH_CMD_ISANALYZED, &analysed);
        intAnswer(SH_CMD_GETDATAFLAG, &dataFlag);
        intAnswer(SH_CMD_GETCYCLECOUNT, &cycles);
        host.On(SH_CMD_GETPLATEINFO, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            if (param && data) {
                *reinterpret_cast<int*>(param) = readings;
                *reinterpret_cast<long*>(data) = wells;
            }
            return CXErr(0);
        });
        host.On(SH_CMD_GETWELLTEXT, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            *reinterpret_cast<CString*>(data) = wellText;
            return CXErr(0);
        });
        host.On(SH_CMD_GETPLATEDETECTORS, [this](CXDispatch*, int32_t, intptr_t param, intptr_t) {
            if (param)
                for (const CString& d : detectors)
                    reinterpret_cast<CStringList*>(param)->push_back(d);
            return CXErr(0);
        });
        host.On(SH_CMD_GETTITLETEXT, [](CXDispatch*, int32_t, intptr_t param, intptr_t size) {
            // strncpy fills the rest of the size bytes with zeros, so a buffer of 8 or more ends
            // terminated.
            std::strncpy(reinterpret_cast<char*>(param), "run.kvr", static_cast<size_t>(size));
            return CXErr(0);
        });
        parent.Create(nullptr, CRect(0, 0, 760, 520), 0, true);
    }
    void TearDown() override
    {
        // The windows go first, then the presentation object, then the graphics it was given a
        // pointer to.
        parent.DestroyWindow();
        qz.reset();
        pg.RELEASE();
        orvex::util::SetProgramPathForTesting("");
    }

    // Raw readings: frames readings of every well of the plate, each well's
    // four filter values from value(frame, well).
    template <class F>
    void SetReadings(int frames, F value)
    {
        std::vector<uint16_t> all(static_cast<size_t>(doc.GetPlateSize()));
        for (size_t w = 0; w < all.size(); ++w)
            all[w] = static_cast<uint16_t>(w + 1);
        doc.InitAcqDataWellNumberArray(all.data(), static_cast<uint16_t>(all.size()), 34);
        for (int f = 0; f < frames; ++f)
            for (int w = 1; w <= doc.GetPlateSize(); ++w) {
                KVR2WellRecord record{};
                record.header[0] = static_cast<uint16_t>(w);
                const std::array<uint16_t, 4> v = value(f, w);
                // The four values fill data[24] to data[27]; the rest of data stays zero.
                std::copy(v.begin(), v.end(), record.data + 24);
                // A failed assertion leaves SetReadings only; the calling test runs on with the
                // remaining records unset.
                ASSERT_TRUE(doc.SetAcqDataWellRecord(&record, f, w, 34));
            }
    }

    ONSELECTWELL Selection(std::initializer_list<int> picked) const
    {
        ONSELECTWELL s;
        // The selection is cleared for the plate's well count first, so it holds the picked wells
        // only.
        ClearWellSelection(s, wells);
        for (int w : picked)
            SelectWell(s, w);
        return s;
    }

    // A viewer from a maker, shown in the parent window.
    template <class Viewer>
    Viewer* Make(CXErr (IQZ::*maker)(const RECT&, CWnd*, IPanel**), CRect r = CRect(0, 0, 720, 480))
    {
        IPanel* panel = nullptr;
        // The checks here do not stop the test, as a function returning a value cannot use ASSERT;
        // a wrong type or a maker that made nothing gives nullptr, which the caller must be ready
        // for.
        EXPECT_EQ(((*qz).*maker)(r, &parent, &panel).GetID(), 0);
        auto* v = dynamic_cast<Viewer*>(panel);
        EXPECT_NE(v, nullptr);
        if (v)
            v->ShowWindow(SW_SHOW);
        return v;
    }

    orvex::testing::StrictPresenter presenter;
    orvex::fw::ScriptedModals scripts;
    // Declared before qz, which is built with pointers to host and pg: members are destroyed in
    // reverse order, so both outlive it even without the reset in TearDown.
    orvex::testing::RecordingHost host;
    CPresentationGraphics pg;
    std::unique_ptr<CQZInternal> qz;
    KVR2FileManager doc;
    CWnd parent;
    int wells = 96;
    int analysed = 1;
    int dataFlag = 1;
    int cycles = 40;
    int readings = 40;
    CString wellText = "Well: A3";
    std::vector<CString> detectors;
};

} // namespace qztest
