#include "MApplication.h"
#include "MApplicationService.h"

MApplication::MApplication(int& argc, char** argv, MApplicationService* service)
    : QApplication(argc, argv), m_service(service)
{
    if (m_service)
        m_service->registerService();
}

MApplication::~MApplication()
{
}
