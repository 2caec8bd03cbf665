/*
 * Turns the inotify reports of the shared FolderWatches into one changed signal per read. start
 * arms a socket notifier on the inotify descriptor; when it fires, readEvents drains every pending
 * record, maps each watch back to its folder, drops watches the kernel has ended and gathers the
 * paths of the files named.
 */
#include "platform/calendar/FileWatchWorker.h"

#include "platform/calendar/FolderWatches.h"

#include <QFile>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

namespace hourlet::platform::calendar {

FileWatchWorker::FileWatchWorker(std::shared_ptr<FolderWatches> watches) : m_watches(std::move(watches)) {}

FileWatchWorker::~FileWatchWorker() = default;

void FileWatchWorker::start()
{
    // Nothing to read without inotify, and a second start would arm a second notifier.
    if (m_watches->descriptor() < 0 || m_notifier)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(m_watches->descriptor(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &FileWatchWorker::readEvents);
}

void FileWatchWorker::readEvents()
{
    QSet<QString> files;
    bool anything = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        // The descriptor is non-blocking, so reading stops once the queue is empty instead of
        // waiting.
        const ssize_t length = ::read(m_watches->descriptor(), buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Each record is the fixed header followed by len bytes of name, so the offset moves
            // on before any check can skip the record.
            offset += ssize_t(sizeof(inotify_event) + event->len);
            // A lost change (queue overflow) or a folder event says only that something changed;
            // the stamps of the files tell what.
            anything = true;
            if (event->mask & IN_Q_OVERFLOW)
                continue;
            // A watch removed by keepOnly can still have records queued; those have no folder left
            // and are skipped.
            const QString folder = m_watches->folderOf(event->wd);
            if (folder.isEmpty())
                continue;
            // IN_IGNORED means the kernel has ended the watch, so its number is dropped from both
            // maps.
            if (event->mask & IN_IGNORED) {
                m_watches->forget(event->wd);
                continue;
            }
            if (event->len > 0 && event->name[0] != '\0' && !(event->mask & IN_ISDIR))
                files.insert(folder + QLatin1Char('/') + QFile::decodeName(event->name));
        }
    }
    // Sent even when no file was named, so the receiver still looks at the stamps after an
    // overflow or a folder event.
    if (anything)
        Q_EMIT changed(files);
}

} // namespace hourlet::platform::calendar
