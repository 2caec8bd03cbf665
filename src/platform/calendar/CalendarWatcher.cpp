#include "platform/calendar/CalendarWatcher.h"

namespace hourlet::platform::calendar {

namespace {

constexpr int defaultDebounceMilliseconds = 500;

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

CalendarWatcher::CalendarWatcher(QObject* parent) : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(defaultDebounceMilliseconds);
    connect(&m_quiet, &QTimer::timeout, this, &CalendarWatcher::finishBurst);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this,
            [this](const QString& path) { noteChange(path, true); });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            [this](const QString& path) { noteChange(path, false); });
}

void CalendarWatcher::watch(const QStringList& files, const QStringList& folders)
{
    reconcile(m_watcher, m_watcher.files(), files);
    reconcile(m_watcher, m_watcher.directories(), folders);
}

void CalendarWatcher::setDebounceInterval(int milliseconds)
{
    m_quiet.setInterval(milliseconds);
}

int CalendarWatcher::debounceInterval() const
{
    return m_quiet.interval();
}

void CalendarWatcher::noteChange(const QString& path, bool isFile)
{
    if (isFile)
        m_changedFiles.insert(path);
    m_quiet.start(); // restarts: the burst ends once the files have been quiet for a while
}

void CalendarWatcher::finishBurst()
{
    Q_EMIT burstEnded(std::exchange(m_changedFiles, {}));
}

} // namespace hourlet::platform::calendar
