#ifndef BACKUPSERVICE_H
#define BACKUPSERVICE_H

#include <QDBusAbstractAdaptor>
#include <lang/String>

/**
 * Lets the desktop's backup tool tell the running game that a backup or a restore of its data
 * is starting: the game then shuts down normally (saving its state) before the files are
 * touched. Exported on the session bus at objectPath(service name), for example
 * /com/velmora/skyfowl/backup:
 *
 *   gdbus call --session --dest com.velmora.skyfowl --object-path /com/velmora/skyfowl/backup \
 *         --method com.velmora.backup.Client.backupStarts          # replies (byte 0x00,)
 */
class BackupService : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.velmora.backup.Client")

public:
    /** Registers the service name and the parent object (owned by parent). A failed
        registration leaves the game without backup notifications. */
    BackupService(QObject* parent, const lang::String& serviceName);
    ~BackupService() override;

    /** "/" + the service name with every "." replaced by "/" + "/backup". */
    static QString objectPath(const lang::String& serviceName);

    bool isRegistered() const { return m_registered; }

public Q_SLOTS:
    uchar backupStarts();
    uchar restoreStarts();

private:
    bool m_registered;
};

#endif
