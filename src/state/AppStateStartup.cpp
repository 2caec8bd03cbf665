// Start-up, schedule loading, folder connection and demo mode.

#include "state/AppState.h"

#include "state/DemoSchedule.h"
#include "state/Detach.h"
#include "state/OnboardingError.h"
#include "sources/DatabaseAccessManager.h"
#include "sources/MockTaskProvider.h"
#include "sources/Things3Error.h"
#include "sources/Things3Provider.h"

#include <QPointer>

namespace hourlet::state {

namespace {

// Starts a provider and waits for its first data. A provider publishes its own failures;
// anything it throws all the same is dropped, since start-up goes on regardless.
QCoro::Task<> startProvider(std::shared_ptr<sources::TaskProvider> provider)
{
    try {
        auto starting = provider->startObserving();
        co_await std::move(starting);
    } catch (...) {
    }
}

} // namespace

QCoro::Task<> AppState::initialize()
{
    if (m_hasInitialized)
        co_return;
    setHasInitialized(true);
    QPointer<AppState> self(this);

    if (sources::isDemoModeRequested()) {
        auto entering = enterDemoMode();
        co_await std::move(entering);
        co_return;
    }
    auto things = std::dynamic_pointer_cast<sources::Things3Provider>(m_taskProvider);
    if (!things) {
        auto loadingSchedule = loadSchedule();
        co_await std::move(loadingSchedule);
        co_return;
    }
    const std::optional<QString> path = m_databaseAccessManager->restoreAccess();
    if (!path) {
        setNeedsOnboarding(true);
        co_return;
    }
    things->setCustomDatabasePath(*path);
    // The day's blocks are read before the tasks: the task list shows the tasks as they arrive,
    // and a task with a block on the day is to be left out from the first, not to appear and
    // then go. The task watch starts once the tasks are there, as before.
    auto openingSchedule = openSchedule();
    co_await std::move(openingSchedule);
    if (!self)
        co_return;
    auto startingProvider = startProvider(things);
    co_await std::move(startingProvider);
    if (!self)
        co_return;
    auto followingSchedule = followSchedule();
    co_await std::move(followingSchedule);
}

QCoro::Task<> AppState::loadSchedule()
{
    QPointer<AppState> self(this);
    auto opening = openSchedule();
    co_await std::move(opening);
    if (!self)
        co_return;
    auto following = followSchedule();
    co_await std::move(following);
}

QCoro::Task<> AppState::openSchedule()
{
    QPointer<AppState> self(this);
    std::shared_ptr<store::ScheduleStore> store;
    try {
        store = std::make_shared<store::ScheduleStore>(m_isDemoMode);
    } catch (...) {
        setError(captureCurrentError());
    }

    if (store) {
        setScheduleStore(store);
        if (!m_isDemoMode) {
            // An engine stays bound to the store it was made for; one still running for the
            // store just replaced would leave the new store's changes unsent, so sync restarts
            // on the new store (from the saved engine state).
            if (m_syncEngine) {
                setSyncStartToken(QUuid::createUuid());
                setSyncEngine({});
            }
            // The start runs on beside the day load: its account check is local, but creating
            // the zone waits for the server, and a server that never answers must not keep the
            // day empty. Changes made before the engine exists are queued by its full
            // reconciliation.
            if (m_iCloudSyncEnabled)
                detach(startSync());
            dailyMaintenance();
        }
        bool loaded = false;
        try {
            auto loading = store->loadBlocks(m_selectedDate);
            co_await std::move(loading);
            loaded = true;
        } catch (...) {
            if (self)
                setError(captureCurrentError());
        }
        if (!self)
            co_return;
        if (loaded && m_isDemoMode)
            seedDemoSchedule();
    }
}

QCoro::Task<> AppState::followSchedule()
{
    QPointer<AppState> self(this);
    if (m_showCalendarEvents) {
        auto enabling = enableCalendar();
        co_await std::move(enabling);
        if (!self)
            co_return;
    }
    installDayChangeObserver();
    observeTasks();
}

QCoro::Task<> AppState::connectDatabase()
{
    auto things = std::dynamic_pointer_cast<sources::Things3Provider>(m_taskProvider);
    if (!things)
        co_return;
    QPointer<AppState> self(this);

    const sources::DatabaseAccessResult result = m_databaseAccessManager->requestAccess();
    switch (result.kind) {
    case sources::DatabaseAccessResult::Kind::cancelled:
        co_return;
    case sources::DatabaseAccessResult::Kind::noDatabase:
        setError(std::make_shared<OnboardingError>(OnboardingError::invalidSelection));
        co_return;
    case sources::DatabaseAccessResult::Kind::granted:
        break;
    }

    things->setCustomDatabasePath(result.path);
    auto startingProvider = startProvider(things);
    co_await std::move(startingProvider);
    if (!self)
        co_return;
    setNeedsOnboarding(false);
    auto loadingSchedule = loadSchedule();
    co_await std::move(loadingSchedule);
    if (!self)
        co_return;
    if (const sources::ProviderError failure = m_taskProvider->error()) {
        // Only a file this user may not read is a matter of access; a file in another format, a
        // busy or a missing database is said in the task list's own words.
        const auto* things = dynamic_cast<const sources::Things3Error*>(failure.get());
        if (things && things->kind() == sources::Things3Error::Kind::accessDenied)
            setError(std::make_shared<OnboardingError>(OnboardingError::appDataBlocked, things->detail()));
        else
            setError(failure);
    }
    if (!result.bookmarkSaved)
        setError(std::make_shared<OnboardingError>(OnboardingError::bookmarkNotSaved));
}

QCoro::Task<> AppState::changeDatabase()
{
    QPointer<AppState> self(this);
    if (m_isDemoMode) {
        auto leaving = exitDemoMode();
        co_await std::move(leaving);
        if (!self || !m_needsOnboarding)
            co_return;
    }
    auto connecting = connectDatabase();
    co_await std::move(connecting);
}

QCoro::Task<> AppState::enterDemoMode()
{
    if (m_isDemoMode)
        co_return;
    QPointer<AppState> self(this);
    setIsDemoMode(true);
    setNeedsOnboarding(false);
    setError({});
    m_taskProvider->stopObserving();
    stopSync();

    auto demoProvider = std::make_shared<sources::MockTaskProvider>();
    setTaskProvider(demoProvider);
    m_calendarProvider->setIsDemoMode(true);
    auto startingProvider = startProvider(demoProvider);
    co_await std::move(startingProvider);
    if (!self)
        co_return;
    store::ScheduleStore::deleteDemoDatabase();
    auto loadingSchedule = loadSchedule();
    co_await std::move(loadingSchedule);
}

QCoro::Task<> AppState::exitDemoMode()
{
    if (!m_isDemoMode)
        co_return;
    setIsDemoMode(false);
    m_taskProvider->stopObserving();
    setTaskProvider(std::make_shared<sources::Things3Provider>());
    m_calendarProvider->setIsDemoMode(false);
    m_calendarProvider->setEvents({});
    setScheduleStore({});
    setSyncEngine({});
    store::ScheduleStore::deleteDemoDatabase();
    setHasInitialized(false);
    auto initializing = initialize();
    co_await std::move(initializing);
}

void AppState::seedDemoSchedule()
{
    const auto store = m_scheduleStore;
    if (!store || !store->standaloneBlocks().isEmpty() || !store->timeBlocks().isEmpty())
        return;
    addDemoBlocks(*store, m_taskProvider->tasks(), m_selectedDate);
}

} // namespace hourlet::state
