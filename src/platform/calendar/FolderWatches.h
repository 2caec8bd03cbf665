#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>

namespace hourlet::platform::calendar {

// The inotify watches on the calendar folders. A load adds the watch of each folder just before
// it lists it, so whatever changes in a folder after it was listed is reported; the watcher
// thread reads the reports. Safe to use from several threads.
class FolderWatches {
public:
    FolderWatches();
    ~FolderWatches();
    FolderWatches(const FolderWatches&) = delete;
    FolderWatches& operator=(const FolderWatches&) = delete;

    // The inotify descriptor to read events from; -1 when inotify could not be set up.
    int descriptor() const { return m_fd; }

    // Watches folder (a file written, created, removed or renamed in it, or the folder going).
    void add(const QString& folder);
    // Drops the watches of every folder but these.
    void keepOnly(const QStringList& folders);
    // The folder of a watch, empty when it is not (or no longer) known.
    QString folderOf(int watch) const;
    // The folder of the watch went away, and its watch with it.
    void forget(int watch);

private:
    const int m_fd;
    mutable std::mutex m_mutex;
    QHash<int, QString> m_folderOfWatch;
    QHash<QString, int> m_watchOfFolder;
};

} // namespace hourlet::platform::calendar
