/*
 * Runs the dialog in which the user chooses what a printed report contains, and builds the
 * template it is shown from. The three SetupUI functions only store names and options;
 * OnInitDialog requires that all of them have run, then captions, shows or hides the controls
 * accordingly. DoDataExchange moves the choices between members and controls, and two small rules
 * enable the controls that depend on a radio button or check box. The dialog and the template
 * share the control numbers below, so a change to one must be made in both.
 */
#include "RptSettings.h"

#include "APFramework.h"
#include "Util.h"

#include <algorithm>
#include <cctype>

namespace {

// The position in this table is also the index into the column names and selections. The numbers
// are not one unbroken run, so they cannot be computed from the first.
constexpr int kColumnChecks[RptSettings::kColumns] = {1037, 1038, 1039, 1040, 1041, 1042, 1043, 1044, 1076};
constexpr int kAdditionalChecks[RptSettings::kAdditional] = {1069, 1070, 1071, 1072};
// Per graph: frame, check box, Portrait, Landscape.
constexpr int kGraphControls[RptSettings::kGraphs][4] = {
    {1053, 1056, 1054, 1055}, {1057, 1060, 1058, 1059}, {1061, 1064, 1062, 1063}, {1065, 1068, 1066, 1067}};
// This is the first button of its group; Landscape is kPortrait + 1. DDX_Radio is given the first
// button and stores the position within the group, so 0 is portrait and 1 landscape.
constexpr int kPortrait = 1045;
constexpr int kRowStyleNone = 1047;
constexpr int kRowStyleDetector = 1048;
constexpr int kRowStyleGrayWhite = 1049;
constexpr int kWhiteRows = 1050;
constexpr int kGrayRows = 1051;
constexpr int kWhiteRowsLabel = 1073;
constexpr int kGrayRowsLabel = 1074;
constexpr int kNoGraphs = 1075;


// A null name becomes an empty one, and OnInitDialog hides the controls whose name is empty.
CString NameOf(const char* name) { return name ? CString(name) : CString(); }

// Returns the underlined letter of a caption in upper case, or 0 if there is none. A doubled "&&"
// stands for a plain ampersand and is skipped as a pair: "A && &b" gives 'B'. An "&" at the very
// end has no letter after it and is ignored.
char MnemonicOf(const CString& caption)
{
    for (size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (caption[i + 1] != '&')
            return static_cast<char>(std::toupper(static_cast<unsigned char>(caption[i + 1])));
        ++i;
    }
    return 0;
}

// A name the caller gives a check box becomes its caption with an
// underlined letter: its first letter or digit that no other control of the
// dialog has taken, none when all are taken. A name with its own "&" keeps
// it as it is.
CString WithFreeMnemonic(const CString& name, std::string& taken)
{
    if (name.find('&') != CString::npos)
        return name;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const char upper = static_cast<char>(std::toupper(c));
        // The limit of 0x80 keeps the "&" from being put inside a multi-byte character. With
        // "PLDRG" taken, "Detector" skips its D and becomes "D&etector", and E is then taken too.
        if (std::isalnum(c) && c < 0x80 && taken.find(upper) == std::string::npos) {
            taken += upper;
            return name.substr(0, i) + "&" + name.substr(i);
        }
    }
    return name;
}

} // namespace

RptSettings::RptSettings(CWnd* parent) : RptSettings(parent, IDD, kColumns) {}

// The column count is clamped to the range 0 to kColumns, because it is later the loop limit over
// arrays of that size. Everything starts out selected and every graph starts out portrait.
RptSettings::RptSettings(CWnd* parent, int templateId, int columns, const char* dialogName)
    : CDialog(templateId, parent), m_nColumnCount(std::clamp(columns, 0, static_cast<int>(kColumns))),
      m_strDialogName(dialogName ? dialogName : "")
{
    for (BOOL& b : m_bColumnSelected)
        b = TRUE;
    for (BOOL& b : m_bAdditionalSelected)
        b = TRUE;
    for (BOOL& b : m_bGraphSelected)
        b = TRUE;
    for (int& o : m_nGraphOrientation)
        o = 0;
    MapNotifyRange(BN_CLICKED, kRowStyleNone, kRowStyleGrayWhite, [this](int) { ApplyRowStyleRule(); });
    for (const auto& graph : kGraphControls)
        MapNotify(BN_CLICKED, graph[1], [this] { ApplyGraphRule(); });
}

void RptSettings::SetupUIColumns(BOOL detectorColorOption, unsigned whiteRows, unsigned grayRows, const char* c1,
                                 const char* c2, const char* c3, const char* c4, const char* c5, const char* c6,
                                 const char* c7, const char* c8, const char* c9)
{
    m_bDetectorColorOption = detectorColorOption;
    m_nWhiteRows = whiteRows;
    m_nGrayRows = grayRows;
    const char* names[kColumns] = {c1, c2, c3, c4, c5, c6, c7, c8, c9};
    for (int i = 0; i < kColumns; ++i)
        m_strColumnNames[i] = NameOf(names[i]);
    // Each SetupUI function sets its own bit, 1, 2 or 4, so OnInitDialog can test for 7 whatever
    // order they were called in. Calling one again is harmless to the test.
    m_nSetupFlags |= 1;
}

