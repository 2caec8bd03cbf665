#pragma once

#include <QObject>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <memory>

namespace hourlet::platform::calendar {

class FileWatchWorker;
class FolderWatches;

// Reports a burst of changes in the watched calendar folders once, after it has been quiet for
// the debounce interval. The changes are read on a thread of their own, so that events of busy
// folders never hold up the window; loads add the watches (see watches()).
class CalendarWatcher : public QObject {
    Q_OBJECT

public:
    explicit CalendarWatcher(QObject* parent = nullptr);
    ~CalendarWatcher() override;

    // The watches to add folders to; outlives the watcher while a load holds it.
    std::shared_ptr<FolderWatches> watches() const { return m_watches; }

    void setDebounceInterval(int milliseconds);

Q_SIGNALS:
    // The files that changed during the burst (a folder event only tells that something inside
    // it changed).
    void burstEnded(const QSet<QString>& changedFiles);

private:
    void noteChanges(const QSet<QString>& files);
    void finishBurst();

    std::shared_ptr<FolderWatches> m_watches;
    QThread m_thread;
    FileWatchWorker* m_worker;
    QTimer m_quiet;
    QSet<QString> m_changedFiles;
};

} // namespace hourlet::platform::calendar
