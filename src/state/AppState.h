#pragma once

#include "state/AppError.h"
#include "state/AppearanceMode.h"
#include "state/CategoryExpansionState.h"
#include "platform/Cancellation.h"
#include "sync/ScheduleSyncEngine.h"
#include "sources/CalendarProvider.h"
#include "sources/TaskProvider.h"
#include "store/ScheduleStore.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace hourlet::sources {
class DatabaseAccessManager;
}

namespace hourlet::state {

// The program's one central state: the user's settings (kept in the user defaults), the selected
// day and block, the task and calendar sources, the folder access, the open schedule store, the
// running sync engine, the last error to show, and the bookkeeping of start-up, demo mode and sync.
//
// Lives on the main thread. Every field is an observable property: assigning it emits its change
// signal unless the value is equal to the current one; the providers, store, engine, error,
// expansion map and observer registrations signal on every assignment. Every assignment of a
// setting is written back to the user defaults at once, also when the value is unchanged.
//
// The operations never throw: a failure goes into `error` (the last one wins) or is dropped.
// Each asynchronous operation checks after every wait that the state still exists.
class AppState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::shared_ptr<hourlet::sources::TaskProvider> taskProvider READ taskProvider WRITE setTaskProvider NOTIFY taskProviderChanged)
    Q_PROPERTY(std::shared_ptr<hourlet::store::ScheduleStore> scheduleStore READ scheduleStore NOTIFY scheduleStoreChanged)
    Q_PROPERTY(hourlet::sources::CalendarProvider* calendarProvider READ calendarProvider CONSTANT)
    Q_PROPERTY(QDateTime selectedDate READ selectedDate NOTIFY selectedDateChanged)
    Q_PROPERTY(std::optional<QString> selectedBlockID READ selectedBlockID WRITE setSelectedBlockID NOTIFY selectedBlockIDChanged)
    Q_PROPERTY(bool needsOnboarding READ needsOnboarding NOTIFY needsOnboardingChanged)
    Q_PROPERTY(hourlet::state::AppError error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(QString syncProblem READ syncProblem NOTIFY syncProblemChanged)
    Q_PROPERTY(hourlet::state::CategoryExpansionMap categoryExpansion READ categoryExpansion WRITE setCategoryExpansion NOTIFY categoryExpansionChanged)
    Q_PROPERTY(qint64 timeFormatRevision READ timeFormatRevision NOTIFY timeFormatRevisionChanged)
    Q_PROPERTY(qint64 startHour READ startHour WRITE setStartHour NOTIFY startHourChanged)
    Q_PROPERTY(qint64 endHour READ endHour WRITE setEndHour NOTIFY endHourChanged)
    Q_PROPERTY(hourlet::state::AppearanceMode appearanceMode READ appearanceMode WRITE setAppearanceMode NOTIFY appearanceModeChanged)
    Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY textScaleChanged)
    Q_PROPERTY(bool hideEmptyCategories READ hideEmptyCategories WRITE setHideEmptyCategories NOTIFY hideEmptyCategoriesChanged)
    Q_PROPERTY(bool hideEmptyProjects READ hideEmptyProjects WRITE setHideEmptyProjects NOTIFY hideEmptyProjectsChanged)
    Q_PROPERTY(bool showCurrentTimeLine READ showCurrentTimeLine WRITE setShowCurrentTimeLine NOTIFY showCurrentTimeLineChanged)
    Q_PROPERTY(bool showDates READ showDates WRITE setShowDates NOTIFY showDatesChanged)
    Q_PROPERTY(bool clearAtMidnight READ clearAtMidnight WRITE setClearAtMidnight NOTIFY clearAtMidnightChanged)
    Q_PROPERTY(bool hideScheduledTasks READ hideScheduledTasks WRITE setHideScheduledTasks NOTIFY hideScheduledTasksChanged)
    Q_PROPERTY(bool showCalendarEvents READ showCalendarEvents WRITE setShowCalendarEvents NOTIFY showCalendarEventsChanged)
    Q_PROPERTY(bool iCloudSyncEnabled READ iCloudSyncEnabled WRITE setICloudSyncEnabled NOTIFY iCloudSyncEnabledChanged)
    Q_PROPERTY(std::shared_ptr<hourlet::sync::ScheduleSyncEngine> syncEngine READ syncEngine NOTIFY syncEngineChanged)
    Q_PROPERTY(bool isDemoMode READ isDemoMode NOTIFY isDemoModeChanged)
    Q_PROPERTY(bool hasInitialized READ hasInitialized NOTIFY hasInitializedChanged)
    Q_PROPERTY(QUuid dateChangeToken READ dateChangeToken NOTIFY dateChangeTokenChanged)
    Q_PROPERTY(bool clearDayConfirmationPending READ clearDayConfirmationPending WRITE setClearDayConfirmationPending NOTIFY clearDayConfirmationPendingChanged)
    Q_PROPERTY(QUuid syncStartToken READ syncStartToken NOTIFY syncStartTokenChanged)
    Q_PROPERTY(std::shared_ptr<hourlet::platform::Cancellation> syncRetryTask READ syncRetryTask NOTIFY syncRetryTaskChanged)
    Q_PROPERTY(qint64 syncRetryAttempt READ syncRetryAttempt NOTIFY syncRetryAttemptChanged)
    Q_PROPERTY(QSet<QString> scheduledTaskIDs READ scheduledTaskIDs NOTIFY scheduledTaskIDsChanged)

