// The library dialogs' owner-drawn buttons, grabbed as pictures: the
// triangles' rows where they belong, the colour face, the focus rectangle.
#include "Dialog.h"
#include "LibraryControls.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

constexpr int kButton = 100;

// A dialog of one template button bound to the button object under test.
class OneButtonDlg : public CDialog {
public:
    OneButtonDlg(CButton& button, std::function<void()> bind, const std::string& caption)
        : m_button(button), m_bind(std::move(bind))
    {
        DialogTemplate t;
        t.id = 9901;
        t.caption = "Buttons";
        t.size = CSize(120, 60);
        t.controls = {{ControlKind::Button, kButton, caption, CRect(5, 5, 60, 20), 0},
                      {ControlKind::Button, IDOK, "OK", CRect(65, 5, 110, 20), 0}};
        SetTemplate(t);
    }
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, kButton, m_button); }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        m_bind();
        return TRUE;
    }

private:
    CButton& m_button;
    std::function<void()> m_bind;
};

struct Shot {
    QImage image;
    QColor text;
    QFont font;
};

Shot Grab(CButton& button, std::function<void()> bind, int w, int h, const std::string& caption = {}, bool focus = false)
{
    OneButtonDlg dlg(button, std::move(bind), caption);
    EXPECT_TRUE(dlg.Create(9901, nullptr));
    auto* b = qobject_cast<QPushButton*>(button.GetWidget());
    EXPECT_NE(b, nullptr);
    b->setFixedSize(w, h);
    // The first button of a shown dialog takes the focus: OK takes it
    // unless the button under test is to have it.
    dlg.GetWidget()->activateWindow();
    QApplication::processEvents();
    (focus ? static_cast<QWidget*>(b) : dlg.GetDlgItem(IDOK)->GetWidget())->setFocus();
    QApplication::processEvents();
    Shot s{b->grab().toImage().convertToFormat(QImage::Format_RGB32), b->palette().color(QPalette::ButtonText), b->font()};
    EXPECT_EQ(b->hasFocus(), focus);
    const qreal ratio = s.image.devicePixelRatio();
    if (ratio != 1.0)
        s.image = s.image.scaled(w, h);
    dlg.DestroyWindow();
    return s;
}

bool IsText(const Shot& s, int x, int y) { return QColor(s.image.pixel(x, y)) == s.text; }

// The rows of the triangle: lines of 7, 5, 3, 1 from (x, y), going dy.
void ExpectTriangle(const Shot& s, int x, int y, int dy)
{
    for (int i = 0; i < 4; ++i) {
        const int row = y + dy * i;
        for (int k = 0; k < 7 - 2 * i; ++k)
            EXPECT_TRUE(IsText(s, x + i + k, row)) << "row " << i << " pixel " << k;
        EXPECT_FALSE(IsText(s, x + i - 1, row)) << "before row " << i;
        EXPECT_FALSE(IsText(s, x + i + 7 - 2 * i, row)) << "after row " << i;
    }
    // Nothing above the first row's line nor beyond the point.
    EXPECT_FALSE(IsText(s, x + 3, y - dy));
    EXPECT_FALSE(IsText(s, x + 3, y + dy * 4));
}

TEST(OwnerDrawnButtons, TrianglesWhereEachKindPutsThem)
{
    struct Size {
        int w, h;
    };
    for (const Size& z : {Size{80, 24}, Size{30, 20}}) {
        SCOPED_TRACE(std::to_string(z.w) + "x" + std::to_string(z.h));
        CDropArrowButton drop;
        const Shot d = Grab(drop, [&] { drop.Decorate(); }, z.w, z.h);
        ExpectTriangle(d, z.w * 75 / 100, z.h * 40 / 100, 1);

        CUpDownArrowButton up;
        const Shot u = Grab(up, [&] { up.SetDirection(1); }, z.w, z.h);
        ExpectTriangle(u, z.w * 30 / 100, z.h * 55 / 100, -1);

        CUpDownArrowButton down;
        const Shot n = Grab(down, [&] { down.SetDirection(2); }, z.w, z.h);
        ExpectTriangle(n, z.w * 30 / 100, z.h * 45 / 100, 1);
    }
}

