/*
 * Offers assays, containers and templates for a new document and hands back the choice together
 * with the loaded library of the chosen plug-in. Filling the dialog loads each plug-in just long
 * enough to read its information record. The assay box, the library paths and the types are filled
 * in step, so one index finds all three; the template box and its hidden twin of full paths are
 * paired the same way. The pure dye choice opens no window and picks its library by name. Either
 * way the loaded library waits in m_hApplicationLibrary until the chooser takes it.
 */
#include "NewPlateAppDlg.h"

#include "App.h"
#include "CSHDoc.h"
#include "HubModules.h"
#include "IAP.h"
#include "Util.h"

#include <cstring>
#include <filesystem>

using namespace orvex::shell;

namespace {

// Serves as the text in the template box and as the "path" in the hidden one, so OnOK can
// recognise the entry by comparing the path.
constexpr const char* kBlankDocument = "Blank Document";

void RegisterTemplate()
{
    // The static's initialiser runs once per process, so later dialogs skip the registration.
    static const bool once = [] {
        DialogTemplate t;
        t.id = IDD_NEWPLATEAPP;
        t.caption = "New Document";
        // The assay list as wide as its longest name needs at the dialog
        // font ("Absolute Quantification (Standard Curve)").
        t.size = CSize(310, 96);
        t.controls = {
            {ControlKind::Static, -1, "Assay :", CRect(7, 10, 52, 20), 0},
            {ControlKind::ComboBox, IDC_NEW_ASSAY, "", CRect(55, 8, 250, 20), 0},
            {ControlKind::Static, -1, "Container :", CRect(7, 28, 52, 38), 0},
            {ControlKind::ComboBox, IDC_NEW_CONTAINER, "", CRect(55, 26, 250, 38), 0},
            {ControlKind::Static, -1, "Template :", CRect(7, 46, 52, 56), 0},
            {ControlKind::ComboBox, IDC_NEW_TEMPLATE, "", CRect(55, 44, 250, 56), 0},
            {ControlKind::ComboBox, IDC_NEW_TEMPLATEPATHS, "", CRect(55, 60, 250, 72), ctl::HIDDEN},
            {ControlKind::Button, IDC_NEW_BROWSE, "Browse ...", CRect(255, 44, 303, 56), 0},
            {ControlKind::Button, IDOK, "OK", CRect(200, 76, 248, 90), ctl::DEFAULT},
            {ControlKind::Button, IDCANCEL, "Cancel", CRect(255, 76, 303, 90), 0},
        };
        orvex::fw::RegisterDialogTemplate("", t);
        return true;
    }();
    (void)once;
}

// The display names of a plug-in's information record, read inside its
// name field.
std::vector<std::string> DisplayNames(const TAGAPPINFO& info)
{
    std::vector<std::string> names;
    size_t i = 0;
    // The names lie one after another, each ended by a zero, and an empty name ends the list.
    // "Ab\0Cd\0\0" gives "Ab" at 0, moves i to 3 for "Cd", then to 6, where the zero stops the
    // loop. strnlen keeps a last name without a closing zero inside the field.
    while (i < sizeof(info.szName) && info.szName[i]) {
        size_t n = strnlen(info.szName + i, sizeof(info.szName) - i);
        names.emplace_back(info.szName + i, n);
        i += n + 1;
    }
    return names;
}

// Every library of the folder ending in ".so", in byte order.
std::vector<std::string> Libraries(const std::string& folder)
{
    std::vector<std::string> out;
    CString name;
    FileSearchRecord rec;
    for (int r = FindFirstMatchingFile(folder, ".so", name, rec); r == 0;
         r = FindNextMatchingFile(folder, ".so", 0, name, rec)) {
        CString path;
        AppendPath(path, folder, name);
        out.push_back(path);
    }
    return out;
}

// Each library that answers GetApplicationInfo, with its record.
template <class Fn>
void WalkApplications(const std::string& folder, Fn fn)
{
    for (const std::string& path : Libraries(folder)) {
        HubModule m = HubLoadModule(path);
        if (!m)
            continue;
        auto info = reinterpret_cast<GetApplicationInfoProc>(HubFindEntry(m, "GetApplicationInfo"));
        if (info) {
            TAGAPPINFO record;
            // Zeroed first, so a plug-in that leaves the name field untouched yields no names.
            std::memset(&record, 0, sizeof(record));
            info(&record);
            fn(path, record);
        }
        // The module is loaded only for the length of the callback. A caller that wants to keep a
        // library must remember its path and load it again, as OnOK and SelectPureDyeApplication
        // do.
        HubFreeModule(m);
    }
}

} // namespace