public:
    // Registers, reads and corrects the settings and starts watching the locale. Never fails.
    explicit AppState(QObject* parent = nullptr);
    // The same with a given folder-access manager (tests answer its folder chooser themselves).
    explicit AppState(std::unique_ptr<sources::DatabaseAccessManager> databaseAccessManager,
                      QObject* parent = nullptr);
    ~AppState() override;

    // ---- Fields

    std::shared_ptr<sources::TaskProvider> taskProvider() const { return m_taskProvider; }
    void setTaskProvider(std::shared_ptr<sources::TaskProvider> provider);
    std::shared_ptr<store::ScheduleStore> scheduleStore() const { return m_scheduleStore; }
    sources::CalendarProvider* calendarProvider() const { return m_calendarProvider; }
    sources::DatabaseAccessManager& databaseAccessManager() const { return *m_databaseAccessManager; }
    QDateTime selectedDate() const { return m_selectedDate; }
    std::optional<QString> selectedBlockID() const { return m_selectedBlockID; }
    void setSelectedBlockID(std::optional<QString> id);
    bool needsOnboarding() const { return m_needsOnboarding; }
    AppError error() const { return m_error; }
    void setError(AppError error);
    // What keeps sync from working until the user mends it, as the alert said it; empty while
    // there is nothing. It stays after the alert is dismissed, until a sync goes through.
    QString syncProblem() const { return m_syncProblem; }
    void setSyncProblem(QString problem);
    CategoryExpansionMap categoryExpansion() const { return m_categoryExpansion; }
    void setCategoryExpansion(CategoryExpansionMap expansion);
    qint64 timeFormatRevision() const { return m_timeFormatRevision; }
    std::shared_ptr<sync::ScheduleSyncEngine> syncEngine() const { return m_syncEngine; }
    bool isDemoMode() const { return m_isDemoMode; }
    bool hasInitialized() const { return m_hasInitialized; }
    QUuid dateChangeToken() const { return m_dateChangeToken; }
    bool clearDayConfirmationPending() const { return m_clearDayConfirmationPending; }
    void setClearDayConfirmationPending(bool pending);
    QUuid syncStartToken() const { return m_syncStartToken; }
    // The pending sync retry, cancelled through this handle; empty when none is pending.
    std::shared_ptr<platform::Cancellation> syncRetryTask() const { return m_syncRetryTask; }
    qint64 syncRetryAttempt() const { return m_syncRetryAttempt; }
    // When the sync engines this state starts send, fetch and retry on their own; tests shorten
    // the delays. Takes effect at the next start.
    void setSyncScheduling(platform::cloud::SyncScheduling scheduling) { m_syncScheduling = scheduling; }

    // The task identifiers of the time blocks of the loaded day; empty without a store.
    QSet<QString> scheduledTaskIDs() const;

    // ---- Settings (each assignment is written back to the user defaults)

    qint64 startHour() const { return m_startHour; }
    void setStartHour(qint64 hour);
    qint64 endHour() const { return m_endHour; }
    void setEndHour(qint64 hour);
    AppearanceMode appearanceMode() const { return m_appearanceMode; }
    void setAppearanceMode(AppearanceMode mode);
    double textScale() const { return m_textScale; }
    void setTextScale(double scale);
    bool hideEmptyCategories() const { return m_hideEmptyCategories; }
    void setHideEmptyCategories(bool hide);
    bool hideEmptyProjects() const { return m_hideEmptyProjects; }
    void setHideEmptyProjects(bool hide);
    bool showCurrentTimeLine() const { return m_showCurrentTimeLine; }
    void setShowCurrentTimeLine(bool show);
    bool showDates() const { return m_showDates; }
    void setShowDates(bool show);
    bool clearAtMidnight() const { return m_clearAtMidnight; }
    void setClearAtMidnight(bool clear);
    bool hideScheduledTasks() const { return m_hideScheduledTasks; }
    void setHideScheduledTasks(bool hide);
    bool showCalendarEvents() const { return m_showCalendarEvents; }
    // True also starts enableCalendar; false empties the calendar provider's events.
    void setShowCalendarEvents(bool show);
    bool iCloudSyncEnabled() const { return m_iCloudSyncEnabled; }
    // True restarts the sync start (after cancelling a pending retry); false stops sync.
    void setICloudSyncEnabled(bool enabled);

    // ---- Start-up, schedule loading, folder connection and demo mode

    // The start-up sequence; runs once until demo mode is left.
    QCoro::Task<> initialize();
    // Opens a new schedule store and sets up what depends on it.
    QCoro::Task<> loadSchedule();
    // Asks the user for the Things 3 folder and loads from it (not in demo mode).
    QCoro::Task<> connectDatabase();
    // "Change Things 3 Database…": leaves demo mode first when it is on.
    QCoro::Task<> changeDatabase();
    QCoro::Task<> enterDemoMode();
    QCoro::Task<> exitDemoMode();
    // Fills the selected day of an empty demo schedule with sample blocks.
    void seedDemoSchedule();

    // ---- Day selection, daily maintenance and watches

    // The only way the selected day changes. Only the newest selection loads calendar events.
    QCoro::Task<> selectDate(QDateTime date);
    // Moves the selection by whole calendar days, keeping the time of day.
    QCoro::Task<> changeDay(qint64 days);
    // Runs the maintenance and reloads the day at each calendar-day change; replaces an earlier
    // observer.
    void installDayChangeObserver();
    // Purges blocks older than 7 days, or carries standalone blocks forward once per day.
    void dailyMaintenance();
    void carryForwardIfNeeded(const QDateTime& date);
    // Asks for calendar access, loads the selected day's events and watches the calendars.
    QCoro::Task<> enableCalendar();
    // Arms the one task watch that sweeps orphaned time blocks at each change of the task list.
    void observeTasks();
    // Marks time blocks whose task is missing and deletes those missing for an hour.
    void reconcileOrphans();
    // New Time Block: a 30-minute "Untitled" block on the selected day, then selected.
    void newStandaloneBlock();
    // Deletes every block of the selected day.
    void clearSelectedDay();

    // ---- Sync start and retry

    QCoro::Task<> startSync();
    // Arms one delayed retry of startSync; at most one is pending.
    void scheduleSyncRetry();
    void cancelSyncRetry(bool resetAttempt);
    // The sync engine's notice that the account signed out or switched.
    void handleAccountChanged();