void RptSettings::SetupUIGraphs(const char* g1, const char* g2, const char* g3, const char* g4)
{
    const char* names[kGraphs] = {g1, g2, g3, g4};
    for (int i = 0; i < kGraphs; ++i) {
        m_strGraphNames[i] = NameOf(names[i]);
        // This overwrites the graph selection: every named graph is selected again, so a different
        // choice has to be set after this call.
        m_bGraphSelected[i] = !m_strGraphNames[i].empty();
    }
    m_nSetupFlags |= 2;
}

void RptSettings::SetupUIAdditional(const char* a1, const char* a2, const char* a3, const char* a4)
{
    const char* names[kAdditional] = {a1, a2, a3, a4};
    for (int i = 0; i < kAdditional; ++i)
        m_strAdditionalNames[i] = NameOf(names[i]);
    m_nSetupFlags |= 4;
}

void RptSettings::DoDataExchange(CDataExchange* dx)
{
    DDX_Radio(dx, kPortrait, m_nReportOrientation);
    DDX_Radio(dx, kRowStyleNone, m_nRowStyle);
    DDX_Text(dx, kWhiteRows, m_nWhiteRows);
    DDX_Text(dx, kGrayRows, m_nGrayRows);
    // The loop stops at m_nColumnCount because a template registered with fewer columns has no
    // check boxes past that number.
    for (int i = 0; i < m_nColumnCount; ++i)
        DDX_Check(dx, kColumnChecks[i], m_bColumnSelected[i]);
    for (int i = 0; i < kGraphs; ++i) {
        DDX_Check(dx, kGraphControls[i][1], m_bGraphSelected[i]);
        DDX_Radio(dx, kGraphControls[i][2], m_nGraphOrientation[i]);
    }
    for (int i = 0; i < kAdditional; ++i)
        DDX_Check(dx, kAdditionalChecks[i], m_bAdditionalSelected[i]);
}

BOOL RptSettings::OnInitDialog()
{
    // The check comes before any control is touched, since the names and options would be
    // incomplete. The dialog then ends as if cancelled.
    if (m_nSetupFlags != 7) {
        const CString text = "Programming Error: Not all the SetupUI functions have been called to properly setup "
                             "for the " +
                             m_strDialogName + " Dialog.";
        orvex::Presenter().MessageBox(GetMainWindowHandle(), text, orvex::ap::kCaption, orvex::mb::OK);
        EndDialog(IDCANCEL);
        return TRUE;
    }
    auto show = [this](int id, bool visible) {
        if (CWnd* c = GetDlgItem(id))
            c->ShowWindow(visible ? SW_SHOW : SW_HIDE);
    };
    // The letters of the template's own captions are taken first (the
    // detector colour button's only while it shows).
    std::string taken;
    for (int id : {kPortrait, kPortrait + 1, kRowStyleNone, kRowStyleDetector, kRowStyleGrayWhite})
        if (const char c = MnemonicOf(GetDlgItemText(id)); c && (id != kRowStyleDetector || m_bDetectorColorOption))
            taken += c;
    // Letters go to whoever asks first: columns, then additional data, then graphs. The template's
    // captions take P, L, D and G, and R while the detector button shows. After that "Sample" gets
    // its S, and a later "Size" has to use its i.
    auto offer = [&](int id, const CString& name) {
        show(id, !name.empty());
        if (!name.empty())
            SetDlgItemText(id, WithFreeMnemonic(name, taken));
    };
    show(kRowStyleDetector, m_bDetectorColorOption != 0);
    for (int i = 0; i < m_nColumnCount; ++i)
        offer(kColumnChecks[i], m_strColumnNames[i]);
    for (int i = 0; i < kAdditional; ++i)
        offer(kAdditionalChecks[i], m_strAdditionalNames[i]);
    show(kNoGraphs, false);
    bool anyGraph = false;
    for (int i = 0; i < kGraphs; ++i) {
        const bool named = !m_strGraphNames[i].empty();
        anyGraph = anyGraph || named;
        for (int id : kGraphControls[i])
            show(id, named);
        // A graph without a name is deselected, so a hidden check box cannot leave it chosen. This
        // must happen before the base class's OnInitDialog, which copies the members into the
        // controls.
        if (named)
            SetDlgItemText(kGraphControls[i][1], WithFreeMnemonic(m_strGraphNames[i], taken));
        else
            m_bGraphSelected[i] = FALSE;
    }
    if (!anyGraph)
        show(kNoGraphs, true);
    CDialog::OnInitDialog();
    // Both rules read the state of the buttons, so they can run only after the base class has set
    // them.
    ApplyRowStyleRule();
    ApplyGraphRule();
    return TRUE;
}

