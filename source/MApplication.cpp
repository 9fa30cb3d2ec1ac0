#include "MApplication.h"
#include "MApplicationService.h"
#include <clocale>

MApplication::MApplication(int& argc, char** argv, MApplicationService* service)
    : QApplication(argc, argv), m_service(service)
{
    // Qt adopts the user's locale; Lua and the number parsers read "0.5" only in the C locale.
    std::setlocale(LC_NUMERIC, "C");
    if (m_service)
        m_service->registerService();
}

MApplication::~MApplication()
{
}
