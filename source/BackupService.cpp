/*
 * Exposes the backup tool's two calls on the session bus. The constructor claims the service name
 * and exports the parent object under objectPath(serviceName). Either incoming call asks the main
 * window, if there is one, to run its backup handler, and replies with a zero byte.
 */
#include "BackupService.h"
#include "MainWindow.h"
#include <QDBusConnection>

BackupService::BackupService(QObject* parent, const lang::String& serviceName)
    : QDBusAbstractAdaptor(parent), m_registered(false)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The result of claiming the name is not kept; isRegistered reports only whether the object
    // was exported.
    bus.registerService(QString::fromLatin1(serviceName.c_str(), serviceName.length()));
    m_registered = bus.registerObject(objectPath(serviceName), parent, QDBusConnection::ExportAdaptors);
}

BackupService::~BackupService()
{
}

QString BackupService::objectPath(const lang::String& serviceName)
{
    // For example, "com.velmora.skyfowl" becomes "/com/velmora/skyfowl/backup".
    return QLatin1String("/") + QString::fromLatin1(serviceName.replace('.', '/').c_str()) +
           QLatin1String("/backup");
}

// Backup and restore take the same path through backUpHandler; the returned 0 is the reply byte.
uchar BackupService::backupStarts()
{
    if (MainWindow* window = MainWindow::mainWindow())
        window->backUpHandler();
    return 0;
}

uchar BackupService::restoreStarts()
{
    if (MainWindow* window = MainWindow::mainWindow())
        window->backUpHandler();
    return 0;
}