std::string AssayEntryText(const std::string& name)
{
    // Tested before the other names, so a "Debug" build of a known assay is dropped too and not
    // listed under the assay's usual text.
    if (name.find("Debug") != std::string::npos)
        return {};
    if (name.find("Absolute Quantification") != std::string::npos)
        return "Absolute Quantification (Standard Curve)";
    if (name.find("Relative Quantification Study") != std::string::npos)
        return "Relative Quantification (ddCt) Study";
    if (name.find("Relative Quantification Plate") != std::string::npos)
        return "Relative Quantification (ddCt) Plate";
    return name;
}

// The base receives just the template's number; the template itself has to be registered before
// the window is created.
CSHNewPlateAppDlg::CSHNewPlateAppDlg(CSHDoc* document, CWnd* parent)
    : CDialog(IDD_NEWPLATEAPP, parent), m_pDocument(document)
{
    RegisterTemplate();
    MapNotify(BN_CLICKED, IDC_NEW_BROWSE, [this] { OnBrowse(); });
}

// Frees only a library that nobody took, for example one loaded by a choice the caller did not
// collect.
CSHNewPlateAppDlg::~CSHNewPlateAppDlg()
{
    if (m_hApplicationLibrary)
        HubFreeModule(m_hApplicationLibrary);
}

// Passes ownership to the caller. Clearing the member keeps the destructor from freeing a library
// that is now in use elsewhere.
HubModule CSHNewPlateAppDlg::TakeApplicationLibrary()
{
    HubModule m = m_hApplicationLibrary;
    m_hApplicationLibrary = nullptr;
    return m;
}

BOOL CSHNewPlateAppDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CDataExchange dx(this, false);
    // This class has no DoDataExchange of its own, so the boxes are attached here, before the
    // first AddString needs them.
    DDX_Control(&dx, IDC_NEW_ASSAY, m_assay);
    DDX_Control(&dx, IDC_NEW_CONTAINER, m_container);
    DDX_Control(&dx, IDC_NEW_TEMPLATE, m_template);
    DDX_Control(&dx, IDC_NEW_TEMPLATEPATHS, m_templatePaths);

    const CString folder = GetApplicationPlugInFolder();
    // Without a plug-in folder the user gets a warning, while a folder that is not on the disk
    // passes silently. In both cases the dialog stays open with empty boxes, and OnOK then falls
    // back on the first container code.
    if (folder.empty()) {
        MessageBox("pDMDispatch == NULL\nCannot get kvrDir", "K4Q KVR", orvex::mb::ICONWARNING);
        return TRUE;
    }
    if (!IsDirectory(folder))
        return TRUE;

    int defaultEntry = -1;
    WalkApplications(folder, [&](const std::string& path, const TAGAPPINFO& info) {
        for (const std::string& name : DisplayNames(info)) {
            const std::string text = AssayEntryText(name);
            // An unlisted name and anything past the 64th entry are skipped before any list grows,
            // so the box and the two vectors keep equal lengths.
            if (text.empty() || m_types.size() >= kMaxAssays)
                continue;
            const int index = m_assay.AddString(text);
            // Compared with the plug-in's own name, not the listed text. If several match, the
            // last one becomes the default.
            if (name.find("Absolute Quantification") != std::string::npos)
                defaultEntry = index;
            // One library may offer several names; its path is then stored once per name, to keep
            // the index equal to the box's.
            m_libraryPaths.push_back(path);
            m_types.push_back(info.nType);
        }
    });
    if (m_assay.GetCount() > 0)
        m_assay.SetCurSel(defaultEntry >= 0 ? defaultEntry : 0);

    m_container.AddString("96-Well Clear");
    m_container.SetCurSel(0);

    if (m_assay.GetCount() > 0) {
        const CString templates = GetTemplatesFolder();
        CString name;
        FileSearchRecord rec;
        for (int r = FindFirstMatchingFile(templates, ".kvt", name, rec); r == 0;
             r = FindNextMatchingFile(templates, ".kvt", 0, name, rec)) {
            CString path;
            AppendPath(path, templates, name);
            m_template.AddString(name);
            m_templatePaths.AddString(path);
        }
        // Put in front after the files are added, in both boxes, so each file name and its path
        // move down together.
        m_template.InsertString(0, kBlankDocument);
        m_templatePaths.InsertString(0, kBlankDocument);
        m_template.SetCurSel(0);
        m_templatePaths.SetCurSel(0);
    }
    return TRUE;
}

