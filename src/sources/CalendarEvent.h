#pragma once

#include <QColor>
#include <QHashFunctions>
#include <QMetaType>
#include <QString>

namespace hourlet::sources {

// A calendar event placed on one day of the grid, in minutes of that day.
struct CalendarEvent {
    // The event's identifier, "-", and its start in whole seconds since 1970.
    QString id;
    QString title;
    // The (cut) start as hour * 60 + minute on the local clock of the shown day; 0 when all-day.
    qint64 startMinutes = 0;
    // Minutes from the cut start to the cut end, at least 15; 0 when all-day.
    qint64 duration = 0;
    QColor calendarColor;
    bool isAllDay = false;

    friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};

inline size_t qHash(const CalendarEvent& event, size_t seed = 0)
{
    const QRgba64 colour = event.calendarColor.rgba64();
    return qHashMulti(seed, event.id, event.title, event.startMinutes, event.duration,
                      quint64(colour), int(event.calendarColor.spec()), event.isAllDay);
}

} // namespace hourlet::sources

Q_DECLARE_METATYPE(hourlet::sources::CalendarEvent)
