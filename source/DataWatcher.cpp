#include "DataWatcher.h"
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>

DataWatcher::DataWatcher(const QString& dataDirectory, QObject* parent)
    : QObject(parent), m_root(QDir(dataDirectory).absolutePath())
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(SETTLE_MS);
    connect(&m_settle, &QTimer::timeout, this, &DataWatcher::tell);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &DataWatcher::noteChange);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &DataWatcher::noteChange);
    watchTree(m_root);
}

int DataWatcher::watchedCount() const
{
    return m_watcher.files().size() + m_watcher.directories().size();
}

void DataWatcher::watchTree(const QString& folder)
{
    QStringList paths;
    paths << folder;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    QStringList fresh;
    for (const QString& path : paths)
    {
        if (!watched.contains(path))
            fresh << path;
    }
    if (!fresh.isEmpty())
        m_watcher.addPaths(fresh);
}

void DataWatcher::noteChange(const QString& path)
{
    m_changed.insert(path);
    m_settle.start();
}

void DataWatcher::tell()
{
    // A folder's change may be a new file or folder, or a file saved by renaming.
    watchTree(m_root);
    // The files that changed say more than the folders they changed: a folder only when no
    // file of it is known (a file removed, or not watched yet).
    QStringList files;
    QStringList folders;
    const QDir root(m_root);
    for (const QString& path : m_changed)
        (QFileInfo(path).isDir() ? folders : files) << root.relativeFilePath(path);
    m_changed.clear();
    QStringList& paths = files.isEmpty() ? folders : files;
    std::sort(paths.begin(), paths.end());
    Q_EMIT changed(paths);
}