Q_SIGNALS:
    void taskProviderChanged();
    void scheduleStoreChanged();
    void selectedDateChanged();
    void selectedBlockIDChanged();
    void needsOnboardingChanged();
    void errorChanged();
    void syncProblemChanged();
    void categoryExpansionChanged();
    void timeFormatRevisionChanged();
    void startHourChanged();
    void endHourChanged();
    void appearanceModeChanged();
    void textScaleChanged();
    void hideEmptyCategoriesChanged();
    void hideEmptyProjectsChanged();
    void showCurrentTimeLineChanged();
    void showDatesChanged();
    void clearAtMidnightChanged();
    void hideScheduledTasksChanged();
    void showCalendarEventsChanged();
    void iCloudSyncEnabledChanged();
    void syncEngineChanged();
    void isDemoModeChanged();
    void hasInitializedChanged();
    void dateChangeTokenChanged();
    void clearDayConfirmationPendingChanged();
    void syncStartTokenChanged();
    void syncRetryTaskChanged();
    void syncRetryAttemptChanged();
    void scheduledTaskIDsChanged();

private:
    // The two halves of loadSchedule(): the store opened and its day read (with sync started
    // and the daily maintenance done), then the calendar, the day-change observer and the
    // task watch.
    QCoro::Task<> openSchedule();
    QCoro::Task<> followSchedule();
    void readSettings();
    void correctSettings();
    // Stores the value and signals when it differs from the current one.
    template<class T>
    void assignField(T& field, const T& value, void (AppState::*changed)());
    template<class T>
    void assignSetting(T& field, T value, const QString& key, void (AppState::*changed)());

    void setScheduleStore(std::shared_ptr<store::ScheduleStore> store);
    void setSelectedDate(const QDateTime& date);
    void setNeedsOnboarding(bool needs);
    void setSyncEngine(std::shared_ptr<sync::ScheduleSyncEngine> engine);
    void setIsDemoMode(bool demo);
    void setHasInitialized(bool initialized);
    void setDateChangeToken(const QUuid& token);
    void setSyncStartToken(const QUuid& token);
    void setSyncRetryTask(std::shared_ptr<platform::Cancellation> task);
    void setSyncRetryAttempt(qint64 attempt);

    QCoro::Task<> respondToDayChange();
    static QCoro::Task<> runSyncRetry(QPointer<AppState> state, std::shared_ptr<platform::Cancellation> cancellation,
                                      double delaySeconds);
    void armTaskWatch();
    // Stops sync for the state's current engine and pending start (demo mode, sync switched off).
    void stopSync();

    std::shared_ptr<sources::TaskProvider> m_taskProvider;
    std::shared_ptr<store::ScheduleStore> m_scheduleStore;
    sources::CalendarProvider* m_calendarProvider = nullptr;
    std::unique_ptr<sources::DatabaseAccessManager> m_databaseAccessManager;
    QDateTime m_selectedDate;
    std::optional<QString> m_selectedBlockID;
    bool m_needsOnboarding = false;
    AppError m_error;
    QString m_syncProblem;
    CategoryExpansionMap m_categoryExpansion;
    // The watches of the day, the calendars and the locale; installing one again replaces it.
    QMetaObject::Connection m_dayChangeObserver;
    QMetaObject::Connection m_calendarObserver;
    QMetaObject::Connection m_localeChangeObserver;
    qint64 m_timeFormatRevision = 0;

    qint64 m_startHour = 9;
    qint64 m_endHour = 17;
    AppearanceMode m_appearanceMode = AppearanceMode::automatic;
    double m_textScale = 1.0;
    bool m_hideEmptyCategories = true;
    bool m_hideEmptyProjects = true;
    bool m_showCurrentTimeLine = true;
    bool m_showDates = true;
    bool m_clearAtMidnight = true;
    bool m_hideScheduledTasks = true;
    bool m_showCalendarEvents = false;
    bool m_iCloudSyncEnabled = false;

    std::shared_ptr<sync::ScheduleSyncEngine> m_syncEngine;
    bool m_isDemoMode = false;
    bool m_hasInitialized = false;
    QUuid m_dateChangeToken;
    bool m_clearDayConfirmationPending = false;
    QUuid m_syncStartToken;
    std::shared_ptr<platform::Cancellation> m_syncRetryTask;
    qint64 m_syncRetryAttempt = 0;
    platform::cloud::SyncScheduling m_syncScheduling;

    // The task watch: armed once by the first schedule load, then re-armed after every change.
    bool m_taskWatchArmed = false;
    QList<QMetaObject::Connection> m_taskWatch;
    QMetaObject::Connection m_scheduledTasksWatch;
};

} // namespace hourlet::state
