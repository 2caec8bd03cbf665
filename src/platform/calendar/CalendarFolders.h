#pragma once

#include "platform/calendar/Event.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace hourlet::platform::calendar {

class FolderWatches;

// Where the user's calendars are kept.
struct CalendarLocations {
    // vdir collections: folders of .ics files with optional "color" and "displayname" files.
    QString vdirRoot;
    // Evolution's local calendars: one folder per calendar holding "calendar.ics".
    QString evolutionRoot;

    // ~/.calendars and $XDG_DATA_HOME/evolution/calendar.
    static CalendarLocations standard();
};

// One iCalendar file and the calendar it belongs to.
struct CalendarFile {
    QString path;
    std::shared_ptr<const Calendar> calendar;
    // The file is a whole calendar (not one item of a collection): when it cannot be read,
    // that calendar is skipped and logged.
    bool isWholeCalendar = false;
};

// What a look through the calendar folders found.
struct CalendarScan {
    QList<CalendarFile> files;
    // The folders whose changes (of the folder or of a file in it) may change what is found.
    QStringList watchedFolders;
    // Calendar folders that could be listed, and those that exist but could not be (each of
    // those is skipped and logged).
    int readableCalendars = 0;
    int unreadableCalendars = 0;
};

// Lists the calendars and their files without reading any event. Each real folder is visited
// once, however many links lead to it. With watches, each folder is watched just before it is
// listed, and the watches of folders no longer found are dropped. Safe off the main thread.
CalendarScan scanCalendars(const CalendarLocations& locations, FolderWatches* watches = nullptr);

} // namespace hourlet::platform::calendar
