/*
 * Puts the application on the session bus: registerService() claims the service name and exports
 * launch() at OBJECT_PATH, and launch() raises the active window.
 */
#include "MApplicationService.h"
#include <QApplication>
#include <QDBusConnection>
#include <QWidget>

const char* const MApplicationService::OBJECT_PATH = "/com/velmora/application";

MApplicationService::MApplicationService(const QString& serviceName, QObject* parent)
    : QObject(parent), m_serviceName(serviceName)
{
}

MApplicationService::~MApplicationService()
{
}

bool MApplicationService::registerService()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Both steps run even when the name is already taken, so the object is still exported; true
    // only when both worked.
    const bool named = bus.registerService(m_serviceName);
    const bool exported = bus.registerObject(QLatin1String(OBJECT_PATH), this, QDBusConnection::ExportAllSlots);
    return named && exported;
}

void MApplicationService::launch()
{
    // Without an active window, nothing is raised.
    if (QWidget* window = QApplication::activeWindow())
        window->raise();
}
