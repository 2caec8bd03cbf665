#include "platform/calendar/FileWatchWorker.h"

#include <QSet>

namespace hourlet::platform::calendar {

namespace {

// Brings the watched set of one kind to wanted, touching only what differs.
void reconcile(QFileSystemWatcher& watcher, const QStringList& watched, const QStringList& wanted)
{
    const QSet<QString> current(watched.cbegin(), watched.cend());
    const QSet<QString> target(wanted.cbegin(), wanted.cend());
    const QSet<QString> stale = current - target;
    const QSet<QString> added = target - current;
    if (!stale.isEmpty())
        watcher.removePaths(QStringList(stale.cbegin(), stale.cend()));
    if (!added.isEmpty())
        watcher.addPaths(QStringList(added.cbegin(), added.cend()));
}

} // namespace

void FileWatchWorker::watch(const QStringList& files, const QStringList& folders)
{
    if (!m_watcher) {
        m_watcher = std::make_unique<QFileSystemWatcher>();
        connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, this,
                [this](const QString& path) { Q_EMIT changed(path, true); });
        connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this,
                [this](const QString& path) { Q_EMIT changed(path, false); });
    }
    reconcile(*m_watcher, m_watcher->files(), files);
    reconcile(*m_watcher, m_watcher->directories(), folders);
}

} // namespace hourlet::platform::calendar
