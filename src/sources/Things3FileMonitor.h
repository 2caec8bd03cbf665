#pragma once

#include <QString>

#include <functional>
#include <memory>

class QThread;

namespace hourlet::sources {

// Watches one file (the Things 3 database or its write-ahead log) and calls onChange half a
// second after the last of a burst of writes. It survives the file being deleted, renamed away or
// missing by opening it again by path every second while watching is wanted, and it watches the
// file's folder too, so a file made or replaced by rename under the name is seen at once, and the
// folder's parent, so a folder that goes (deleted or renamed away) is told at once and one that
// comes back under the name is seen at once; a file found again where it was missing is a change.
//
// All of its work runs on its own thread, the monitor's queue, with its own event loop;
// onChange is called there. start(), stop() and isRunning() each run synchronously on that
// queue: the calling thread waits for that short work only, and nothing on the queue ever
// waits for another thread.
class Things3FileMonitor {
public:
    static constexpr int debounceIntervalMs = 500;
    static constexpr int restartIntervalMs = 1000;

    // The quiet time after a write and the time between attempts to open the file again are
    // the program's unless a test shortens them.
    Things3FileMonitor(QString path, std::function<void()> onChange, int debounceMs = debounceIntervalMs,
                       int restartMs = restartIntervalMs);
    // Stops watching, drops whatever is pending and ends the queue.
    ~Things3FileMonitor();
    Things3FileMonitor(const Things3FileMonitor&) = delete;
    Things3FileMonitor& operator=(const Things3FileMonitor&) = delete;

    QString path() const { return m_path; }
    QThread* queue() const { return m_queue.get(); }

    void start();
    void stop();
    // A watch of the open file exists.
    bool isRunning() const;

private:
    class Watcher;
    template<class Work>
    void runOnQueue(Work&& work) const;

    QString m_path;
    std::unique_ptr<QThread> m_queue;
    Watcher* m_watcher; // lives on m_queue
};

} // namespace hourlet::sources
