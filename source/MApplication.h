#ifndef MAPPLICATION_H
#define MAPPLICATION_H

#include <QApplication>

class MApplicationService;

/** The application object: a QApplication that puts its launch service on the session bus. */
class MApplication : public QApplication
{
public:
    /** argc must outlive the application (Qt keeps a reference). The service is not owned. */
    MApplication(int& argc, char** argv, MApplicationService* service);
    ~MApplication() override;

    MApplicationService* applicationService() const { return m_service; }

private:
    MApplicationService* m_service;
};

#endif
