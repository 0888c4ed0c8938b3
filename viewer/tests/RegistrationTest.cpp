/*
 * Checks the control's registration and its calls by number. DllRegisterServer has to write the
 * class, interface and type library keys and also make the class known to the framework, so that a
 * dialog template can create the control; DllUnregisterServer has to undo both. Tests read the
 * classes root back through ClassesValue and KeyExists, or make it read-only to see which step
 * fails first. The last test needs no registration: it calls Invoke on a control directly, putting
 * and getting properties and running methods.
 */
#include "Tiffscope.h"
#include "ViewerSupport.h"

#include "Dialog.h"
#include "Registry.h"

#include <gtest/gtest.h>

using namespace viewertest;
using namespace orvex::viewer;
using orvex::fw::DispValue;

namespace {

// The default value (or a named one) of a classes-root key; "<none>" when
// the key or value is missing.
std::string ClassesValue(const std::string& key, const char* name = nullptr)
{
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), KEY_READ, &k) != ERROR_SUCCESS)
        return "<none>";
    char buf[512] = {};
    DWORD size = sizeof buf, type = 0;
    const LONG rc = RegQueryValueExA(k, name, &type, reinterpret_cast<BYTE*>(buf), &size);
    // Closed before the result is looked at, so the key is released when the query fails as well.
    RegCloseKey(k);
    return rc == ERROR_SUCCESS ? std::string(buf) : "<none>";
}

