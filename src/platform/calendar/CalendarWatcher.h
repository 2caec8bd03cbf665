#pragma once

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QTimer>

namespace hourlet::platform::calendar {

class FileWatchWorker;

// Watches calendar files and folders and reports a burst of changes once, after it has been
// quiet for the debounce interval. The watches themselves are kept on a thread of their own:
// adding thousands of them takes long enough to stall the window.
class CalendarWatcher : public QObject {
    Q_OBJECT

public:
    explicit CalendarWatcher(QObject* parent = nullptr);
    ~CalendarWatcher() override;

    // Watches exactly these paths from now on; the future finishes once the watches are in place.
    QFuture<void> watch(const QStringList& files, const QStringList& folders);

    void setDebounceInterval(int milliseconds);
    int debounceInterval() const;

Q_SIGNALS:
    // The files named by the watcher as changed during the burst (folders only tell that
    // something inside them changed).
    void burstEnded(const QSet<QString>& changedFiles);

private:
    void noteChange(const QString& path, bool isFile);
    void finishBurst();

    QThread m_thread;
    FileWatchWorker* m_worker;
    QTimer m_quiet;
    QSet<QString> m_changedFiles;
};

} // namespace hourlet::platform::calendar
