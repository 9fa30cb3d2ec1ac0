#ifndef MAPPLICATIONSERVICE_H
#define MAPPLICATIONSERVICE_H

#include <QObject>
#include <QString>

/**
 * The application's launch service on the session bus: owns the service name and exports
 * launch(), which a second start of the application calls to bring the running one forward.
 * (The small part of the phone's touch application framework this program relies on.)
 */
class MApplicationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.velmora.ApplicationService")

public:
    /** Object path of the exported launch() method. */
    static const char* const OBJECT_PATH;

    explicit MApplicationService(const QString& serviceName, QObject* parent = nullptr);
    ~MApplicationService() override;

    QString serviceName() const { return m_serviceName; }

    /** Claims the service name on the session bus and exports launch(); returns whether both
        worked (without a bus the application simply runs without the service). */
    bool registerService();

public Q_SLOTS:
    /** Shows the running application: raises its active window. */
    virtual void launch();

private:
    QString m_serviceName;
};

#endif