void RptSettings::ApplyRowStyleRule()
{
    // The style is read from the buttons and not from m_nRowStyle, which a click does not update
    // until the next data exchange. The row counts and their labels are enabled for the gray and
    // white style alone.
    int style = 0;
    if (IsDlgButtonChecked(kRowStyleNone))
        style = 0;
    else if (IsDlgButtonChecked(kRowStyleDetector))
        style = 1;
    else if (IsDlgButtonChecked(kRowStyleGrayWhite))
        style = 2;
    for (int id : {kWhiteRows, kGrayRows, kWhiteRowsLabel, kGrayRowsLabel})
        if (CWnd* c = GetDlgItem(id))
            c->EnableWindow(style == 2);
}

void RptSettings::ApplyGraphRule()
{
    // In each row of the table, entry 1 is the check box and entries 2 and 3 are the orientation
    // buttons it governs.
    for (const auto& graph : kGraphControls) {
        const bool on = IsDlgButtonChecked(graph[1]) != 0;
        for (int id : {graph[2], graph[3]})
            if (CWnd* c = GetDlgItem(id))
                c->EnableWindow(on);
    }
}

namespace orvex::ap {

void RegisterReportSettingsTemplate(const std::string& module, const std::string& caption, int templateId,
                                    int columns, bool landscapeHint)
{
    using K = ControlKind;
    DialogTemplate t;
    t.id = templateId;
    t.caption = caption;
    t.size = CSize(397, 262);
    auto add = [&](K kind, int id, const char* text, CRect r, unsigned style = 0) {
        t.controls.push_back({kind, id, text, r, style});
    };
    add(K::Static, -1, "Report Orientation : ", CRect(7, 9, 82, 17));
    // GROUP starts a new set of radio buttons, and those after it without the flag belong to the
    // same set. Without it on 1047 and on each graph's Portrait button, choices from different
    // sets would clear one another, and the positions DDX_Radio stores would shift.
    add(K::RadioButton, 1045, "&Portrait", CRect(85, 7, 130, 17), ctl::GROUP);
    add(K::RadioButton, 1046, "&Landscape", CRect(135, 7, 185, 17));
    if (landscapeHint)
        add(K::Static, -1, "(Landscape recommended with 9 or more Data Columns)", CRect(190, 9, 390, 17));
    add(K::GroupBox, -1, "Data Columns", CRect(7, 22, 390, 120));
    add(K::RadioButton, 1047, "&Don't include column data on printed report", CRect(14, 32, 205, 42), ctl::GROUP);
    add(K::RadioButton, 1048, "Show detector &results in detector color", CRect(14, 44, 205, 54));
    add(K::RadioButton, 1049, "Show &gray/white rows", CRect(14, 56, 205, 66));
    add(K::Static, 1073, "# of White rows : ", CRect(210, 44, 270, 54));
    add(K::Edit, 1050, "", CRect(272, 42, 302, 54));
    add(K::Static, 1074, "# of Gray rows : ", CRect(210, 58, 270, 68));
    add(K::Edit, 1051, "", CRect(272, 56, 302, 68));
    for (int i = 0; i < std::min(columns, static_cast<int>(RptSettings::kColumns)); ++i) {
        // Three check boxes to a row, 126 apart, with rows 14 apart: column 4 lands at x = 140, y
        // = 88, and column 8 at x = 266, y = 102, still inside the group box that ends at 120.
        const int x = 14 + (i % 3) * 126;
        const int y = 74 + (i / 3) * 14;
        add(K::CheckBox, kColumnChecks[i], "", CRect(x, y, x + 120, y + 10));
    }
    add(K::GroupBox, 1052, "Graph(s) to Print in the Report", CRect(7, 126, 390, 196));
    for (int i = 0; i < RptSettings::kGraphs; ++i) {
        const int x = 14 + i * 94;
        add(K::GroupBox, kGraphControls[i][0], "", CRect(x, 136, x + 88, 190));
        add(K::CheckBox, kGraphControls[i][1], "", CRect(x + 6, 146, x + 84, 156));
        add(K::RadioButton, kGraphControls[i][2], "Portrait", CRect(x + 6, 160, x + 84, 170), ctl::GROUP);
        add(K::RadioButton, kGraphControls[i][3], "Landscape", CRect(x + 6, 172, x + 84, 182));
    }
    // This text lies over the same area as the graph frames; OnInitDialog shows it only when no
    // graph has a name.
    add(K::Static, kNoGraphs, "No Graph options are available for this report.", CRect(14, 150, 380, 160));
    add(K::GroupBox, -1, "Additional Data to Print in the Report", CRect(7, 200, 390, 236));
    for (int i = 0; i < RptSettings::kAdditional; ++i) {
        const int x = 14 + i * 94;
        add(K::CheckBox, kAdditionalChecks[i], "", CRect(x, 214, x + 88, 224));
    }
    add(K::Button, IDOK, "OK", CRect(280, 242, 330, 256), ctl::DEFAULT);
    add(K::Button, IDCANCEL, "Cancel", CRect(340, 242, 390, 256));
    orvex::fw::RegisterDialogTemplate(module, std::move(t));
}

} // namespace orvex::ap
