/*
 * Launch service whose launch request only brings an existing main window forward.
 */
#include "MyApplicationService.h"
#include "MainWindow.h"

MyApplicationService::MyApplicationService(const QString& serviceName) : MApplicationService(serviceName)
{
}

void MyApplicationService::launch()
{
    if (MainWindow* window = MainWindow::mainWindow())
        window->raise();
}
