#pragma once

#include "platform/calendar/Event.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace hourlet::platform::calendar {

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
    // calendar access is refused.
    bool isWholeCalendar = false;
};

// What a look through the calendar folders found.
struct CalendarScan {
    QList<CalendarFile> files;
    // Files and folders whose changes may change what is found.
    QStringList watchedFiles;
    QStringList watchedFolders;
    // False when a calendar folder exists but cannot be read.
    bool readable = true;
};

// Lists the calendars and their files without reading any event. Safe off the main thread.
CalendarScan scanCalendars(const CalendarLocations& locations);

} // namespace hourlet::platform::calendar
