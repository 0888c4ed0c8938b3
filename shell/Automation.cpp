/*
 * Puts an automation object on a D-Bus connection, where other programs can call its slots, and
 * claims the service name when asked.
 */
#include "Automation.h"

namespace orvex::shell {

// The methods answer 0 and do nothing: the interface is kept for the
// programs that drive the instrument software through it.
int DocumentAutomation::Init() { return 0; }
int DocumentAutomation::NewDocument() { return 0; }
int DocumentAutomation::SaveAs(const QString&) { return 0; }
int DocumentAutomation::NewFromTemplate(const QString&) { return 0; }
int DocumentAutomation::Start() { return 0; }
int DocumentAutomation::IsConnected() { return 0; }
int DocumentAutomation::IsRunning() { return 0; }
int DocumentAutomation::Stop() { return 0; }
int DocumentAutomation::ExitApp() { return 0; }
int DocumentAutomation::GetTimeRemaining() { return 0; }
int DocumentAutomation::Disconnect() { return 0; }

bool RegisterAutomation(DocumentAutomation& object, QDBusConnection bus, bool claimName)
{
    if (!bus.isConnected())
        return false;
    if (!bus.registerObject(QString::fromLatin1(kAutomationPath), &object, QDBusConnection::ExportAllSlots))
        return false;
    // Without claimName the name is left alone and the answer is still true. When the claim fails,
    // the object registered above is taken off again, so a false answer leaves nothing behind on
    // the bus.
    if (claimName && !bus.registerService(QString::fromLatin1(kAutomationService))) {
        bus.unregisterObject(QString::fromLatin1(kAutomationPath));
        return false;
    }
    return true;
}

} // namespace orvex::shell
