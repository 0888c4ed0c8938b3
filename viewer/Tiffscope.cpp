/*
 * Gives an image control its outward face: the table of members callable by number, the dialog and
 * menu resources, the modal property page and the registry entries that let hosts find it. The
 * page copies the control's settings when built and writes them back on OK, so edits stay in the
 * page until then. Registration runs from DllRegisterServer: resources first, then type library
 * keys, then class keys, and last the factory that creates the control. The registry helpers
 * report success as a bool, and the two exported functions turn a failure into an error code
 * naming the stage that failed.
 */
#include "Tiffscope.h"

#include "Dialog.h"
#include "MenuResources.h"
#include "ModuleScope.h"
#include "Registry.h"
#include "TiffscopeCtrl.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

using orvex::fw::DispValue;
using K = DispValue::Kind;

namespace orvex::viewer {

// Numbers are unique neither across kinds nor within them: 1 is both the DisplayMin property and
// the AutoContrast event, and 7 carries two property names, ShowSaturation and SaturationEffect.
// Code that looks up by number must therefore consider the kind and the order of the rows. The
// table is built on the first call and lives until the program ends, so pointers into it stay
// valid.
const std::vector<DispatchMember>& DispatchTable()
{
    static const std::vector<DispatchMember> table = {
        {1, "DisplayMin", MemberKind::Property, K::Long, {}},
        {2, "DisplayMax", MemberKind::Property, K::Long, {}},
        {3, "AutoContrast", MemberKind::Property, K::Bool, {}},
        {4, "Zoom", MemberKind::Property, K::Bool, {}},
        {5, "MaxImageIntensity", MemberKind::Property, K::Long, {}},
        {6, "LockRange", MemberKind::Property, K::Bool, {}},
        {7, "ShowSaturation", MemberKind::Property, K::Bool, {}},
        {7, "SaturationEffect", MemberKind::Property, K::Bool, {}},
        {8, "SaturationThreshold", MemberKind::Property, K::Long, {}},
        {9, "Colorize", MemberKind::Property, K::Bool, {}},
        {10, "LoadImage", MemberKind::Method, K::Bool, {K::String}},
        {11, "CopyImage", MemberKind::Method, K::Bool, {K::Address}},
        {12, "SaveAs", MemberKind::Method, K::Bool, {K::String}},
        {13, "Contrast", MemberKind::Method, K::Bool, {}},
        {14, "SetHighlightRect", MemberKind::Method, K::Empty, {K::Long, K::Long, K::Long, K::Long, K::Long}},
        {15, "AddMaskFromFile", MemberKind::Method, K::Bool, {K::String}},
        {16, "ColorizeImage", MemberKind::Method, K::Empty, {K::Bool}},
        {17, "HideMask", MemberKind::Method, K::Long, {}},
        {-552, "AboutBox", MemberKind::Method, K::Empty, {}},
        {1, "AutoContrast", MemberKind::Event, K::Empty, {}},
        {2, "ImageLoaded", MemberKind::Event, K::Empty, {}},
        {3, "Zoom", MemberKind::Event, K::Empty, {}},
        {4, "NewPixelIntensity", MemberKind::Event, K::Empty, {K::Long}},
        {5, "NewPixelIntensityAt", MemberKind::Event, K::Empty, {K::Long, K::Long, K::Long}},
    };
    return table;
}

// Events are skipped because their numbers overlap those of properties: 3 gives the AutoContrast
// property, not the Zoom event. The first match wins, so 7 gives ShowSaturation, the row listed
// before its second name. An unknown number gives null, which callers must check.
const DispatchMember* FindMember(int32_t id)
{
    for (const DispatchMember& m : DispatchTable())
        if (m.id == id && m.kind != MemberKind::Event)
            return &m;
    return nullptr;
}

// An id outside the three listed gives an empty string, not an error.
std::string LoadModuleString(int id)
{
    switch (id) {
    case IDS_TIFFSCOPE: return "Tiffscope Control";
    case IDS_TIFFSCOPE_PPG: return "Tiffscope Property Page";
    case IDS_TIFFSCOPE_PPG_CAPTION: return "General";
    default: return {};
    }
}

void RegisterResources()
{
    static std::once_flag once;
    // Repeated registration calls come through here, so the once flag keeps the templates and the
    // menu from being registered a second time. It is also thread-safe: a concurrent caller waits
    // until the first has finished.
    std::call_once(once, [] {
        DialogTemplate about;
        about.id = IDD_ABOUTBOX_TIFFSCOPE;
        about.caption = "About Tiffscope Control";
        about.size = CSize(234, 52);
        about.controls = {
            {ControlKind::Static, -1, "Tiffscope Control, Version 1.0", CRect(40, 10, 170, 18), 0},
            {ControlKind::Static, -1, "Copyright (C) Tarvell", CRect(40, 25, 170, 33), 0},
            {ControlKind::Button, IDOK, "OK", CRect(177, 7, 227, 21), ctl::DEFAULT},
        };
        orvex::fw::RegisterDialogTemplate(kModule, about);

        DialogTemplate page;
        page.id = IDD_PROPPAGE_TIFFSCOPE;
        page.caption = LoadModuleString(IDS_TIFFSCOPE_PPG_CAPTION);
        page.size = CSize(250, 120);
        // Rows follow a fixed pitch: edit fields start at 7, 25 and 43, 18 apart, with their
        // labels 2 lower, and the check boxes at 7, 21, 35, 49 and 63, 14 apart. Labels no code
        // addresses have id -1; the threshold label has its own id because OnInitDialog blanks it
        // on shallow screens.
        page.controls = {
            {ControlKind::Static, -1, "Min Display Intensity", CRect(7, 9, 87, 17), 0},
            {ControlKind::Edit, IDC_MIN_DISPLAY, "", CRect(90, 7, 140, 19), 0},
            {ControlKind::Static, -1, "Max Display Intensity", CRect(7, 27, 87, 35), 0},
            {ControlKind::Edit, IDC_MAX_DISPLAY, "", CRect(90, 25, 140, 37), 0},
            {ControlKind::CheckBox, IDC_AUTO_CONTRAST, "Auto Contrast", CRect(150, 7, 243, 17), 0},
            {ControlKind::CheckBox, IDC_ZOOM, "Zoom", CRect(150, 21, 243, 31), 0},
            {ControlKind::CheckBox, IDC_LOCK_RANGE, "Lock Range", CRect(150, 35, 243, 45), 0},
            {ControlKind::CheckBox, IDC_SHOW_SATURATION, "Show Saturation", CRect(150, 49, 243, 59), 0},
            {ControlKind::Static, IDC_SAT_LABEL, "Sat. Threshold", CRect(7, 45, 87, 53), 0},
            {ControlKind::Edit, IDC_SAT_THRESHOLD, "", CRect(90, 43, 140, 55), 0},
            {ControlKind::CheckBox, IDC_COLORIZE, "Colorize", CRect(150, 63, 243, 73), 0},
            {ControlKind::Button, IDOK, "OK", CRect(136, 99, 186, 113), ctl::DEFAULT},
            {ControlKind::Button, IDCANCEL, "Cancel", CRect(193, 99, 243, 113), 0},
        };
        orvex::fw::RegisterDialogTemplate(kModule, page);

        orvex::fw::RegisterMenuResource(kModule, IDR_TIFFSCOPE_MENU,
                                        {{MF_POPUP,
                                          0,
                                          "Tiffscope",
                                          {
                                              {MF_STRING, ID_LOAD, "Load...", {}},
                                              {MF_STRING, ID_SAVE_AS, "Save As...", {}},
                                              {MF_STRING, ID_DISPLAY_PROPERTIES, "Display Properties...", {}},
                                              {MF_SEPARATOR, 0, "", {}},
                                              {MF_STRING, ID_SHOW_MASK, "Show Mask...", {}},
                                          }}});
    });
}

// ---- the property page ------------------------------------------------------------

namespace {

// Holds a working copy of the control's settings. DoDataExchange moves that copy to and from the
// dialog's fields, and the three rule methods grey out fields that the current check boxes make
// pointless. Cancelling leaves the control as it was, since OnOK holds the only calls that change
// it.
class CTiffscopePropPage : public CDialog {
public:
    explicit CTiffscopePropPage(CTiffscopeCtrl& control) : CDialog(IDD_PROPPAGE_TIFFSCOPE), m_control(control)
    {
        m_min = control.GetDisplayMin();
        m_max = control.GetDisplayMax();
        m_auto = control.GetAutoContrast();
        m_zoom = control.GetZoom();
        m_lock = control.GetLockRange();
        m_saturation = control.GetShowSaturation();
        m_threshold = control.GetSaturationThreshold();
        m_colorize = control.GetColorize();
        // Each rule reads the check boxes, not the members, because the members keep their old
        // values until OnOK calls UpdateData.
        MapNotify(BN_CLICKED, IDC_AUTO_CONTRAST, [this] { RangeRule(); });
        MapNotify(BN_CLICKED, IDC_LOCK_RANGE, [this] { LockRule(); });
        MapNotify(BN_CLICKED, IDC_SHOW_SATURATION, [this] { SaturationRule(); });
    }

