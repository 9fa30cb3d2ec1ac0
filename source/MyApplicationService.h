#ifndef MYAPPLICATIONSERVICE_H
#define MYAPPLICATIONSERVICE_H

#include "MApplicationService.h"

/** The game's launch service: a launch request raises the game's window. */
class MyApplicationService : public MApplicationService
{
public:
    explicit MyApplicationService(const QString& serviceName);

    /** Raises the main window (creates nothing). */
    void launch() override;
};

#endif