// The columns holding caption ink (smoothed text is darker than the face
// rather than exactly the text colour) inside the frame, left of x.
std::pair<int, int> InkColumns(const Shot& s, int right)
{
    int first = -1, last = -1;
    for (int x = 3; x < right; ++x)
        for (int y = 3; y < s.image.height() - 4; ++y)
            if (QColor(s.image.pixel(x, y)).lightness() < 128) {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
    return {first, last};
}

// A caption's "&" marks its mnemonic: it is not drawn, the letter after it
// is underlined, and "&&" draws one ampersand.
TEST(OwnerDrawnButtons, ACaptionsAmpersandMarksItsMnemonic)
{
    struct Case {
        const char* caption;
        const char* shown;
    };
    for (const Case& c : {Case{"  F&ile", "  File"}, Case{"&Done", "Done"}, Case{"R&&D", "R&D"}}) {
        SCOPED_TRACE(c.caption);
        CDropArrowButton drop;
        const Shot s = Grab(drop, [&] { drop.Decorate(); }, 120, 24, c.caption);
        // The triangle starts at 75 % of the width.
        const auto [first, last] = InkColumns(s, 120 * 75 / 100 - 1);
        ASSERT_GE(first, 0);
        const int drawn = last - first + 1;
        const int expected = QFontMetrics(s.font).tightBoundingRect(QString::fromUtf8(c.shown).trimmed()).width();
        EXPECT_NEAR(drawn, expected, 2);
    }
    // The mnemonic letter has an underline the plain caption lacks.
    CDropArrowButton marked, plain;
    const Shot a = Grab(marked, [&] { marked.Decorate(); }, 120, 24, "&Done");
    const Shot b = Grab(plain, [&] { plain.Decorate(); }, 120, 24, "Done");
    int underline = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 80; ++x)
            underline += IsText(a, x, y) && !IsText(b, x, y);
    EXPECT_GT(underline, 3);
}

TEST(OwnerDrawnButtons, TheColourFillsTheFaceInsideTheFrame)
{
    CColorButton color;
    const Shot s = Grab(color, [&] { color.SetColor(RGB(200, 30, 40)); }, 80, 24);
    const QColor face(200, 30, 40);
    for (const QPoint p : {QPoint(2, 2), QPoint(77, 21), QPoint(40, 12)})
        EXPECT_EQ(QColor(s.image.pixel(p)), face) << p.x() << "," << p.y();
    for (const QPoint p : {QPoint(0, 12), QPoint(79, 12), QPoint(40, 0)})
        EXPECT_NE(QColor(s.image.pixel(p)), face) << p.x() << "," << p.y();
    EXPECT_EQ(color.SetColor(RGB(1, 2, 3)), RGB(200, 30, 40));
}

TEST(OwnerDrawnButtons, TheFocusRectangleIsDrawnOnlyWithTheFocus)
{
    CDropArrowButton plain, focused;
    const Shot a = Grab(plain, [&] { plain.Decorate(); }, 80, 24, "File");
    const Shot b = Grab(focused, [&] { focused.Decorate(); }, 80, 24, "File", true);
    // Along the rectangle's top edge (inset 3) and bottom edge (inset 4).
    int differ = 0;
    for (int x = 4; x < 75; ++x)
        differ += IsText(b, x, 3) && !IsText(a, x, 3);
    EXPECT_GT(differ, 10);
    int bottom = 0;
    for (int x = 4; x < 75; ++x)
        bottom += IsText(b, x, 19) && !IsText(a, x, 19);
    EXPECT_GT(bottom, 10);
    // Its right edge is the fifth column from the right, its bottom the fifth row from the bottom.
    int right = 0, outside = 0;
    for (int y = 4; y < 19; ++y) {
        right += IsText(b, 75, y);
        outside += IsText(b, 76, y) || IsText(b, 20, 20);
    }
    EXPECT_GT(right, 4);
    EXPECT_EQ(outside, 0);
}

} // namespace