    BOOL OnInitDialog() override
    {
        // Must come first: the base class fills the fields from the members through
        // DoDataExchange, and the rules below read those check boxes.
        CDialog::OnInitDialog();
        // With 8 bits per pixel or fewer the saturation and colour fields are hidden. They still
        // take part in the data exchange, so OK hands their loaded values back to the control.
        if (ScreenDepth() <= 8) {
            SetDlgItemText(IDC_SAT_LABEL, "");
            for (int id : {IDC_SAT_THRESHOLD, IDC_COLORIZE, IDC_SHOW_SATURATION})
                if (CWnd* w = GetDlgItem(id))
                    w->ShowWindow(SW_HIDE);
        }
        // Sets the starting enabled states, which otherwise change only on a click. RangeRule
        // calls LockRule itself where that applies.
        RangeRule();
        SaturationRule();
        return TRUE;
    }

    // One routine serves both directions: dx decides whether members go to the fields or fields to
    // the members. The check box members are int because DDX_Check works on int, hence the
    // comparisons with 0 in OnOK.
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, IDC_MIN_DISPLAY, m_min);
        DDX_Text(dx, IDC_MAX_DISPLAY, m_max);
        DDX_Check(dx, IDC_AUTO_CONTRAST, m_auto);
        DDX_Check(dx, IDC_ZOOM, m_zoom);
        DDX_Check(dx, IDC_LOCK_RANGE, m_lock);
        DDX_Check(dx, IDC_SHOW_SATURATION, m_saturation);
        DDX_Text(dx, IDC_SAT_THRESHOLD, m_threshold);
        DDX_Check(dx, IDC_COLORIZE, m_colorize);
    }

