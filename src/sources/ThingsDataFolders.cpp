/*
 * Lists the entries of a folder that carry the ThingsData- prefix and orders them by modification
 * time, newest first.
 */
#include "sources/ThingsDataFolders.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>

namespace hourlet::sources {

QFileInfoList thingsDataFoldersNewestFirst(const QString& folder)
{
    QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // The prefix test is case-sensitive, so an entry with any other capitalisation of the prefix
    // is dropped.
    entries.removeIf([](const QFileInfo& entry) { return !entry.fileName().startsWith(u"ThingsData-"); });
    // An invalid date compares earlier than every valid one.
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() > b.lastModified();
    });
    return entries;
}

} // namespace hourlet::sources
