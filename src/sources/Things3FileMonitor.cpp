#include "sources/Things3FileMonitor.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <utility>

namespace hourlet::sources {

// The monitor's state; every member is used on the monitor's queue only, so none is locked.
class Things3FileMonitor::Watcher : public QObject {
public:
    Watcher(QString path, std::function<void()> onChange, int debounceMs, int restartMs)
        : m_path(std::move(path)), m_onChange(std::move(onChange))
    {
        m_debounce.setParent(this);
        m_debounce.setSingleShot(true);
        m_debounce.setTimerType(Qt::PreciseTimer);
        m_debounce.setInterval(debounceMs);
        QObject::connect(&m_debounce, &QTimer::timeout, this, [this] { m_onChange(); });

        m_restart.setParent(this);
        m_restart.setSingleShot(true);
        m_restart.setTimerType(Qt::PreciseTimer);
        m_restart.setInterval(restartMs);
        QObject::connect(&m_restart, &QTimer::timeout, this, [this] { startSource(); });
    }

    ~Watcher() override { stop(); }

    void start()
    {
        m_shouldRun = true;
        startSource();
    }

    void stop()
    {
        m_shouldRun = false;
        m_missing = false; // a new start reads anyway
        m_debounce.stop();
        m_restart.stop();
        cancelSource();
        cancelFolderWatch();
        cancelParentWatch();
    }

    bool isRunning() const { return m_source && m_fileDescriptor >= 0; }

private:
    // The file is held open only to learn of its events (O_PATH: it cannot be read or written
    // through this descriptor); inotify watches the same inode through the descriptor, so a
    // file swapped in between the open and the watch cannot be watched by mistake.
    void startSource()
    {
        if (!m_shouldRun)
            return;
        const bool parentWatched = startParentWatch();
        startFolderWatch();
        // A folder that is not there yet (or whose parent is not) is looked for again.
        if (!m_folderSource || !parentWatched)
            scheduleRestart();
        if (m_source)
            return;
        const QByteArray path = QFile::encodeName(m_path);
        const int descriptor = ::open(path.constData(), O_PATH | O_CLOEXEC);
        if (descriptor < 0) {
            m_missing = true;
            scheduleRestart();
            return;
        }
        const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        const QByteArray byDescriptor = "/proc/self/fd/" + QByteArray::number(descriptor);
        if (events < 0
            || ::inotify_add_watch(events, byDescriptor.constData(),
                                   IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF) < 0) {
            if (events >= 0)
                ::close(events);
            ::close(descriptor);
            scheduleRestart();
            return;
        }
        m_fileDescriptor = descriptor;
        m_events = events;
        m_source = new QSocketNotifier(events, QSocketNotifier::Read, this);
        QObject::connect(m_source, &QSocketNotifier::activated, this, [this] { handleEvent(); });
        // A file that was missing is there again, perhaps with its folder brought back (which
        // no watch may have seen, as the folder's watch came after the file): that is a change.
        if (std::exchange(m_missing, false))
            m_debounce.start();
    }

    void handleEvent()
    {
        if (!m_source)
            return;
        uint32_t fired = 0;
        std::array<char, 4096> buffer;
        for (;;) {
            const ssize_t length = ::read(m_events, buffer.data(), buffer.size());
            if (length <= 0)
                break;
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
                fired |= event->mask;
                offset += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        // A change of attributes is an event only when it is the removal of the file's last
        // name; while this descriptor is open the inode lives on, so no delete event follows.
        bool deleted = (fired & (IN_DELETE_SELF | IN_IGNORED)) != 0;
        if (fired & IN_ATTRIB) {
            struct stat status;
            if (::fstat(m_fileDescriptor, &status) != 0 || status.st_nlink == 0)
                deleted = true;
        }
        const bool renamed = (fired & IN_MOVE_SELF) != 0;
        if (!deleted && !renamed && !(fired & (IN_MODIFY | IN_Q_OVERFLOW)))
            return;

        m_debounce.start();
        if (deleted || renamed) {
            cancelSource();
            scheduleRestart();
        }
    }

    // The folder is watched for entries of the file's name, so that a file made or put in place
    // by rename (as sync tools write) is seen at once rather than at the next reopening, and a
    // file written through another name (a hard link) is seen as well.
    void startFolderWatch()
    {
        if (m_folderSource)
            return;
        const QFileInfo file(m_path);
        const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (events < 0)
            return;
        if (::inotify_add_watch(events, QFile::encodeName(file.absolutePath()).constData(),
                                IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM
                                    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR)
            < 0) {
            ::close(events); // no folder yet: tried again with the file
            return;
        }
        m_folderEvents = events;
        m_fileName = QFile::encodeName(file.fileName());
        m_folderSource = new QSocketNotifier(events, QSocketNotifier::Read, this);
        QObject::connect(m_folderSource, &QSocketNotifier::activated, this, [this] { handleFolderEvent(); });
    }

    void handleFolderEvent()
    {
        if (!m_folderSource)
            return;
        uint32_t fired = 0;
        bool folderGone = false;
        std::array<char, 4096> buffer;
        for (;;) {
            const ssize_t length = ::read(m_folderEvents, buffer.data(), buffer.size());
            if (length <= 0)
                break;
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
                offset += ssize_t(sizeof(inotify_event) + event->len);
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
                    folderGone = true;
                if (event->mask & IN_Q_OVERFLOW)
                    fired |= IN_MODIFY;
                if (event->len > 0 && QByteArrayView(static_cast<const char*>(event->name)) == m_fileName)
                    fired |= event->mask;
            }
        }
        if (folderGone) {
            // Deleted or renamed away: the file is no longer at its path (a renamed folder
            // takes it along without an event of the file's own), which is told at once.
            cancelFolderWatch();
            cancelSource();
            m_missing = true;
            m_debounce.start();
            scheduleRestart();
        }
        if (!fired)
            return;
        m_debounce.start();
        // Another file now has the name: watch it from now on.
        if (fired & (IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM)) {
            cancelSource();
            startSource();
            if (!m_source)
                scheduleRestart();
        }
    }

