#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace hourlet::platform::calendar {

class FolderWatches;

// Reads what the inotify watches on calendar folders report, on the watcher thread: a file
// written in place, created, removed or renamed, or the folder itself going away. One watch per
// folder rather than per file keeps watching cheap with tens of thousands of files.
class FileWatchWorker : public QObject {
    Q_OBJECT

public:
    explicit FileWatchWorker(std::shared_ptr<FolderWatches> watches);
    ~FileWatchWorker() override;

    // Runs on the worker's thread: from now on reads what the watches report.
    void start();

Q_SIGNALS:
    // Sent once for all that one look at the watches found: the files that changed (empty when
    // only folders did), so a sync run that rewrites thousands of files costs the receiver a
    // handful of calls rather than one per change.
    void changed(const QSet<QString>& files);

private:
    void readEvents();

    std::shared_ptr<FolderWatches> m_watches;
    // Made on the worker's thread.
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace hourlet::platform::calendar
