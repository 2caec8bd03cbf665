#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>

#include <memory>

namespace hourlet::platform::calendar {

// Holds the file-system watches on the watcher thread and reports every change.
class FileWatchWorker : public QObject {
    Q_OBJECT

public:
    // Runs on the worker's thread: watches exactly these paths from now on.
    void watch(const QStringList& files, const QStringList& folders);

Q_SIGNALS:
    void changed(const QString& path, bool isFile);

private:
    // Made on the worker's thread, on first use.
    std::unique_ptr<QFileSystemWatcher> m_watcher;
};

} // namespace hourlet::platform::calendar
