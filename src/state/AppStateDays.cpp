// Day selection, daily maintenance, calendar enabling, the task watch and the block commands.

#include "state/AppState.h"

#include "state/CalendarError.h"
#include "state/Detach.h"
#include "state/NewBlockStart.h"
#include "platform/Clock.h"
#include "platform/DayChangeNotifier.h"
#include "platform/Logging.h"
#include "platform/UserDefaults.h"

#include <QPointer>

namespace hourlet::state {

using platform::Clock;

namespace {

const QString lastCarryForwardDateKey = QStringLiteral("lastCarryForwardDate");
constexpr qint64 purgeAgeDays = 7;
constexpr double orphanGraceSeconds = 3600;
constexpr qint64 newBlockDuration = 30;
const QString newBlockTitle = QStringLiteral("Untitled");

// Shows a failed block command and writes it to the store log.
AppError logStoreFailure()
{
    AppError error = captureCurrentError();
    qCCritical(lcStore, "Store operation failed: %s", qUtf8Printable(error->description()));
    return error;
}

} // namespace

QCoro::Task<> AppState::selectDate(QDateTime date)
{
    QPointer<AppState> self(this);
    const QUuid token = QUuid::createUuid();
    setDateChangeToken(token);
    setSelectedDate(date);
    if (const auto store = m_scheduleStore) {
        try {
            auto loading = store->loadBlocks(date);
            co_await std::move(loading);
        } catch (...) {
            // The lists keep what they had; a failed day selection is not shown.
        }
        if (!self)
            co_return;
    }
    if (m_dateChangeToken == token && m_showCalendarEvents)
        m_calendarProvider->loadEvents(date);
}

QCoro::Task<> AppState::changeDay(qint64 days)
{
    // Calendar days in local time, so the time of day stays across a daylight-saving change.
    QDateTime moved = m_selectedDate.addDays(days);
    if (!moved.isValid())
        moved = m_selectedDate;
    auto selecting = selectDate(moved);
    co_await std::move(selecting);
}

void AppState::installDayChangeObserver()
{
    disconnect(m_dayChangeObserver);
    m_dayChangeObserver = connect(
        platform::DayChangeNotifier::instance(), &platform::DayChangeNotifier::dayChanged, this,
        [this] { detach(respondToDayChange()); }, Qt::QueuedConnection);
}

QCoro::Task<> AppState::respondToDayChange()
{
    dailyMaintenance();
    // A selection of yesterday or earlier moves to today; today or a later day is loaded again.
    const QDateTime now = Clock::now();
    const QDateTime day = m_selectedDate < now.date().startOfDay() ? now : m_selectedDate;
    auto selecting = selectDate(day);
    co_await std::move(selecting);
}

void AppState::dailyMaintenance()
{
    const auto store = m_scheduleStore;
    if (!store)
        return;
    if (!m_clearAtMidnight) {
        carryForwardIfNeeded(Clock::now());
        return;
    }
    QDateTime cutoff = Clock::now().addDays(-purgeAgeDays);
    if (!cutoff.isValid())
        cutoff = Clock::now();
    try {
        store->deleteBlocks(cutoff);
    } catch (...) {
        setError(captureCurrentError());
    }
}

void AppState::carryForwardIfNeeded(const QDateTime& date)
{
    const QString today = store::ScheduleStore::dateFormatter().string(date);
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const std::optional<QString> lastCarried = defaults.stringForKey(lastCarryForwardDateKey);
    // At most once per day; a stored later day (the clock went back) counts as done too.
    if (lastCarried && !(*lastCarried < today))
        return;
    if (const auto store = m_scheduleStore) {
        try {
            store->carryForwardStandaloneBlocks(date, lastCarried);
        } catch (...) {
            setError(captureCurrentError());
            return;
        }
    }
    defaults.setString(today, lastCarryForwardDateKey);
}

QCoro::Task<> AppState::enableCalendar()
{
    QPointer<AppState> self(this);
    auto asking = m_calendarProvider->requestAccess();
    co_await std::move(asking);
    // Switched off while access was asked for: nothing may be loaded or watched for a
    // setting that is off, and a refusal no longer matters.
    if (!self || !m_showCalendarEvents)
        co_return;
    if (m_calendarProvider->accessDenied()) {
        setError(std::make_shared<CalendarError>(CalendarError::accessDenied));
        setShowCalendarEvents(false);
        co_return;
    }
    if (!m_calendarProvider->accessGranted())
        co_return;
    m_calendarProvider->loadEvents(m_selectedDate);
    disconnect(m_calendarObserver);
    m_calendarObserver = connect(
        m_calendarProvider->store(), &sources::CalendarProvider::EventStore::changed, this,
        [this] {
            if (m_showCalendarEvents)
                m_calendarProvider->loadEvents(m_selectedDate);
        },
        Qt::QueuedConnection);
}

void AppState::observeTasks()
{
    if (m_taskWatchArmed)
        return;
    armTaskWatch();
}

void AppState::armTaskWatch()
{
    m_taskWatchArmed = true;
    // Fires once, at the first change of the provider or of its task list; the sweep then runs
    // as a task of its own and arms the watch again on the provider of that moment.
    auto fire = [this] {
        for (const auto& connection : std::as_const(m_taskWatch))
            disconnect(connection);
        m_taskWatch.clear();
        QMetaObject::invokeMethod(
            this,
            [this] {
                reconcileOrphans();
                armTaskWatch();
            },
            Qt::QueuedConnection);
    };
    m_taskWatch = {connect(this, &AppState::taskProviderChanged, this, fire)};
    if (m_taskProvider)
        m_taskWatch.append(connect(m_taskProvider.get(), &sources::TaskProvider::tasksChanged, this, fire));
}

void AppState::reconcileOrphans()
{
    const auto store = m_scheduleStore;
    const auto provider = m_taskProvider;
    // An empty or failed read never counts as every task being gone.
    if (!store || !provider || provider->tasks().isEmpty() || provider->error())
        return;
    // The identifiers of a list of tens of thousands of tasks are not gathered here: the provider
    // hands them over with the list, gathered off the main thread.
    const std::shared_ptr<const sources::TaskIndex> taskIDs = provider->taskIndex();
    QList<store::TimeBlock> orphans;
    try {
        orphans = store->detectOrphanedTimeBlocksAgainst([&taskIDs](const QString& id) { return taskIDs->contains(id); },
                                                         Clock::secondsSince1970(), orphanGraceSeconds);
    } catch (...) {
        return;
    }
    for (const auto& block : std::as_const(orphans)) {
        try {
            store->deleteTimeBlock(block.id);
        } catch (...) {
            // The next sweep finds it again.
        }
    }
}

void AppState::newStandaloneBlock()
{
    const auto store = m_scheduleStore;
    if (!store)
        return;
    const qint64 start = newBlockStart(m_selectedDate, Clock::now(), m_startHour, m_endHour);
    try {
        const auto block = store->addStandaloneBlock(newBlockTitle, m_selectedDate, start, newBlockDuration, 0);
        setSelectedBlockID(block.id);
    } catch (...) {
        setError(logStoreFailure());
    }
}

void AppState::clearSelectedDay()
{
    const auto store = m_scheduleStore;
    if (!store)
        return;
    try {
        store->clearDay(m_selectedDate);
    } catch (...) {
        setError(logStoreFailure());
    }
}

} // namespace hourlet::state
