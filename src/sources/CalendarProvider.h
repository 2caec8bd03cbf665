#pragma once

#include "platform/calendar/EventStore.h"
#include "sources/CalendarEvent.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>

#include <optional>

namespace hourlet::sources {

// Reads the events of one day from the user's calendars and turns them into grid events.
// In demo mode it grants itself access and serves three built-in events. Main thread only.
class CalendarProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<hourlet::sources::CalendarEvent> events READ events WRITE setEvents NOTIFY eventsChanged)
    Q_PROPERTY(bool accessGranted READ accessGranted NOTIFY accessGrantedChanged)
    Q_PROPERTY(bool accessDenied READ accessDenied NOTIFY accessDeniedChanged)
    Q_PROPERTY(bool isDemoMode READ isDemoMode WRITE setIsDemoMode NOTIFY isDemoModeChanged)

public:
    using EventStore = platform::calendar::EventStore;

    // Creates the provider with a new event store, an empty list and all flags false.
    explicit CalendarProvider(QObject* parent = nullptr);

    // Created with the provider and never replaced; its changed() signal is the event-store
    // change notice.
    EventStore* store() const { return m_store; }

    const QList<CalendarEvent>& events() const { return m_events; }
    void setEvents(const QList<CalendarEvent>& events);

    bool accessGranted() const { return m_accessGranted; }
    bool accessDenied() const { return m_accessDenied; }

    bool isDemoMode() const { return m_isDemoMode; }
    void setIsDemoMode(bool isDemoMode);

    // Asks for calendar access; never fails. Afterwards accessGranted and accessDenied tell the
    // outcome.
    QCoro::Task<> requestAccess();

    // Replaces events with those of the day of date (any moment of that day), or leaves them
    // alone without access.
    void loadEvents(const QDateTime& date);

    // One store event for the day of date, or nothing when it cannot be placed on that day.
    static std::optional<CalendarEvent> makeCalendarEvent(const platform::calendar::Event& event,
                                                          const QDateTime& date);

    // The three demo events, built once and shared.
    static const QList<CalendarEvent>& demoEvents();

Q_SIGNALS:
    void eventsChanged();
    void accessGrantedChanged();
    void accessDeniedChanged();
    void isDemoModeChanged();

private:
    void setAccessGranted(bool granted);
    void setAccessDenied(bool denied);

    EventStore* m_store;
    QList<CalendarEvent> m_events;
    bool m_accessGranted = false;
    bool m_accessDenied = false;
    bool m_isDemoMode = false;
};

} // namespace hourlet::sources
