// Sync start and retry.

#include "state/AppState.h"

#include "state/Detach.h"
#include "state/SyncError.h"
#include "state/SyncRetryDelay.h"
#include "platform/Sleep.h"
#include "platform/cloud/CloudContainer.h"
#include "sync/ScheduleSyncEngine.h"

#include <QPointer>

#include <chrono>

namespace hourlet::state {

namespace {

const QString containerIdentifier = QStringLiteral("iCloud.com.dayslab.DayslabForThings3");

// The account check as one call that gives the status or throws the check's failure.
QCoro::Task<platform::cloud::AccountStatus> checkAccountStatus()
{
    const auto container = platform::cloud::CloudContainerFactory::container(containerIdentifier);
    if (!container)
        co_return platform::cloud::AccountStatus::noAccount;
    auto checking = container->accountStatus();
    co_return co_await std::move(checking);
}

} // namespace

QCoro::Task<> AppState::startSync()
{
    // The demo schedule never reaches the user's account.
    if (!m_iCloudSyncEnabled || m_syncEngine || !m_scheduleStore || m_isDemoMode)
        co_return;
    QPointer<AppState> self(this);
    const auto store = m_scheduleStore;
    const QUuid token = QUuid::createUuid();
    setSyncStartToken(token);
    auto isCurrent = [this, token] { return m_iCloudSyncEnabled && m_syncStartToken == token && !m_isDemoMode; };

    platform::cloud::AccountStatus status = platform::cloud::AccountStatus::couldNotDetermine;
    AppError checkFailure;
    try {
        auto checking = checkAccountStatus();
        status = co_await std::move(checking);
    } catch (...) {
        checkFailure = captureCurrentError();
    }
    if (!self)
        co_return;
    if (checkFailure) {
        // Shown even when sync was switched off meanwhile; retried only for the current start.
        setError(checkFailure);
        if (isCurrent())
            scheduleSyncRetry();
        co_return;
    }
    if (!isCurrent())
        co_return;
    if (status != platform::cloud::AccountStatus::available) {
        setError(std::make_shared<SyncError>(SyncError::iCloudUnavailable));
        scheduleSyncRetry();
        co_return;
    }

    std::shared_ptr<sync::ScheduleSyncEngine> engine;
    try {
        engine = std::make_shared<sync::ScheduleSyncEngine>(store, sync::ScheduleSyncEngine::Environment{{}, m_syncScheduling});
    } catch (...) {
        setError(captureCurrentError());
        if (isCurrent())
            scheduleSyncRetry();
        co_return;
    }
    auto creatingZone = engine->ensureZone();
    co_await std::move(creatingZone);
    if (!self || !isCurrent())
        co_return;

    // An engine that was dropped (sync switched off, demo mode, another store) may still be
    // finishing its account check; only the engine the state holds speaks for the account.
    engine->setOnAccountChanged([weak = QPointer<AppState>(this), reporter = engine.get()] {
        if (weak && weak->m_syncEngine.get() == reporter)
            weak->handleAccountChanged();
    });
    // A failure only the user can mend (credentials, a full or unsuitable server) is shown once.
    engine->setOnSyncFailure([weak = QPointer<AppState>(this), reporter = engine.get()](AppError failure) {
        if (!weak || weak->m_syncEngine.get() != reporter)
            return;
        // The settings keep saying it until a sync goes through.
        weak->setSyncProblem(failure ? failure->description() : QString());
        if (failure)
            weak->setError(std::move(failure));
    });
    engine->queueFullReconciliation();
    setSyncEngine(engine);
    cancelSyncRetry(true);
    if (dynamic_cast<const SyncError*>(m_error.get()))
        setError({});
}

QCoro::Task<> AppState::runSyncRetry(QPointer<AppState> state, std::shared_ptr<platform::Cancellation> cancellation,
                                     double delaySeconds)
{
    // An interrupted sleep is no failure: the checks below decide what follows.
    auto sleeping = platform::Sleep::sleepFor(std::chrono::milliseconds(qint64(delaySeconds * 1000.0)), cancellation);
    co_await std::move(sleeping);
    if (cancellation->isCancelled() || !state || !state->m_iCloudSyncEnabled)
        co_return;
    // Cleared first, so that a start that fails again can arm the next retry.
    state->setSyncRetryTask({});
    auto startingSync = state->startSync();
    co_await std::move(startingSync);
}

void AppState::scheduleSyncRetry()
{
    if (!m_iCloudSyncEnabled || m_syncEngine || m_syncRetryTask || m_isDemoMode)
        return;
    const qint64 attempt = m_syncRetryAttempt;
    const double delay = syncRetryDelay(attempt);
    setSyncRetryAttempt(attempt + 1);
    auto cancellation = std::make_shared<platform::Cancellation>();
    setSyncRetryTask(cancellation);
    detach(runSyncRetry(QPointer<AppState>(this), cancellation, delay));
}

void AppState::cancelSyncRetry(bool resetAttempt)
{
    if (m_syncRetryTask)
        m_syncRetryTask->cancel();
    setSyncRetryTask({});
    if (resetAttempt && m_syncRetryAttempt != 0)
        setSyncRetryAttempt(0);
}

void AppState::handleAccountChanged()
{
    if (m_isDemoMode)
        return;
    setSyncEngine({});
    setError(std::make_shared<SyncError>(SyncError::accountChanged));
    scheduleSyncRetry();
}

void AppState::stopSync()
{
    setSyncStartToken(QUuid::createUuid());
    cancelSyncRetry(true);
    setSyncEngine({});
}

} // namespace hourlet::state