    // The folder's parent is watched for entries of the folder's name, so that a folder made
    // again, or renamed away and back, is seen at once: its own watch ended with it.
    // True when the parent is watched, or the folder is the root and has none.
    bool startParentWatch()
    {
        if (m_parentSource)
            return true;
        const QFileInfo folderInfo(QFileInfo(m_path).absolutePath());
        if (folderInfo.isRoot())
            return true;
        const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (events < 0)
            return false;
        if (::inotify_add_watch(events, QFile::encodeName(folderInfo.absolutePath()).constData(),
                                IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF
                                    | IN_ONLYDIR)
            < 0) {
            ::close(events); // no parent yet: tried again with the file
            return false;
        }
        m_parentEvents = events;
        m_folderName = QFile::encodeName(folderInfo.fileName());
        m_parentSource = new QSocketNotifier(events, QSocketNotifier::Read, this);
        QObject::connect(m_parentSource, &QSocketNotifier::activated, this, [this] { handleParentEvent(); });
        return true;
    }

    void handleParentEvent()
    {
        if (!m_parentSource)
            return;
        bool folderChanged = false;
        bool parentGone = false;
        std::array<char, 4096> buffer;
        for (;;) {
            const ssize_t length = ::read(m_parentEvents, buffer.data(), buffer.size());
            if (length <= 0)
                break;
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
                offset += ssize_t(sizeof(inotify_event) + event->len);
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
                    parentGone = true;
                if (event->mask & IN_Q_OVERFLOW)
                    folderChanged = true;
                if (event->len > 0 && QByteArrayView(static_cast<const char*>(event->name)) == m_folderName)
                    folderChanged = true;
            }
        }
        if (parentGone) {
            cancelParentWatch();
            scheduleRestart();
        }
        if (!folderChanged)
            return;
        // Another folder (or none) now has the name: the file is looked for in it afresh.
        m_debounce.start();
        cancelFolderWatch();
        cancelSource();
        m_missing = true;
        startSource();
    }

    void cancelParentWatch()
    {
        if (!m_parentSource)
            return;
        delete m_parentSource;
        m_parentSource = nullptr;
        ::close(m_parentEvents);
        m_parentEvents = -1;
    }

    void cancelFolderWatch()
    {
        if (!m_folderSource)
            return;
        delete m_folderSource;
        m_folderSource = nullptr;
        ::close(m_folderEvents);
        m_folderEvents = -1;
    }

    void scheduleRestart()
    {
        if (!m_shouldRun || m_restart.isActive())
            return;
        m_restart.start();
    }

    void cancelSource()
    {
        if (m_source) {
            delete m_source;
            m_source = nullptr;
            ::close(m_events);
            ::close(m_fileDescriptor);
            m_events = -1;
        }
        m_fileDescriptor = -1;
    }

    const QString m_path;
    const std::function<void()> m_onChange;
    QSocketNotifier* m_source = nullptr;
    int m_fileDescriptor = -1;
    int m_events = -1;
    QSocketNotifier* m_folderSource = nullptr;
    int m_folderEvents = -1;
    QByteArray m_fileName;
    QSocketNotifier* m_parentSource = nullptr;
    int m_parentEvents = -1;
    QByteArray m_folderName;
    // The file was not at its path when last looked for: finding it there is a change.
    bool m_missing = false;
    QTimer m_debounce;
    QTimer m_restart;
    bool m_shouldRun = false;
};

Things3FileMonitor::Things3FileMonitor(QString path, std::function<void()> onChange, int debounceMs, int restartMs)
    : m_path(std::move(path)), m_queue(std::make_unique<QThread>())
{
    m_queue->setObjectName(QStringLiteral("com.dayslab.filemonitor"));
    m_watcher = new Watcher(m_path, std::move(onChange), debounceMs, restartMs);
    m_watcher->moveToThread(m_queue.get());
    m_queue->start(QThread::LowPriority);
}

Things3FileMonitor::~Things3FileMonitor()
{
    stop();
    m_queue->quit();
    m_queue->wait();
    // Its thread has ended and its timers and notifier are gone, so nothing can reach it now.
    delete m_watcher;
}

template<class Work>
void Things3FileMonitor::runOnQueue(Work&& work) const
{
    if (QThread::currentThread() == m_queue.get())
        work();
    else
        QMetaObject::invokeMethod(m_watcher, std::forward<Work>(work), Qt::BlockingQueuedConnection);
}

void Things3FileMonitor::start()
{
    runOnQueue([this] { m_watcher->start(); });
}

void Things3FileMonitor::stop()
{
    runOnQueue([this] { m_watcher->stop(); });
}

bool Things3FileMonitor::isRunning() const
{
    bool running = false;
    runOnQueue([this, &running] { running = m_watcher->isRunning(); });
    return running;
}

} // namespace hourlet::sources
