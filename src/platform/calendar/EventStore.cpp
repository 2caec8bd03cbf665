#include "platform/calendar/EventStore.h"

namespace hourlet::platform::calendar {

class EventIndex {};
class CalendarWatcher {};

EventStore::EventStore(QObject* parent) : QObject(parent), m_index(std::make_unique<EventIndex>()) {}

EventStore::~EventStore() = default;

QCoro::Task<bool> EventStore::requestFullAccessToEvents()
{
    co_return true;
}

EventPredicate EventStore::predicateForEvents(const QDateTime& start, const QDateTime& end) const
{
    return {start, end};
}

QList<Event> EventStore::events(const EventPredicate&) const
{
    return {};
}

void EventStore::setChangeDebounceInterval(int) {}

int EventStore::changeDebounceInterval() const
{
    return 500;
}

QCoro::Task<bool> EventStore::reload()
{
    co_return true;
}

QCoro::Task<> EventStore::reloadAfterChange()
{
    co_return;
}

} // namespace hourlet::platform::calendar
