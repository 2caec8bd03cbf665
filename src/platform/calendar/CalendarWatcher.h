#pragma once

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QTimer>

namespace hourlet::platform::calendar {

class FileWatchWorker;

// Watches calendar folders (and so the files in them) and reports a burst of changes once, after
// it has been quiet for the debounce interval. The watches are kept on a thread of their own, so
// that events of busy folders never hold up the window.
class CalendarWatcher : public QObject {
    Q_OBJECT

public:
    explicit CalendarWatcher(QObject* parent = nullptr);
    ~CalendarWatcher() override;

    // Watches exactly these folders from now on; the future finishes once the watches are in place.
    QFuture<void> watch(const QStringList& folders);

    void setDebounceInterval(int milliseconds);

Q_SIGNALS:
    // The files that changed during the burst (a folder event only tells that something inside
    // it changed).
    void burstEnded(const QSet<QString>& changedFiles);

private:
    void noteChanges(const QSet<QString>& files);
    void finishBurst();

    QThread m_thread;
    FileWatchWorker* m_worker;
    QTimer m_quiet;
    QSet<QString> m_changedFiles;
};

} // namespace hourlet::platform::calendar
