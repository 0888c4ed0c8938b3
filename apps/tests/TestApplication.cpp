// A stand-in assay application on the framework, built twice under two
// names (variant A and B) so that tests can load two libraries at once.
// Its hooks report to the host with requests of their own (9000 and up),
// so a recording host sees what the framework called.
#include "APFramework.h"
#include "MenuResources.h"
#include "RptSettings.h"
#include "TestApplicationIds.h"

#include <string>

#ifndef TEST_APP_VARIANT
#error "TEST_APP_VARIANT must name the build"
#endif

namespace {

// Builds a plug-in library whose two exported functions describe it to a host and create its
// application object. Both draw on one description record, which also carries the callback that
// registers the menus and the report template under the module's name. The created object answers
// most of its hooks by sending a numbered request back through the shell it was constructed with.
// The variant text goes into the description, a menu entry and the template name, which keeps two
// loaded builds apart.
constexpr const char kVariant[] = TEST_APP_VARIANT;

void RegisterResources(const std::string& module)
{
    const std::string variant = kVariant;
    // Ids 4007 to 4009 must stay consecutive and in this order, since OnApplicationCommand turns
    // them into display modes by subtraction.
    orvex::fw::RegisterMenuResource(
        module, 131,
        {{MF_STRING, 5900, "&Analyze", {}},
         {MF_STRING, 5903, "A&nalysis Settings...", {}},
         {MF_SEPARATOR, 0, "", {}},
         {MF_POPUP, 0, "&Display", {{MF_STRING, 4007, "&Quantity", {}}, {MF_STRING, 4008, "Delta &Rn", {}}, {MF_STRING, 4009, "&Ct", {}}}},
         {MF_SEPARATOR, 0, "", {}},
         {MF_STRING, 4010, "&Omit Well", {}}});
    orvex::fw::RegisterMenuResource(module, 133,
                                    {{MF_STRING, 4001, "Sample Setup...", {}},
                                     {MF_STRING, 4002, "Results " + variant + "...", {}}});
    orvex::ap::RegisterReportSettingsTemplate(module, "Report Settings " + variant);
}

// The name is joined by literal concatenation, so TEST_APP_VARIANT has to be a quoted string.
const orvex::ap::ApplicationDescription kDescription{kAppTypeAbsoluteQuant, kAppStampAnalysis,
                                                     "Debug Test Application " TEST_APP_VARIANT, &RegisterResources};

class CTestApplication : public CAPInternal {
public:
    using CAPInternal::CAPInternal;

protected:
    std::vector<std::string> GetTaskNames() const override { return {"Unknown", "Standard", "NTC"}; }
    // The answer depends on the build: true when the variant text starts with B, so one source
    // yields both behaviours.
    bool ShowsCommandNotHandled() const override { return kVariant[0] == 'B'; }

    void OnInitialUpdate(CWnd* window) override { Report(kTestHookInitialUpdate, reinterpret_cast<intptr_t>(window)); }
    void OnDrawWell(intptr_t cell) override { Report(kTestHookDrawWell, cell); }
    void OnSelectionChanged(const ONSELECTWELL& selection) override
    {
        // Just the first element of the bits travels to the host; a change confined to later
        // elements looks the same there.
        Report(kTestHookSelection, static_cast<intptr_t>(selection.bits[0]));
    }
    void OnAnalyze() override { Report(kTestHookAnalyze, 0); }
    void RefreshDataFlag() override { Report(kTestHookDataFlag, 0); }
    void OnReportSettings() override
    {
        RptSettings dialog;
        dialog.SetupUIColumns(TRUE, 4, 4, "Well", "Sample Name", "Detector", nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
        dialog.SetupUIGraphs("Standard Curve", nullptr, nullptr, nullptr);
        dialog.SetupUIAdditional("Comments", nullptr, nullptr, nullptr);
        // DoModal runs before Report, so the host hears of this hook once the dialog has closed,
        // with the dialog's result as data.
        Report(kTestHookReportSettings, dialog.DoModal());
    }
    bool OnApplicationCommand(UINT id, intptr_t data) override
    {
        (void)data;
        if (id >= 4007 && id <= 4009) {
            // For example, 4008 gives mode 1.
            SetDisplayMode(static_cast<int>(id) - 4007);
            return true;
        }
        return false;
    }

private:
    void Report(int32_t hook, intptr_t data) { SendToShell(hook, 0, data); }
};

CAPInternal* Make(CXDispatch* shell, CPresentationGraphics* graphics) { return new CTestApplication(shell, graphics); }

} // namespace

AP_EXPORT int GetApplicationInfo(TAGAPPINFO* info) { return orvex::ap::FillApplicationInfo(info, kDescription); }

AP_EXPORT IAP* CreateApplication(CXDispatch* shell)
{
    return orvex::ap::CreateApplicationObject(shell, kDescription, &Make);
}