void CSHNewPlateAppDlg::OnBrowse()
{
    CWinApp* app = AfxGetApp();
    std::string initial = app ? app->GetProfileString("Templates MRU", "path") : std::string();
    if (initial.empty())
        initial = GetDocumentsDirectory();
    CString path, folder, fileName;
    if (!ShowFileDialogEx(GetSafeHwnd(), path, folder, fileName, "KVR Templates\0*.kvt\0\0", nullptr, "kvt", true,
                          "Select KVR Template", initial.c_str(), false, nullptr))
        return;
    // Position 1 is the place below the blank entry. Both boxes take the new entry at the same
    // index, because OnOK looks up the path by the selection of the visible box.
    m_template.InsertString(1, fileName);
    m_templatePaths.InsertString(1, path);
    m_template.SetCurSel(1);
    m_templatePaths.SetCurSel(1);
}

void CSHNewPlateAppDlg::OnOK()
{
    const int t = m_template.GetCurSel();
    m_strTemplatePath = t >= 0 ? m_templatePaths.GetLBText(t) : std::string();
    static const char* const codes[] = {"p9C ", "p9b ", "p3C ", "p3b "};
    const int c = m_container.GetCurSel();
    // No selection, or an index outside the table, gives the first code. Each code is four
    // characters long, the trailing space included.
    m_strContainerCode = c >= 0 && c < 4 ? codes[c] : "p9C ";

    if (GetApplicationPlugInFolder().empty())
        MessageBox("pDMDispatch == NULL\n cannot get kvrApplicationDir", "K4Q KVR", orvex::mb::ICONWARNING);

    if (m_strTemplatePath == kBlankDocument)
        m_strTemplatePath.clear();
    // A library left from an earlier choice is released before the handle is overwritten.
    if (m_hApplicationLibrary) {
        HubFreeModule(m_hApplicationLibrary);
        m_hApplicationLibrary = nullptr;
    }
    // A template takes precedence over the assay: with one chosen no library is loaded, and the
    // type and application name keep their values.
    if (m_strTemplatePath.empty()) {
        const int a = m_assay.GetCurSel();
        if (a >= 0 && static_cast<size_t>(a) < m_libraryPaths.size()) {
            m_hApplicationLibrary = HubLoadModule(m_libraryPaths[static_cast<size_t>(a)]);
            m_strApplicationName = m_assay.GetLBText(a);
            m_nChosenType = m_types[static_cast<size_t>(a)];
            // The same type number that SelectPureDyeApplication sets for the pure dye
            // application.
            m_bPureDye = m_nChosenType == 951;
        }
    }
    EndDialog(IDOK);
}

// Succeeds when the plug-ins offer at least one name without "Debug". That is a separate question
// from finding a "Pure Spectra" name, so the library can still be null after true.
bool CSHNewPlateAppDlg::SelectPureDyeApplication()
{
    const CString folder = GetApplicationPlugInFolder();
    if (folder.empty() || !IsDirectory(folder))
        return false;
    std::string chosen;
    int counted = 0;
    WalkApplications(folder, [&](const std::string& path, const TAGAPPINFO& info) {
        for (const std::string& name : DisplayNames(info)) {
            if (name.find("Pure Spectra") != std::string::npos) {
                chosen = path;
                m_strApplicationName = name;
                m_nChosenType = 951;
            }
            if (name.find("Debug") == std::string::npos)
                ++counted;
        }
    });
    if (counted == 0)
        return false;
    // Loaded only after the walk, since the walk frees every module it opens. Of several matches
    // the last one is used.
    if (!chosen.empty())
        m_hApplicationLibrary = HubLoadModule(chosen);
    return true;
}

// Returns false with the choice untouched when the user cancels or no application is found.
bool CSHNewPlateChooser::Choose(CSHDoc& document, NewDocumentChoice& choice)
{
    CSHNewPlateAppDlg dlg(&document, AfxGetMainWnd());
    // A document the Pure Spectra Calibration Manager makes takes the pure
    // dye application without asking.
    if (document.m_bPureDyeDocument ? !dlg.SelectPureDyeApplication() : dlg.DoModal() != IDOK)
        return false;
    choice.templatePath = dlg.GetTemplatePath();
    // The library must be taken while dlg still exists, as its destructor frees whatever is left
    // in it.
    choice.library = dlg.TakeApplicationLibrary();
    choice.type = dlg.m_nChosenType;
    choice.applicationName = dlg.m_strApplicationName;
    choice.containerCode = dlg.m_strContainerCode;
    return true;
}
