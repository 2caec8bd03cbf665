/*
 * Gathers the change reports of a worker that runs on a thread of its own and sends them out as
 * one set once no report has come for the debounce interval. The worker shares the FolderWatches
 * object that loads add folders to.
 */
#include "platform/calendar/CalendarWatcher.h"

#include "platform/calendar/FileWatchWorker.h"
#include "platform/calendar/FolderWatches.h"

namespace hourlet::platform::calendar {

namespace {

constexpr int defaultDebounceMilliseconds = 500;

} // namespace

CalendarWatcher::CalendarWatcher(QObject* parent)
    : QObject(parent), m_watches(std::make_shared<FolderWatches>()), m_worker(new FileWatchWorker(m_watches))
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(defaultDebounceMilliseconds);
    connect(&m_quiet, &QTimer::timeout, this, &CalendarWatcher::finishBurst);
    m_thread.setObjectName(QStringLiteral("calendar watcher"));
    m_worker->moveToThread(&m_thread);
    connect(m_worker, &FileWatchWorker::changed, this, &CalendarWatcher::noteChanges);
    // The worker has no parent and lives on the thread, so it is deleted when that thread
    // finishes.
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    // The worker lives on another thread, so this call is queued and runs there once the thread's
    // event loop has started.
    QMetaObject::invokeMethod(m_worker, &FileWatchWorker::start);
}

CalendarWatcher::~CalendarWatcher()
{
    // Waiting here stops the thread before the QThread member is destroyed.
    m_thread.quit();
    m_thread.wait();
}

void CalendarWatcher::setDebounceInterval(int milliseconds)
{
    m_quiet.setInterval(milliseconds);
}

void CalendarWatcher::noteChanges(const QSet<QString>& files)
{
    m_changedFiles.unite(files);
    m_quiet.start(); // restarts: the burst ends once the files have been quiet for a while
}

void CalendarWatcher::finishBurst()
{
    // Emptying the set here means the next burst starts with no files.
    Q_EMIT burstEnded(std::exchange(m_changedFiles, {}));
}

} // namespace hourlet::platform::calendar