// A key counts as present if it can be opened for reading; any error, not just a missing key,
// gives false.
bool KeyExists(const std::string& key)
{
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

// The same id goes into the template and into GetDlgItem in the script, which is how the script
// finds the control.
constexpr int kHostId = 3039;

class RegistrationTest : public ViewerTest {
protected:
    // Neither setting belongs to the fixture, so both would outlive it. A test that stops early
    // could leave the hive read-only or the class registered, and the next one would start from
    // the wrong state.
    ~RegistrationTest() override
    {
        orvex::registry::SetHiveReadOnlyForTesting(HKEY_CLASSES_ROOT, false);
        orvex::fw::UnregisterControlClass(kControlClassId);
    }
    // A dialog that embeds the control by its class, as the camera's
    // service dialogs do.
    static intptr_t RunHost(orvex::fw::ScriptedModals& modals, bool expectRun)
    {
        DialogTemplate t;
        t.id = 9100;
        t.caption = "Host";
        t.size = CSize(200, 120);
        // An OleControl entry carries the class id where a button has its caption; that text
        // decides which control is made.
        t.controls = {{ControlKind::OleControl, kHostId, kControlClassId, CRect(7, 7, 190, 100), 0},
                      {ControlKind::Button, IDOK, "OK", CRect(140, 102, 190, 116), 0}};
        CDialog host;
        host.SetTemplate(t);
        // A dialog whose control cannot be made does not open, so no script is added for it and
        // DoModal is expected to give -1.
        if (expectRun)
            modals.Add(9100, [](CDialog& d) {
                CWnd* item = d.GetDlgItem(kHostId);
                ASSERT_NE(item, nullptr);
                auto* control = orvex::fw::DispatchOf(item->GetWidget());
                ASSERT_NE(control, nullptr);
                DispValue v;
                // Member 5 is MaxImageIntensity; reading its starting value, 4095, shows that the
                // item is a working control and not an empty placeholder.
                EXPECT_EQ(control->Invoke(5, orvex::fw::DISPATCH_PROPERTYGET, {}, &v), 0);
                EXPECT_EQ(v.number, 4095);
                d.EndDialog(IDOK);
            });
        return host.DoModal();
    }
};

// Goes through one table twice: after registering the values must match, and after unregistering
// the keys must be gone.
TEST_F(RegistrationTest, RegisteringWritesTheClassesAndUnregisteringTakesThemAway)
{
    ASSERT_EQ(DllRegisterServer(), 0);
    const std::string ctl = std::string("CLSID\\") + kControlClassId;
    const std::string page = std::string("CLSID\\") + kPropPageClassId;
    const std::string lib = std::string("TypeLib\\") + kTypeLibId;
    // A null name stands for the key's default value.
    struct Entry {
        std::string key;
        const char* name;
        std::string value;
    };
    const Entry entries[] = {
        {ctl, nullptr, "Tiffscope Control"},
        {ctl + "\\ProgID", nullptr, "Tiffscope.TiffscopeCtrl.1"},
        {ctl + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {ctl + "\\MiscStatus\\1", nullptr, "131473"},
        {ctl + "\\TypeLib", nullptr, kTypeLibId},
        {ctl + "\\Version", nullptr, "1.0"},
        {"Tiffscope.TiffscopeCtrl.1\\CLSID", nullptr, kControlClassId},
        {page, nullptr, "Tiffscope Property Page"},
        {"Tiffscope.TiffscopePropPage.1\\CLSID", nullptr, kPropPageClassId},
        {lib + "\\1.0", nullptr, "Tiffscope ActiveX Control module"},
        {std::string("Interface\\") + kDispatchId, nullptr, "_DTiffscope"},
        {std::string("Interface\\") + kEventsId, nullptr, "_DTiffscopeEvents"},
    };
    for (const Entry& e : entries)
        EXPECT_EQ(ClassesValue(e.key, e.name), e.value) << e.key;
    // The server's path depends on where the module lies, so only a part of it is checked.
    EXPECT_NE(ClassesValue(ctl + "\\InprocServer32").find("Tiffscope"), std::string::npos);
    EXPECT_TRUE(KeyExists(ctl + "\\Control"));
    EXPECT_TRUE(KeyExists(ctl + "\\Insertable"));
    EXPECT_TRUE(orvex::fw::IsControlClassRegistered(kControlClassId));
    // Twice is harmless.
    EXPECT_EQ(DllRegisterServer(), 0);

    ASSERT_EQ(DllUnregisterServer(), 0);
    for (const Entry& e : entries)
        EXPECT_FALSE(KeyExists(e.key)) << e.key;
    // A missing subkey does not prove that its parent went too, so the parents are checked by
    // themselves.
    EXPECT_FALSE(KeyExists(ctl));
    EXPECT_FALSE(KeyExists("Tiffscope.TiffscopeCtrl.1"));
    EXPECT_FALSE(KeyExists(lib));
    EXPECT_FALSE(orvex::fw::IsControlClassRegistered(kControlClassId));
    // Unregistering with nothing left to remove counts as success.
    EXPECT_EQ(DllUnregisterServer(), 0);
}

// The two codes tell which step failed: 0x80040200 the type library, 0x80040201 the classes. The
// type library comes first in both directions, so it is the one reported while both would fail.
TEST_F(RegistrationTest, AReadOnlyClassesRootGivesTheStepsCodes)
{
    orvex::registry::SetHiveReadOnlyForTesting(HKEY_CLASSES_ROOT, true);
    EXPECT_EQ(uint32_t(DllRegisterServer()), 0x80040200u);
    // Registering stops at the failed step and does not make the class known to the framework.
    EXPECT_FALSE(orvex::fw::IsControlClassRegistered(kControlClassId));

    // The hive has to be writable for a moment, so that there is something to unregister.
    orvex::registry::SetHiveReadOnlyForTesting(HKEY_CLASSES_ROOT, false);
    ASSERT_EQ(DllRegisterServer(), 0);
    orvex::registry::SetHiveReadOnlyForTesting(HKEY_CLASSES_ROOT, true);
    EXPECT_EQ(uint32_t(DllUnregisterServer()), 0x80040200u);
    // With the type library gone already, the classes are what fails.
    orvex::registry::SetHiveReadOnlyForTesting(HKEY_CLASSES_ROOT, false);
    // The interface keys are removed along with the TypeLib key, leaving the type library step
    // nothing to delete and so nothing to fail on.
    ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, (std::string("TypeLib\\") + kTypeLibId).c_str()), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, (std::string("Interface\\") + kDispatchId).c_str()), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, (std::string("Interface\\") + kEventsId).c_str()), ERROR_SUCCESS);
    orvex::registry::SetHiveReadOnlyForTesting(HKEY_CLASSES_ROOT, true);
    EXPECT_EQ(uint32_t(DllUnregisterServer()), 0x80040201u);
    // After the failed unregistering the framework still knows the class.
    EXPECT_TRUE(orvex::fw::IsControlClassRegistered(kControlClassId));
}

