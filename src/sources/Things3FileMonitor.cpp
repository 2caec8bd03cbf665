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
        m_debounce.stop();
        m_restart.stop();
        cancelSource();
        cancelFolderWatch();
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
        startFolderWatch();
        if (m_source)
            return;
        const QByteArray path = QFile::encodeName(m_path);
        const int descriptor = ::open(path.constData(), O_PATH | O_CLOEXEC);
        if (descriptor < 0) {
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
            cancelFolderWatch();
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
