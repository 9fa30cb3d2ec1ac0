#ifndef DATAWATCHER_H
#define DATAWATCHER_H

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

/**
 * Watches a game's data folder for saved changes (skyfowl --watch): every folder under it and
 * every file in them, through the system's file notifications (inotify), so that nothing runs
 * while nothing changes. Changes that come together (an editor's write, rename and chmod of one
 * save; a tool writing several files) are told once, a moment after the last of them.
 * Lives on the GUI thread.
 */
class DataWatcher : public QObject
{
    Q_OBJECT

public:
    /** The pause after the last change before it is told (ms). */
    static const int SETTLE_MS = 150;

    DataWatcher(const QString& dataDirectory, QObject* parent = nullptr);

    /** The number of files and folders watched. */
    int watchedCount() const;

Q_SIGNALS:
    /** Files changed, or else folders (paths relative to the data folder, sorted). */
    void changed(const QStringList& paths);

private:
    QString m_root;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QSet<QString> m_changed;

    /** Watches the folder and what is under it (again after a change: an editor that saves
        by renaming replaces the file the watch was on, and new folders need watches). */
    void watchTree(const QString& folder);
    void noteChange(const QString& path);
    void tell();
};

#endif
