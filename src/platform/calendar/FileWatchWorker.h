#pragma once

#include <QHash>
#include <QSet>
#include <QObject>
#include <QStringList>

#include <memory>

class QSocketNotifier;

namespace hourlet::platform::calendar {

// Holds inotify watches on calendar folders on the watcher thread and reports every change in
// them: a file written in place, created, removed or renamed, or the folder itself going away.
// One watch per folder rather than per file keeps watching cheap with tens of thousands of files.
class FileWatchWorker : public QObject {
    Q_OBJECT

public:
    FileWatchWorker();
    ~FileWatchWorker() override;

    // Runs on the worker's thread: watches exactly these folders from now on.
    void watch(const QStringList& folders);

Q_SIGNALS:
    // Sent once for all that one look at the watches found: the files that changed (empty when
    // only folders did), so a sync run that rewrites thousands of files costs the receiver a
    // handful of calls rather than one per change.
    void changed(const QSet<QString>& files);

private:
    void start();
    void readEvents();

    int m_fd = -1;
    // Made on the worker's thread, on first use.
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<int, QString> m_folderOfWatch;
    QHash<QString, int> m_watchOfFolder;
};

} // namespace hourlet::platform::calendar
