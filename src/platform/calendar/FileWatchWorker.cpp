#include "platform/calendar/FileWatchWorker.h"

#include "platform/calendar/CalendarLog.h"

#include <QFile>
#include <QSet>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hourlet::platform::calendar {

namespace {

constexpr uint32_t folderEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM
                                  | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

FileWatchWorker::FileWatchWorker() = default;

FileWatchWorker::~FileWatchWorker()
{
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void FileWatchWorker::start()
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        qCWarning(lcCalendar, "Cannot watch the calendars: %s", std::strerror(errno));
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &FileWatchWorker::readEvents);
}

void FileWatchWorker::watch(const QStringList& folders)
{
    if (m_fd < 0 && !m_notifier)
        start();
    if (m_fd < 0)
        return;
    const QSet<QString> wanted(folders.cbegin(), folders.cend());
    for (auto it = m_watchOfFolder.begin(); it != m_watchOfFolder.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        ::inotify_rm_watch(m_fd, it.value());
        m_folderOfWatch.remove(it.value());
        it = m_watchOfFolder.erase(it);
    }
    for (const QString& folder : folders) {
        if (m_watchOfFolder.contains(folder))
            continue;
        const int watch = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), folderEvents);
        if (watch < 0) {
            qCWarning(lcCalendar, "Cannot watch %s: %s", qUtf8Printable(folder), std::strerror(errno));
            continue;
        }
        m_folderOfWatch.insert(watch, folder);
        m_watchOfFolder.insert(folder, watch);
    }
}

void FileWatchWorker::readEvents()
{
    QSet<QString> files;
    bool anything = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            // A lost change (queue overflow) or a folder event says only that something changed;
            // the stamps of the files tell what.
            anything = true;
            if (event->mask & IN_Q_OVERFLOW)
                continue;
            const QString folder = m_folderOfWatch.value(event->wd);
            if (folder.isEmpty())
                continue;
            if (event->mask & IN_IGNORED) {
                // The folder went away; its watch is gone with it.
                m_folderOfWatch.remove(event->wd);
                m_watchOfFolder.remove(folder);
                continue;
            }
            if (event->len > 0 && event->name[0] != '\0' && !(event->mask & IN_ISDIR))
                files.insert(folder + QLatin1Char('/') + QFile::decodeName(event->name));
        }
    }
    if (anything)
        Q_EMIT changed(files);
}

} // namespace hourlet::platform::calendar
