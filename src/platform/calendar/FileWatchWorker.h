#pragma once

#include <QHash>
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
    // path is the file that changed (isFile), or a folder in which something changed.
    void changed(const QString& path, bool isFile);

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
