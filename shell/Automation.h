// The document's automation interface on the session bus: service and
// interface "OrvexK4Q.Document", object "/OrvexK4Q/Document". Each method
// answers a 32-bit 0 and does nothing; a call with the wrong arguments gets
// the bus's error reply.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace orvex::shell {

inline constexpr const char* kAutomationService = "OrvexK4Q.Document";
inline constexpr const char* kAutomationPath = "/OrvexK4Q/Document";

class DocumentAutomation : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "OrvexK4Q.Document")

public:
    using QObject::QObject;

public slots:
    int Init();
    int NewDocument();
    int SaveAs(const QString& path);
    int NewFromTemplate(const QString& path);
    int Start();
    int IsConnected();
    int IsRunning();
    int Stop();
    int ExitApp();
    int GetTimeRemaining();
    int Disconnect();
};

// Registers the object (and, when asked, the service name) on a bus;
// false when the bus is not there or refused.
bool RegisterAutomation(DocumentAutomation& object, QDBusConnection bus, bool claimName = true);

} // namespace orvex::shell