    void OnOK() override
    {
        // Fails when a number field holds text that cannot be converted. The page then stays open
        // and the control has received none of the values.
        if (!UpdateData(TRUE))
            return;
        m_control.SetDisplayMin(m_min);
        m_control.SetDisplayMax(m_max);
        m_control.SetAutoContrast(m_auto != 0);
        m_control.SetZoom(m_zoom != 0);
        m_control.SetLockRange(m_lock != 0);
        m_control.SetShowSaturation(m_saturation != 0);
        m_control.SetSaturationThreshold(m_threshold);
        m_control.SetColorize(m_colorize != 0);
        EndDialog(IDOK);
    }

private:
    void Enable(int id, bool on)
    {
        if (CWnd* w = GetDlgItem(id))
            w->EnableWindow(on);
    }
    // Auto contrast outranks the range lock. With it ticked, both limits and the lock box are
    // disabled; with it cleared, the lock box comes back and LockRule decides about the limits.
    void RangeRule()
    {
        if (IsDlgButtonChecked(IDC_AUTO_CONTRAST)) {
            for (int id : {IDC_MAX_DISPLAY, IDC_MIN_DISPLAY, IDC_LOCK_RANGE})
                Enable(id, false);
            // Going on to LockRule here would enable the two limits again whenever the lock box is
            // unticked.
            return;
        }
        Enable(IDC_LOCK_RANGE, true);
        LockRule();
    }
    void LockRule()
    {
        const bool free = !IsDlgButtonChecked(IDC_LOCK_RANGE);
        Enable(IDC_MIN_DISPLAY, free);
        Enable(IDC_MAX_DISPLAY, free);
    }
    void SaturationRule() { Enable(IDC_SAT_THRESHOLD, IsDlgButtonChecked(IDC_SHOW_SATURATION) != 0); }

