/*
 * Keeps one inotify watch per calendar folder and the two maps between watch numbers and folders,
 * which every method updates or reads under one mutex. Loads call add before listing a folder and
 * keepOnly with the folders they found; the watcher thread calls folderOf and forget as reports
 * come in. When inotify cannot be set up, every method that changes the watches does nothing.
 */
#include "platform/calendar/FolderWatches.h"

#include "platform/calendar/CalendarLog.h"

#include <QFile>
#include <QSet>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hourlet::platform::calendar {

namespace {

// IN_ONLYDIR makes adding a watch on anything but a folder fail, so a file path is never watched
// by mistake.
constexpr uint32_t folderEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM
                                  | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

int openInotify()
{
    // Non-blocking so the reader's loop ends when the queue is empty; close-on-exec keeps the
    // descriptor out of child processes.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        qCWarning(lcCalendar, "Cannot watch the calendars: %s", std::strerror(errno));
    return fd;
}

} // namespace

FolderWatches::FolderWatches() : m_fd(openInotify()) {}

FolderWatches::~FolderWatches()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void FolderWatches::add(const QString& folder)
{
    if (m_fd < 0)
        return;
    const std::lock_guard lock(m_mutex);
    // A folder already watched keeps its watch; adding it again on each load costs no system call.
    if (m_watchOfFolder.contains(folder))
        return;
    const int watch = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), folderEvents);
    if (watch < 0) {
        qCWarning(lcCalendar, "Cannot watch %s: %s", qUtf8Printable(folder), std::strerror(errno));
        return;
    }
    // Both maps are filled together so a watch can be found from either side.
    m_folderOfWatch.insert(watch, folder);
    m_watchOfFolder.insert(folder, watch);
}

void FolderWatches::keepOnly(const QStringList& folders)
{
    if (m_fd < 0)
        return;
    const QSet<QString> wanted(folders.cbegin(), folders.cend());
    const std::lock_guard lock(m_mutex);
    for (auto it = m_watchOfFolder.begin(); it != m_watchOfFolder.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        ::inotify_rm_watch(m_fd, it.value());
        m_folderOfWatch.remove(it.value());
        it = m_watchOfFolder.erase(it);
    }
}

QString FolderWatches::folderOf(int watch) const
{
    const std::lock_guard lock(m_mutex);
    return m_folderOfWatch.value(watch);
}

void FolderWatches::forget(int watch)
{
    const std::lock_guard lock(m_mutex);
    const QString folder = m_folderOfWatch.take(watch);
    // The folder may have been made again and watched anew meanwhile.
    if (!folder.isEmpty() && m_watchOfFolder.value(folder, -1) == watch)
        m_watchOfFolder.remove(folder);
}

} // namespace hourlet::platform::calendar
