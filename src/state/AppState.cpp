/*
 * Holds the application's state: settings persisted in UserDefaults, the task and calendar
 * providers, the schedule store, the sync engine, and the selection, error and sync fields it
 * notifies about. The constructor registers defaults, reads the stored settings and repairs
 * inconsistent ones. It then bumps a time-format revision on each locale change. Field setters go
 * through assignField, which stores a value and notifies only when it changes. Settings also go
 * through assignSetting, which writes the value back to UserDefaults. Switching calendar events or
 * sync on starts coroutines that nobody awaits, and switching them off clears or stops that work.
 */
#include "state/AppState.h"

#include "state/Detach.h"
#include "platform/Clock.h"
#include "platform/LocaleChangeNotifier.h"
#include "platform/UserDefaults.h"
#include "sources/DatabaseAccessManager.h"
#include "sources/Things3Provider.h"

#include <QCoreApplication>
#include <QVariantMap>

#include <algorithm>

namespace hourlet::state {

using platform::UserDefaults;

namespace {

namespace key {
const QString startHour = QStringLiteral("startHour");
const QString endHour = QStringLiteral("endHour");
const QString appearanceMode = QStringLiteral("appearanceMode");
const QString textScale = QStringLiteral("textScale");
const QString hideEmptyCategories = QStringLiteral("hideEmptyCategories");
const QString hideEmptyProjects = QStringLiteral("hideEmptyProjects");
const QString showCurrentTimeLine = QStringLiteral("showCurrentTimeLine");
const QString showDates = QStringLiteral("showDates");
const QString clearAtMidnight = QStringLiteral("clearAtMidnight");
const QString hideScheduledTasks = QStringLiteral("hideScheduledTasks");
const QString showCalendarEvents = QStringLiteral("showCalendarEvents");
const QString iCloudSyncEnabled = QStringLiteral("iCloudSyncEnabled");
} // namespace key

// The last hour at which the grid may start, so that it still shows one hour.
constexpr qint64 latestStartHour = 22;

// The constructor registers these before readSettings, so a key never written reads as the value
// here; a first start, for example, shows the hours 9 to 17.
void registerSettingDefaults()
{
    UserDefaults::standard().registerDefaults(QVariantMap{
        {key::startHour, qint64(9)},
        {key::endHour, qint64(17)},
        {key::appearanceMode, qint64(0)},
        {key::textScale, 1.0},
        {key::hideEmptyCategories, true},
        {key::hideEmptyProjects, true},
        {key::showCurrentTimeLine, true},
        {key::showDates, true},
        {key::clearAtMidnight, true},
        {key::hideScheduledTasks, true},
        {key::showCalendarEvents, false},
        {key::iCloudSyncEnabled, false},
    });
}

// There is one overload per setting type, so assignSetting can persist any field with the same
// call; the field's type picks the overload.
void writeSetting(qint64 value, const QString& key)
{
    UserDefaults::standard().setInteger(value, key);
}

void writeSetting(double value, const QString& key)
{
    UserDefaults::standard().setDouble(value, key);
}

void writeSetting(bool value, const QString& key)
{
    UserDefaults::standard().setBool(value, key);
}

// An appearance mode is stored as its raw integer, which readSettings maps back to a mode.
void writeSetting(AppearanceMode value, const QString& key)
{
    UserDefaults::standard().setInteger(rawValue(value), key);
}

// Releases an object from the event loop rather than now: the object may be the one whose
// callback is running (the sync engine reports an account change from inside itself).
template<class T>
void releaseLater(std::shared_ptr<T> object)
{
    if (object)
        QMetaObject::invokeMethod(QCoreApplication::instance(), [object] {}, Qt::QueuedConnection);
}

} // namespace

// Delegates with a default DatabaseAccessManager; the other constructor lets a caller supply its
// own.
AppState::AppState(QObject* parent) : AppState(std::make_unique<sources::DatabaseAccessManager>(), parent) {}

AppState::AppState(std::unique_ptr<sources::DatabaseAccessManager> databaseAccessManager, QObject* parent)
    : QObject(parent),
      m_taskProvider(std::make_shared<sources::Things3Provider>()),
      m_calendarProvider(new sources::CalendarProvider(this)),
      m_databaseAccessManager(std::move(databaseAccessManager)),
      m_selectedDate(platform::Clock::now()),
      m_dateChangeToken(QUuid::createUuid()),
      m_syncStartToken(QUuid::createUuid())
{
    registerSettingDefaults();
    readSettings();
    // Repair comes after reading, so values stored out of range are fixed and written back through
    // the setters.
    correctSettings();

    // The connection is queued, so the bump and its signal run on a later event-loop pass rather
    // than inside the notifier's emission. Using this as the context ends the connection when the
    // state is destroyed.
    m_localeChangeObserver = connect(
        platform::LocaleChangeNotifier::instance(), &platform::LocaleChangeNotifier::localeChanged, this,
        [this] {
            ++m_timeFormatRevision;
            emit timeFormatRevisionChanged();
        },
        Qt::QueuedConnection);
}

AppState::~AppState()
{
    // A pending retry would only find the state gone; ending it now frees its sleep.
    if (m_syncRetryTask)
        m_syncRetryTask->cancel();
}

// An appearance raw value that matches no mode falls back to automatic.
void AppState::readSettings()
{
    const UserDefaults& defaults = UserDefaults::standard();
    m_startHour = defaults.integerForKey(key::startHour);
    m_endHour = defaults.integerForKey(key::endHour);
    m_appearanceMode = appearanceModeFromRawValue(defaults.integerForKey(key::appearanceMode))
                           .value_or(AppearanceMode::automatic);
    m_textScale = defaults.doubleForKey(key::textScale);
    m_hideEmptyCategories = defaults.boolForKey(key::hideEmptyCategories);
    m_hideEmptyProjects = defaults.boolForKey(key::hideEmptyProjects);
    m_showCurrentTimeLine = defaults.boolForKey(key::showCurrentTimeLine);
    m_showDates = defaults.boolForKey(key::showDates);
    m_clearAtMidnight = defaults.boolForKey(key::clearAtMidnight);
    m_hideScheduledTasks = defaults.boolForKey(key::hideScheduledTasks);
    m_showCalendarEvents = defaults.boolForKey(key::showCalendarEvents);
    m_iCloudSyncEnabled = defaults.boolForKey(key::iCloudSyncEnabled);
}

void AppState::correctSettings()
{
    // Only a scale of exactly 0 is reset, to 1.0, and that value is written back.
    if (m_textScale == 0.0)
        setTextScale(1.0);
    // Start 23, end 5: start becomes min(23, 22) = 22, then end becomes 23. Start 10, end 10:
    // start stays 10 and end becomes 11. End is computed from the already clamped start, so the
    // two calls must stay in this order.
    if (m_startHour >= m_endHour) {
        setStartHour(std::min(m_startHour, latestStartHour));
        setEndHour(m_startHour + 1);
    }
}

template<class T>
void AppState::assignField(T& field, const T& value, void (AppState::*changed)())
{
    // Setting the same value again emits nothing; the member pointer names which change signal to
    // emit.
    if (field == value)
        return;
    field = value;
    emit(this->*changed)();
}

template<class T>
void AppState::assignSetting(T& field, T value, const QString& key, void (AppState::*changed)())
{
    // A double that is not a number is never equal to the current value, so it always notifies.
    assignField(field, value, changed);
    // The value is written to UserDefaults even when it is unchanged.
    writeSetting(value, key);
}

void AppState::setStartHour(qint64 hour)
{
    assignSetting(m_startHour, hour, key::startHour, &AppState::startHourChanged);
}

void AppState::setEndHour(qint64 hour)
{
    assignSetting(m_endHour, hour, key::endHour, &AppState::endHourChanged);
}

void AppState::setAppearanceMode(AppearanceMode mode)
{
    assignSetting(m_appearanceMode, mode, key::appearanceMode, &AppState::appearanceModeChanged);
}

void AppState::setTextScale(double scale)
{
    assignSetting(m_textScale, scale, key::textScale, &AppState::textScaleChanged);
}

void AppState::setHideEmptyCategories(bool hide)
{
    assignSetting(m_hideEmptyCategories, hide, key::hideEmptyCategories, &AppState::hideEmptyCategoriesChanged);
}

void AppState::setHideEmptyProjects(bool hide)
{
    assignSetting(m_hideEmptyProjects, hide, key::hideEmptyProjects, &AppState::hideEmptyProjectsChanged);
}

void AppState::setShowCurrentTimeLine(bool show)
{
    assignSetting(m_showCurrentTimeLine, show, key::showCurrentTimeLine, &AppState::showCurrentTimeLineChanged);
}

void AppState::setShowDates(bool show)
{
    assignSetting(m_showDates, show, key::showDates, &AppState::showDatesChanged);
}

void AppState::setClearAtMidnight(bool clear)
{
    assignSetting(m_clearAtMidnight, clear, key::clearAtMidnight, &AppState::clearAtMidnightChanged);
}

void AppState::setHideScheduledTasks(bool hide)
{
    assignSetting(m_hideScheduledTasks, hide, key::hideScheduledTasks, &AppState::hideScheduledTasksChanged);
}

void AppState::setShowCalendarEvents(bool show)
{
    assignSetting(m_showCalendarEvents, show, key::showCalendarEvents, &AppState::showCalendarEventsChanged);
    // detach runs enableCalendar without waiting, so the setter returns before the calendar is
    // enabled; switching off empties the provider's events at once.
    if (show)
        detach(enableCalendar());
    else
        m_calendarProvider->setEvents({});
}

void AppState::setICloudSyncEnabled(bool enabled)
{
    assignSetting(m_iCloudSyncEnabled, enabled, key::iCloudSyncEnabled, &AppState::iCloudSyncEnabledChanged);
    // Enabling cancels any pending retry first and then starts sync without awaiting it; disabling
    // goes through stopSync.
    if (enabled) {
        cancelSyncRetry(true);
        detach(startSync());
    } else {
        stopSync();
    }
}

// ---- Fields

void AppState::setTaskProvider(std::shared_ptr<sources::TaskProvider> provider)
{
    // There is no equality check here: setting the same provider again still emits.
    m_taskProvider = std::move(provider);
    emit taskProviderChanged();
}

void AppState::setScheduleStore(std::shared_ptr<store::ScheduleStore> store)
{
    // The old store's connection is dropped before the store is replaced, so the old store's
    // timeBlocksChanged no longer reaches this state. With no store, no connection is made.
    disconnect(m_scheduledTasksWatch);
    m_scheduleStore = std::move(store);
    if (m_scheduleStore)
        m_scheduledTasksWatch = connect(m_scheduleStore.get(), &store::ScheduleStore::timeBlocksChanged, this,
                                        &AppState::scheduledTaskIDsChanged);
    emit scheduleStoreChanged();
    // Both signals fire even for the same store, since the scheduled IDs derive from whichever
    // store is now set.
    emit scheduledTaskIDsChanged();
}

QSet<QString> AppState::scheduledTaskIDs() const
{
    // Each task appears once however many blocks it has, and the set is empty without a store.
    QSet<QString> ids;
    if (m_scheduleStore) {
        for (const auto& block : m_scheduleStore->timeBlocks())
            ids.insert(block.taskUUID);
    }
    return ids;
}

void AppState::setSelectedDate(const QDateTime& date)
{
    assignField(m_selectedDate, date, &AppState::selectedDateChanged);
}

void AppState::setSelectedBlockID(std::optional<QString> id)
{
    assignField(m_selectedBlockID, id, &AppState::selectedBlockIDChanged);
}

void AppState::setNeedsOnboarding(bool needs)
{
    assignField(m_needsOnboarding, needs, &AppState::needsOnboardingChanged);
}

void AppState::setError(AppError error)
{
    // Always notifies, even when the same error or an empty one is set again.
    m_error = std::move(error);
    emit errorChanged();
}

void AppState::setSyncProblem(QString problem)
{
    assignField(m_syncProblem, std::move(problem), &AppState::syncProblemChanged);
}

void AppState::setCategoryExpansion(CategoryExpansionMap expansion)
{
    m_categoryExpansion = std::move(expansion);
    emit categoryExpansionChanged();
}

void AppState::setSyncEngine(std::shared_ptr<sync::ScheduleSyncEngine> engine)
{
    // std::exchange installs the new engine first and hands the old one to releaseLater, which
    // keeps it alive until a later event-loop pass.
    releaseLater(std::exchange(m_syncEngine, std::move(engine)));
    emit syncEngineChanged();
    // What the engine that went could not do says nothing about the next one.
    setSyncProblem({});
}

void AppState::setIsDemoMode(bool demo)
{
    assignField(m_isDemoMode, demo, &AppState::isDemoModeChanged);
}

void AppState::setHasInitialized(bool initialized)
{
    assignField(m_hasInitialized, initialized, &AppState::hasInitializedChanged);
}

void AppState::setDateChangeToken(const QUuid& token)
{
    assignField(m_dateChangeToken, token, &AppState::dateChangeTokenChanged);
}

void AppState::setClearDayConfirmationPending(bool pending)
{
    assignField(m_clearDayConfirmationPending, pending, &AppState::clearDayConfirmationPendingChanged);
}

void AppState::setSyncStartToken(const QUuid& token)
{
    assignField(m_syncStartToken, token, &AppState::syncStartTokenChanged);
}

void AppState::setSyncRetryTask(std::shared_ptr<platform::Cancellation> task)
{
    // Shared pointers compare by the object they hold, so a retry task counts as changed only when
    // it is a different object.
    assignField(m_syncRetryTask, task, &AppState::syncRetryTaskChanged);
}

void AppState::setSyncRetryAttempt(qint64 attempt)
{
    assignField(m_syncRetryAttempt, attempt, &AppState::syncRetryAttemptChanged);
}

} // namespace hourlet::state
