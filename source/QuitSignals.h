#ifndef QUITSIGNALS_H
#define QUITSIGNALS_H

#include <QObject>

class QSocketNotifier;

/**
 * Turns SIGTERM (a desktop logging out, `kill`) and SIGINT (Ctrl+C) into a quit of the Qt
 * event loop, so that the program shuts down as after any other quit: the scripts'
 * "calculatePlaytime" runs and "settings.lua" is saved. The handler only writes one byte to a
 * socket pair; the event loop reads it on the main thread. A signal that arrives before the
 * loop runs waits in the socket and quits the loop as soon as it starts.
 *
 *   QuitSignals quitSignals;   // after the QCoreApplication, before exec()
 *   app.exec();
 *
 * A signal that was ignored when the program started (SIGINT of a background job) stays
 * ignored. One object at a time; destroying it restores the default handlers.
 */
class QuitSignals : public QObject
{
public:
    QuitSignals();
    ~QuitSignals() override;

    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    enum
    {
        SIGNAL_COUNT = 2
    };

private:
    int m_sockets[2] = {-1, -1};
    /** Per signal (SIGTERM, SIGINT): whether our handler is installed. */
    bool m_installed[SIGNAL_COUNT] = {};
    QSocketNotifier* m_notifier = nullptr;

    void received();
};

#endif