    CTiffscopeCtrl& m_control;
    int m_min, m_max, m_auto, m_zoom, m_lock, m_saturation, m_threshold, m_colorize;
};

} // namespace

intptr_t RunPropertyPage(CTiffscopeCtrl& control)
{
    // Declared before the page so that it is in force while the page is built and run, and is
    // released after the page is destroyed.
    orvex::fw::ResourceModuleScope scope(kModule);
    CTiffscopePropPage page(control);
    // The control takes no input while its page runs.
    control.setEnabled(false);
    // Blocks until the page closes; OK yields IDOK through EndDialog.
    const intptr_t result = page.DoModal();
    control.setEnabled(true);
    return result;
}

// ---- registration ------------------------------------------------------------------

namespace {

// The high bit makes these negative as int32_t (0x80040200 becomes -2147220992), which marks
// failure in the HRESULT convention, where 0 is success.
constexpr int32_t SELFREG_E_TYPELIB = int32_t(0x80040200u);
constexpr int32_t SELFREG_E_CLASS = int32_t(0x80040201u);

std::string ModulePath()
{
    // Asks the dynamic loader which file contains DllRegisterServer, so the registry gets the path
    // this module was loaded from. If the loader cannot tell, the bare library name is used.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) && info.dli_fname)
        return info.dli_fname;
    return "libTiffscope.so";
}

// The values of one key: name (empty: the default value) and text or number.
struct KeyValue {
    const char* name;
    std::string text;
    bool dword = false;
    DWORD number = 0;
};

// Creates or opens the key, then sets its values; an empty list just leaves the key existing,
// which is enough for markers such as Control and Insertable. A failed value makes the result
// false, but the remaining values are still tried and the key is closed.
bool WriteKey(const std::string& path, const std::vector<KeyValue>& values)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (const KeyValue& v : values) {
        // The text length includes the terminating null, as REG_SZ requires: "1.0" is stored as 4
        // bytes. A null name addresses the key's default value.
        const LONG rc = v.dword ? RegSetValueExA(key, v.name, REG_DWORD, reinterpret_cast<const BYTE*>(&v.number), 4)
                                : RegSetValueExA(key, v.name, REG_SZ, reinterpret_cast<const BYTE*>(v.text.c_str()),
                                                 DWORD(v.text.size() + 1));
        ok = ok && rc == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return ok;
}

// Gone already counts as removed, so that unregistering twice is harmless.
bool DeleteKey(const std::string& path)
{
    // Removes the subkeys too, so callers name just the top key of each branch.
    const LONG rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, path.c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

std::string Clsid(const char* id) { return std::string("CLSID\\") + id; }

bool RegisterTypeLib()
{
    const std::string lib = std::string("TypeLib\\") + kTypeLibId + "\\1.0";
    // The && chain stops at the first failed write and leaves the earlier keys in place. Below the
    // version, 0 is the language-neutral locale and linux the platform whose entry holds the
    // module path.
    bool ok = WriteKey(lib, {{nullptr, "Tiffscope ActiveX Control module"}}) &&
              WriteKey(lib + "\\0\\linux", {{nullptr, ModulePath()}}) && WriteKey(lib + "\\FLAGS", {{nullptr, "0"}});
    for (auto [id, name] : {std::pair{kDispatchId, "_DTiffscope"}, std::pair{kEventsId, "_DTiffscopeEvents"}})
        ok = ok && WriteKey(std::string("Interface\\") + id, {{nullptr, name}}) &&
             WriteKey(std::string("Interface\\") + id + "\\TypeLib", {{nullptr, kTypeLibId}, {"Version", "1.0"}});
    return ok;
}

bool UnregisterTypeLib()
{
    // The path stops above the version number, so the library's whole branch goes, not just 1.0.
    return DeleteKey(std::string("TypeLib\\") + kTypeLibId) && DeleteKey(std::string("Interface\\") + kDispatchId) &&
           DeleteKey(std::string("Interface\\") + kEventsId);
}

// Links each class both ways: the class id key names its ProgID, and the ProgID key points back
// through its CLSID subkey. Both directions must use the same constants, or lookup by name and by
// id would disagree.
bool RegisterClasses()
{
    const std::string ctl = Clsid(kControlClassId), page = Clsid(kPropPageClassId);
    const bool ok =
        WriteKey(ctl, {{nullptr, LoadModuleString(IDS_TIFFSCOPE)}}) &&
        WriteKey(ctl + "\\ProgID", {{nullptr, kControlProgId}}) &&
        WriteKey(ctl + "\\InprocServer32", {{nullptr, ModulePath()}, {"ThreadingModel", "Apartment"}}) &&
        WriteKey(ctl + "\\Control", {}) && WriteKey(ctl + "\\Insertable", {}) &&
        WriteKey(ctl + "\\MiscStatus", {{nullptr, "0"}}) &&
        WriteKey(ctl + "\\MiscStatus\\1", {{nullptr, std::to_string(kMiscStatus)}}) &&
        WriteKey(ctl + "\\TypeLib", {{nullptr, kTypeLibId}}) && WriteKey(ctl + "\\Version", {{nullptr, "1.0"}}) &&
        WriteKey(kControlProgId, {{nullptr, LoadModuleString(IDS_TIFFSCOPE)}}) &&
        WriteKey(std::string(kControlProgId) + "\\CLSID", {{nullptr, kControlClassId}}) &&
        WriteKey(std::string(kControlProgId) + "\\Insertable", {}) &&
        WriteKey(page, {{nullptr, LoadModuleString(IDS_TIFFSCOPE_PPG)}}) &&
        WriteKey(page + "\\ProgID", {{nullptr, kPropPageProgId}}) &&
        WriteKey(page + "\\InprocServer32", {{nullptr, ModulePath()}, {"ThreadingModel", "Apartment"}}) &&
        WriteKey(kPropPageProgId, {{nullptr, LoadModuleString(IDS_TIFFSCOPE_PPG)}}) &&
        WriteKey(std::string(kPropPageProgId) + "\\CLSID", {{nullptr, kPropPageClassId}});
    // The factory is registered only after all keys are written, so a failed registration adds
    // none.
    if (ok)
        orvex::fw::RegisterControlClass(kControlClassId,
                                        [](QWidget* parent) -> QWidget* { return new CTiffscopeCtrl(parent); });
    return ok;
}

bool UnregisterClasses()
{
    const bool ok = DeleteKey(Clsid(kControlClassId)) && DeleteKey(kControlProgId) &&
                    DeleteKey(Clsid(kPropPageClassId)) && DeleteKey(kPropPageProgId);
    // If any key could not be deleted, the factory stays registered.
    if (ok)
        orvex::fw::UnregisterControlClass(kControlClassId);
    return ok;
}

} // namespace

} // namespace orvex::viewer

// Returns 0 or the code of the stage that failed; a type library failure means the classes are not
// attempted. The resources are registered before either stage, so they remain available even when
// the registry cannot be written.
extern "C" int32_t DllRegisterServer()
{
    using namespace orvex::viewer;
    RegisterResources();
    if (!RegisterTypeLib())
        return SELFREG_E_TYPELIB;
    if (!RegisterClasses())
        return SELFREG_E_CLASS;
    return 0;
}

// Can follow a partial registration, because DeleteKey accepts missing keys. The dialogs and the
// menu stay registered, which suits the once flag in RegisterResources: a later registration would
// not add them again.
extern "C" int32_t DllUnregisterServer()
{
    using namespace orvex::viewer;
    if (!UnregisterTypeLib())
        return SELFREG_E_TYPELIB;
    if (!UnregisterClasses())
        return SELFREG_E_CLASS;
    return 0;
}