TEST_F(RegistrationTest, ATemplateMakesTheControlOnlyWhileItsClassIsRegistered)
{
    orvex::fw::ScriptedModals modals;
    EXPECT_EQ(RunHost(modals, false), -1);
    ASSERT_EQ(DllRegisterServer(), 0);
    EXPECT_EQ(RunHost(modals, true), IDOK);
    ASSERT_EQ(DllUnregisterServer(), 0);
    EXPECT_EQ(RunHost(modals, false), -1);
    // One entry only: the two attempts with the class unregistered did not get as far as an open
    // dialog.
    EXPECT_EQ(modals.Ran(), std::vector<int>{9100});
}

// Works on one control from start to end, so what the first table puts still holds in the later
// checks.
TEST_F(RegistrationTest, InvokeReachesEveryMemberByIdAndRefusesWrongCalls)
{
    using orvex::fw::DISPATCH_METHOD;
    using orvex::fw::DISPATCH_PROPERTYGET;
    using orvex::fw::DISPATCH_PROPERTYPUT;
    CTiffscopeCtrl control;
    struct Put {
        int32_t id;
        DispValue value;
        const char* property;
    };
    // -7 and 70000 show that the range ends take negative numbers and numbers past 16 bits. For
    // member 5 the value differs from the 4095 it starts with, so a put that did nothing would be
    // noticed.
    const Put puts[] = {
        {1, DispValue::Long(-7), "DisplayMin"},          {2, DispValue::Long(70000), "DisplayMax"},
        {3, DispValue::Bool(false), "AutoContrast"},     {4, DispValue::Bool(false), "Zoom"},
        {5, DispValue::Long(2047), "MaxImageIntensity"}, {6, DispValue::Bool(true), "LockRange"},
        {7, DispValue::Bool(false), "ShowSaturation"},   {8, DispValue::Long(123), "SaturationThreshold"},
        {9, DispValue::Bool(true), "Colorize"},
    };
    for (const Put& p : puts) {
        SCOPED_TRACE(p.property);
        ASSERT_EQ(control.Invoke(p.id, DISPATCH_PROPERTYPUT, {p.value}, nullptr), 0);
        DispValue got;
        ASSERT_EQ(control.Invoke(p.id, DISPATCH_PROPERTYGET, {}, &got), 0);
        // A Bool must come back as a Bool and not as a Long of the same number.
        EXPECT_EQ(got.kind, p.value.kind);
        // The Qt property of the same name has to show the value put through Invoke; a Bool
        // compares as 0 or 1.
        EXPECT_EQ(control.property(p.property).toLongLong(), p.value.number);
        int32_t id = 0;
        EXPECT_EQ(control.GetIDOfName(p.property, id), 0);
        EXPECT_EQ(id, p.id);
    }
    int32_t id = 0;
    // A second name for member 7, next to ShowSaturation.
    EXPECT_EQ(control.GetIDOfName("SaturationEffect", id), 0);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(control.GetIDOfName("ImageLoaded", id), orvex::fw::DISP_E_UNKNOWNNAME);

    struct Bad {
        int32_t id;
        uint16_t flags;
        std::vector<DispValue> args;
        int32_t rc;
    };
    // Text is not turned into a number, so "4095" for member 5 is a type mismatch. A Long is no
    // file name for member 10 and no Address for member 11. The last two use the wrong flag: a
    // method read as a property, and a property called as a method.
    const Bad bad[] = {
        {99, DISPATCH_METHOD, {}, orvex::fw::DISP_E_MEMBERNOTFOUND},
        {0, DISPATCH_PROPERTYGET, {}, orvex::fw::DISP_E_MEMBERNOTFOUND},
        {5, DISPATCH_PROPERTYPUT, {DispValue::String("4095")}, orvex::fw::DISP_E_TYPEMISMATCH},
        {5, DISPATCH_PROPERTYPUT, {}, orvex::fw::DISP_E_BADPARAMCOUNT},
        {10, DISPATCH_METHOD, {DispValue::Long(3)}, orvex::fw::DISP_E_TYPEMISMATCH},
        {11, DISPATCH_METHOD, {DispValue::Long(3)}, orvex::fw::DISP_E_TYPEMISMATCH},
        {14, DISPATCH_METHOD, {DispValue::Long(1)}, orvex::fw::DISP_E_BADPARAMCOUNT},
        {13, DISPATCH_PROPERTYGET, {}, orvex::fw::DISP_E_MEMBERNOTFOUND},
        {1, DISPATCH_METHOD, {}, orvex::fw::DISP_E_MEMBERNOTFOUND},
    };
    for (const Bad& b : bad)
        EXPECT_EQ(control.Invoke(b.id, b.flags, b.args, nullptr), b.rc) << b.id;
    // Still the value from the table of puts: the refused puts changed nothing.
    EXPECT_EQ(control.GetMaxImageIntensity(), 2047);

    // The methods by id.
    auto frame = MakeFrame(64, 24, [](int r, int) { return uint16_t(r); });
    const std::string path = (Base() / "m.tif").string();
    const std::string maskPath = (Base() / "m.aoi").string();
    ASSERT_TRUE(WriteMaskFile(maskPath, *NinetySixWellMask()));
    DispValue r;
    // The order matters from here on: 11 brings in the frame, 12 writes it to path, and only then
    // can 10 read that file.
    ASSERT_EQ(control.Invoke(11, DISPATCH_METHOD, {DispValue::Address(reinterpret_cast<intptr_t>(frame.get()))}, &r), 0);
    EXPECT_EQ(r.number, 1);
    ASSERT_EQ(control.Invoke(12, DISPATCH_METHOD, {DispValue::String(path)}, &r), 0);
    EXPECT_EQ(r.number, 1);
    ASSERT_EQ(control.Invoke(10, DISPATCH_METHOD, {DispValue::String(path)}, &r), 0);
    EXPECT_EQ(r.number, 1);
    EXPECT_EQ(control.FileName(), path);
    ASSERT_EQ(control.Invoke(13, DISPATCH_METHOD, {}, &r), 0);
    EXPECT_EQ(r.number, 1);
    ASSERT_EQ(control.Invoke(15, DISPATCH_METHOD, {DispValue::String(maskPath)}, &r), 0);
    EXPECT_EQ(r.number, 1);
    EXPECT_TRUE(control.MasksShown());
    // Here the expected result is a Long of 0, while the calls before gave 1; that the masks are
    // gone is checked through MasksShown.
    ASSERT_EQ(control.Invoke(17, DISPATCH_METHOD, {}, &r), 0);
    EXPECT_EQ(r.kind, DispValue::Kind::Long);
    EXPECT_EQ(r.number, 0);
    EXPECT_FALSE(control.MasksShown());
    // Five arguments are the right number for member 14, which refused a single one above.
    EXPECT_EQ(control.Invoke(14, DISPATCH_METHOD,
                             {DispValue::Long(1), DispValue::Long(2), DispValue::Long(3), DispValue::Long(4),
                              DispValue::Long(0xFF)},
                             nullptr),
              0);
    EXPECT_EQ(control.Invoke(16, DISPATCH_METHOD, {DispValue::Bool(true)}, nullptr), 0);
}

} // namespace
