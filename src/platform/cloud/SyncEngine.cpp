#include "platform/cloud/SyncEngine.h"

#include "platform/Clock.h"
#include "platform/Logging.h"


namespace hourlet::platform::cloud {

namespace {

using Kind = PendingRecordZoneChange::Kind;

// The change stays pending and the request is made again later: the failure passes, or the
// user fixes its cause.
bool keepsChangesPending(const CloudError& error)
{
    return error.isRetryable() || error.needsUserAction();
}

bool isZoneGone(const CloudError& error)
{
    return error.code() == CloudError::Code::zoneNotFound || error.code() == CloudError::Code::userDeletedZone;
}

const char* accountChangeName(AccountChangeType type)
{
    switch (type) {
    case AccountChangeType::signIn: return "signIn";
    case AccountChangeType::signOut: return "signOut";
    case AccountChangeType::switchAccounts: return "switchAccounts";
    }
    return "unknown";
}

// Runs an operation nobody awaits; its failure was already handled by the engine.
QCoro::Task<> runDetached(QCoro::Task<> operation)
{
    try {
        co_await std::move(operation);
    } catch (const std::exception& error) {
        qCDebug(lcSync) << "Automatic sync operation failed:" << error.what();
    }
}

// The interval a test sets in the named variable (a whole number of milliseconds above zero),
// or the program's own.
std::chrono::milliseconds intervalOrTestValue(const char* variable, std::chrono::milliseconds interval)
{
    bool valid = false;
    const qint64 milliseconds = qEnvironmentVariable(variable).toLongLong(&valid);
    if (valid && milliseconds > 0)
        return std::chrono::milliseconds(milliseconds);
    return interval;
}

} // namespace

std::chrono::milliseconds defaultFetchInterval()
{
    return intervalOrTestValue("HOURLET_TEST_SYNC_FETCH_INTERVAL_MS", std::chrono::minutes(1));
}

std::chrono::milliseconds defaultSendDelay()
{
    return intervalOrTestValue("HOURLET_TEST_SYNC_SEND_DELAY_MS", std::chrono::seconds(2));
}

SyncEngine::SyncEngine(Configuration configuration, QObject* parent)
    : QObject(parent), m_configuration(std::move(configuration)), m_state(m_configuration.stateSerialization)
{
    m_state.setChangeHandler([this](bool added) { stateChanged(added); });

    // Changes of the state are reported together: soon, and at the end of every fetch and send,
    // rather than once per change while a long send is under way.
    m_stateUpdateTimer.setSingleShot(true);
    m_stateUpdateTimer.setInterval(std::chrono::milliseconds(200));
    connect(&m_stateUpdateTimer, &QTimer::timeout, this, &SyncEngine::flushStateUpdate);

    const SyncScheduling& scheduling = m_configuration.scheduling;
    m_sendTimer.setSingleShot(true);
    m_sendTimer.setInterval(scheduling.sendDelay);
    connect(&m_sendTimer, &QTimer::timeout, this, [this] { startAutomatically(Operation::send); });
    m_fetchTimer.setInterval(scheduling.fetchInterval);
    connect(&m_fetchTimer, &QTimer::timeout, this, [this] { startAutomatically(Operation::fetch); });
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        startAutomatically(Operation::fetch);
        if (m_state.hasPendingRecordZoneChanges())
            startAutomatically(Operation::send);
    });

    if (m_configuration.container)
        connect(m_configuration.container.get(), &CloudContainer::accountChanged, this, &SyncEngine::checkAccount);

    // The owner finishes wiring the delegate after construction, so the first account check
    // and fetch wait for the event loop.
    QTimer::singleShot(0, this, [this] {
        const std::weak_ptr<int> alive = m_lifetime;
        checkAccount();
        if (alive.expired() || !m_configuration.scheduling.automatic)
            return;
        m_fetchTimer.start();
        startAutomatically(Operation::fetch);
        if (m_state.hasPendingRecordZoneChanges())
            m_sendTimer.start();
    });
}

SyncEngine::~SyncEngine()
{
    flushStateUpdate();
    m_lifetime.reset();
    // Wake every operation waiting for the slot; each sees the engine gone and ends. They are
    // resumed here and now: a queued wake-up would die with the engine and leave them waiting.
    const QList<std::coroutine_handle<>> waiters = std::exchange(m_slotWaiters, {});
    for (const std::coroutine_handle<>& waiter : waiters)
        waiter.resume();
    emit syncOperationFinished();
}

void SyncEngine::stateChanged(bool added)
{
    m_stateDirty = true;
    if (!m_stateUpdateTimer.isActive())
        m_stateUpdateTimer.start();
    if (added && m_configuration.scheduling.automatic && !m_sendTimer.isActive())
        m_sendTimer.start();
}

void SyncEngine::flushStateUpdate()
{
    if (!m_stateDirty)
        return;
    m_stateDirty = false;
    m_stateUpdateTimer.stop();
    deliver(StateUpdateEvent{m_state.serialization()});
}

void SyncEngine::deliver(SyncEngineEvent event)
{
    m_eventQueue.append(std::move(event));
    if (m_delivering || !m_configuration.delegate)
        return;
    const std::weak_ptr<int> alive = m_lifetime;
    m_delivering = true;
    while (!m_eventQueue.isEmpty()) {
        const SyncEngineEvent next = m_eventQueue.takeFirst();
        m_configuration.delegate->handleEvent(next, *this);
        if (alive.expired())
            return;
    }
    m_delivering = false;
}

bool SyncEngine::hasAccount() const
{
    return !m_configuration.container || m_configuration.container->accountIdentity().has_value();
}

void SyncEngine::checkAccount()
{
    if (!m_configuration.container)
        return;
    const std::optional<QString> current = m_configuration.container->accountIdentity();
    const std::optional<QString> previous = m_state.accountIdentity();
    if (current == previous)
        return;
    AccountChangeType changeType = AccountChangeType::switchAccounts;
    if (!previous) {
        changeType = AccountChangeType::signIn;
        m_state.setAccountIdentity(current);
    } else {
        changeType = current ? AccountChangeType::switchAccounts : AccountChangeType::signOut;
        // What was pending or fetched belonged to the other account. The reset state is not
        // reported as an update: the program clears its saved state on this event.
        m_state.resetForAccount(current);
        m_stateDirty = false;
        m_stateUpdateTimer.stop();
        m_sendTimer.stop();
    }
    qCDebug(lcSync) << "Account changed:" << accountChangeName(changeType);
    deliver(AccountChangeEvent{changeType, previous, current});
}

void SyncEngine::startAutomatically(Operation operation)
{
    if (!m_configuration.scheduling.automatic)
        return;
    // One operation of a kind waiting behind the running one does all that another would: a
    // fetch brings every change since the last, a send every pending change. Queuing one per
    // timer tick while a slow server holds the slot would only run them back to back once it
    // answers.
    if (operation == Operation::fetch) {
        if (m_fetchesWaiting == 0)
            runDetached(fetchChanges());
    } else if (m_sendsOfEverythingWaiting == 0) {
        runDetached(sendChanges());
    }
}

void SyncEngine::operationSucceeded()
{
    m_nextRetryDelay = std::chrono::milliseconds(0);
    emit syncSucceeded();
}

void SyncEngine::reportFailure(const CloudError& error)
{
    if (keepsChangesPending(error))
        operationFailedRetryably();
    emit syncFailed(error);
}

void SyncEngine::operationFailedRetryably()
{
    const SyncScheduling& scheduling = m_configuration.scheduling;
    if (!scheduling.automatic || m_retryTimer.isActive())
        return;
    m_nextRetryDelay = m_nextRetryDelay.count() == 0
        ? scheduling.retryDelay
        : std::min(m_nextRetryDelay * 2, scheduling.maximumRetryDelay);
    m_retryTimer.start(m_nextRetryDelay);
}

// Suspends the operation until the engine wakes it: when the slot is free, or when the engine
// is destroyed.
class SyncEngine::SlotWait {
public:
    explicit SlotWait(SyncEngine* engine) : m_engine(engine) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) { m_engine->m_slotWaiters.append(waiter); }
    void await_resume() const noexcept {}

private:
    SyncEngine* m_engine;
};

QCoro::Task<bool> SyncEngine::acquireOperationSlot()
{
    const std::weak_ptr<int> alive = m_lifetime;
    while (m_operationRunning) {
        co_await SlotWait(this);
        if (alive.expired())
            co_return false;
    }
    m_operationRunning = true;
    co_return true;
}

void SyncEngine::releaseOperationSlot()
{
    m_operationRunning = false;
    emit syncOperationFinished();
    // Later, from the event loop: the operation ending now is still unwinding.
    if (!m_slotWaiters.isEmpty())
        QTimer::singleShot(0, this, &SyncEngine::wakeNextWaiter);
}

void SyncEngine::wakeNextWaiter()
{
    if (m_operationRunning || m_slotWaiters.isEmpty())
        return;
    m_slotWaiters.takeFirst().resume();
}

// Holds the engine's one operation slot for a fetch or send: when it ends, however it ends,
// the state is reported and the next operation may start.
class SyncEngine::OperationSlot {
public:
    explicit OperationSlot(SyncEngine* engine) : m_engine(engine), m_alive(engine->m_lifetime) {}
    ~OperationSlot()
    {
        if (m_alive.expired())
            return;
        m_engine->flushStateUpdate();
        if (!m_alive.expired())
            m_engine->releaseOperationSlot();
    }
    OperationSlot(const OperationSlot&) = delete;
    OperationSlot& operator=(const OperationSlot&) = delete;

private:
    SyncEngine* m_engine;
    std::weak_ptr<int> m_alive;
};

QCoro::Task<> SyncEngine::fetchChanges()
{
    ++m_fetchesWaiting;
    QCoro::Task<bool> acquiring = acquireOperationSlot();
    if (!co_await std::move(acquiring))
        co_return;
    --m_fetchesWaiting;
    const OperationSlot slot(this);
    QCoro::Task<> fetching = fetchAllChanges();
    co_await std::move(fetching);
}

QCoro::Task<> SyncEngine::sendChanges(SendChangesOptions options)
{
    const bool everything = options.scope.coversEverything();
    if (everything)
        ++m_sendsOfEverythingWaiting;
    QCoro::Task<bool> acquiring = acquireOperationSlot();
    if (!co_await std::move(acquiring))
        co_return;
    if (everything)
        --m_sendsOfEverythingWaiting;
    const OperationSlot slot(this);
    const std::weak_ptr<int> alive = m_lifetime;
    QCoro::Task<> fetching = fetchBeforeFirstSend();
    co_await std::move(fetching);
    if (alive.expired())
        co_return;
    // Coroutine calls with arguments are made outside the co_await expression: GCC 12 destroys
    // temporaries of such an expression twice.
    SendChangesContext context{SendChangesContext::Reason::explicitRequest, std::move(options)};
    QCoro::Task<> sending = sendAllChanges(std::move(context));
    co_await std::move(sending);
}

QCoro::Task<> SyncEngine::fetchBeforeFirstSend()
{
    if (!m_mustFetchBeforeSending || !hasAccount())
        co_return;
    QCoro::Task<> fetching = fetchAllChanges();
    co_await std::move(fetching);
}

QCoro::Task<> SyncEngine::fetchAllChanges()
{
    const std::weak_ptr<int> alive = m_lifetime;
    if (!hasAccount())
        co_return;
    deliver(WillFetchChangesEvent{});
    if (alive.expired())
        co_return;
    const double startedAt = Clock::secondsSince1970();
    const std::shared_ptr<CloudDatabase> database = m_configuration.database;
    try {
        QCoro::Task<> checking = database->checkServer();
        co_await std::move(checking);
        if (alive.expired())
            co_return;
        const QList<ZoneID> known = m_state.knownZoneIDs();
        // The zones are listed at the first fetch of a run, and again only once none is known:
        // a zone that vanishes later shows up as such when its changes are fetched.
        QList<ZoneID> zones = known;
        if (!m_hasFetched || known.isEmpty()) {
            QCoro::Task<QList<ZoneID>> listing = database->fetchAllZoneIDs();
            zones = co_await std::move(listing);
            if (alive.expired())
                co_return;
        }
        FetchedDatabaseChangesEvent databaseChanges;
        for (const ZoneID& zone : zones) {
            if (!known.contains(zone))
                databaseChanges.modifications.append(zone);
        }
        for (const ZoneID& zone : known) {
            if (!zones.contains(zone)) {
                databaseChanges.deletions.append(zone);
                m_state.forgetZone(zone);
            }
        }
        if (!databaseChanges.modifications.isEmpty() || !databaseChanges.deletions.isEmpty()) {
            deliver(databaseChanges);
            if (alive.expired())
                co_return;
        }
        for (const ZoneID& zone : zones) {
            QCoro::Task<> fetching = fetchZone(zone);
            co_await std::move(fetching);
            if (alive.expired())
                co_return;
        }
    } catch (const CloudError& error) {
        if (!alive.expired())
            reportFailure(error);
        throw;
    }
    m_hasFetched = true;
    m_mustFetchBeforeSending = false;
    m_state.setLastFetchTime(startedAt);
    operationSucceeded();
    deliver(DidFetchChangesEvent{});
}

QCoro::Task<> SyncEngine::fetchZone(ZoneID zone)
{
    const std::weak_ptr<int> alive = m_lifetime;
    const std::shared_ptr<CloudDatabase> database = m_configuration.database;
    QByteArray token = m_state.changeToken(zone);
    // Filled while the zone is listed from scratch; none for a fetch of changes since a token.
    std::optional<QSet<QString>> wholeZone;
    if (token.isEmpty())
        wholeZone.emplace();
    // The zone the token spoke of is gone; a zone of that name now on the server is another.
    bool zoneLost = false;
    if (const QByteArray deletionToken = m_state.deletionToken(zone); token.isEmpty() && !deletionToken.isEmpty()) {
        QCoro::Task<> fetchingDeletions = fetchDeletionsSince(zone, deletionToken);
        co_await std::move(fetchingDeletions);
        if (alive.expired())
            co_return;
        m_state.clearDeletionToken(zone);
    }
    for (;;) {
        ZoneChanges changes;
        bool tokenExpired = false;
        try {
            QCoro::Task<ZoneChanges> fetching = database->fetchZoneChanges(zone, token);
            changes = co_await std::move(fetching);
        } catch (const CloudError& error) {
            if (alive.expired())
                throw;
            if (isZoneGone(error)) {
                if (zoneLost)
                    co_return;
                zoneLost = true;
                m_state.forgetZone(zone);
                deliver(FetchedDatabaseChangesEvent{{}, {zone}});
                // A zone deleted and made again elsewhere (another device found none) is
                // fetched as the new zone it is: what this device knew of the old one says
                // nothing about which of its records the new one lacks.
                if (alive.expired() || token.isEmpty())
                    co_return;
                qCInfo(lcSync) << "Zone" << zone.zoneName << "is not the one this device knew - fetching it anew";
                token.clear();
                wholeZone.emplace();
                continue;
            }
            if (error.code() != CloudError::Code::changeTokenExpired || token.isEmpty())
                throw;
            tokenExpired = true;
        }
        if (alive.expired())
            co_return;
        if (tokenExpired) {
            qCInfo(lcSync) << "Change token expired for zone" << zone.zoneName << "- fetching everything";
            token.clear();
            wholeZone.emplace();
            continue;
        }
        if (wholeZone) {
            for (const Record& record : std::as_const(changes.modifications))
                wholeZone->insert(record.recordID().recordName);
        }
        if (!changes.modifications.isEmpty() || !changes.deletions.isEmpty()) {
            deliver(FetchedRecordZoneChangesEvent{std::move(changes.modifications), std::move(changes.deletions)});
            if (alive.expired())
                co_return;
        }
        if (!changes.moreComing && wholeZone) {
            deliver(FetchedWholeZoneEvent{zone, std::move(*wholeZone)});
            if (alive.expired())
                co_return;
        }
        token = changes.changeToken;
        m_state.setChangeToken(zone, token);
        if (!changes.moreComing)
            co_return;
    }
}

// Reports the records deleted since the token and nothing else: the listing from scratch that
// follows brings every live record, and cannot tell a record deleted elsewhere from one this
// device made and whose upload may never have arrived.
QCoro::Task<> SyncEngine::fetchDeletionsSince(ZoneID zone, QByteArray token)
{
    const std::weak_ptr<int> alive = m_lifetime;
    const std::shared_ptr<CloudDatabase> database = m_configuration.database;
    for (;;) {
        ZoneChanges changes;
        try {
            QCoro::Task<ZoneChanges> fetching = database->fetchZoneChanges(zone, token);
            changes = co_await std::move(fetching);
        } catch (const CloudError& error) {
            // Too old: the listing is all there is.
            if (!alive.expired() && error.code() == CloudError::Code::changeTokenExpired)
                co_return;
            // The zone the token spoke of went: the one listed next, if any, is another, and
            // none of this device's records counts as deleted for lacking there.
            if (!alive.expired() && isZoneGone(error)) {
                deliver(FetchedDatabaseChangesEvent{{}, {zone}});
                co_return;
            }
            throw;
        }
        if (alive.expired())
            co_return;
        if (!changes.deletions.isEmpty()) {
            deliver(FetchedRecordZoneChangesEvent{{}, std::move(changes.deletions)});
            if (alive.expired())
                co_return;
        }
        if (!changes.moreComing)
            co_return;
        token = changes.changeToken;
    }
}

QCoro::Task<> SyncEngine::sendAllChanges(SendChangesContext context)
{
    const std::weak_ptr<int> alive = m_lifetime;
    if (!hasAccount() || !m_configuration.delegate)
        co_return;
    deliver(WillSendChangesEvent{});
    if (alive.expired())
        co_return;
    // Changes put back by the delegate (conflicts, vanished records) go out in later batches
    // of this send; the bound keeps two devices fighting over one record from looping here.
    qsizetype batchesLeft = m_state.pendingRecordZoneChanges().size() / RecordZoneChangeBatch::maximumSize + 3;
    try {
        while (batchesLeft-- > 0) {
            QCoro::Task<bool> sending = sendOneBatch(context);
            const bool sent = co_await std::move(sending);
            if (alive.expired())
                co_return;
            if (!sent)
                break;
        }
    } catch (const CloudError& error) {
        if (!alive.expired())
            reportFailure(error);
        throw;
    }
    operationSucceeded();
    deliver(DidSendChangesEvent{});
    if (alive.expired())
        co_return;
    if (m_state.hasPendingRecordZoneChanges() && m_configuration.scheduling.automatic && !m_sendTimer.isActive())
        m_sendTimer.start();
}

QCoro::Task<bool> SyncEngine::sendOneBatch(const SendChangesContext& context)
{
    const std::weak_ptr<int> alive = m_lifetime;
    // The delegate is asked about the next batch's worth of changes only, so that it builds no
    // record that this batch cannot take.
    QSet<RecordID> window;
    for (const PendingRecordZoneChange& change : m_state.pendingRecordZoneChanges()) {
        if (window.size() == RecordZoneChangeBatch::maximumSize)
            break;
        if (context.options.scope.contains(change))
            window.insert(change.recordID);
    }
    SendChangesContext batchContext = context;
    batchContext.options.scope = SendChangesScope::recordIDs(std::move(window));
    QCoro::Task<std::optional<RecordZoneChangeBatch>> asking =
        m_configuration.delegate->nextRecordZoneChangeBatch(batchContext, *this);
    const std::optional<RecordZoneChangeBatch> batch = co_await std::move(asking);
    if (alive.expired() || !batch || batch->isEmpty())
        co_return false;

    QList<PendingRecordZoneChange> sending;
    for (const Record& record : batch->recordsToSave())
        sending.append(PendingRecordZoneChange::saveRecord(record.recordID()));
    for (const RecordID& id : batch->recordIDsToDelete())
        sending.append(PendingRecordZoneChange::deleteRecord(id));
    m_state.beginSending(sending);

    const std::shared_ptr<CloudDatabase> database = m_configuration.database;
    ModifyRecordsResult result;
    try {
        QCoro::Task<ModifyRecordsResult> modifying =
            database->modifyRecords(batch->recordsToSave(), batch->recordIDsToDelete());
        result = co_await std::move(modifying);
    } catch (const CloudError& error) {
        if (alive.expired())
            throw;
        m_state.finishSending({});
        if (error.isRetryable())
            m_mustFetchBeforeSending = true;
        if (keepsChangesPending(error))
            throw;
        // The whole request was refused: every change in it failed the same way.
        for (const Record& record : batch->recordsToSave())
            result.failedRecordSaves.append(FailedRecordSave{record, error});
        for (const RecordID& id : batch->recordIDsToDelete())
            result.failedRecordDeletes.insert(id, error);
    }
    if (alive.expired())
        co_return false;

    SentRecordZoneChangesEvent event;
    QList<PendingRecordZoneChange> completed;
    // The failure that keeps changes pending, thrown once the outcome is reported; one the user
    // must act on is preferred, so that it reaches the user.
    std::optional<CloudError> pendingFailure;
    auto keepPendingFailure = [&pendingFailure](const CloudError& error) {
        if (!pendingFailure || (error.needsUserAction() && !pendingFailure->needsUserAction()))
            pendingFailure = error;
    };
    for (Record& record : result.savedRecords) {
        completed.append(PendingRecordZoneChange::saveRecord(record.recordID()));
        event.savedRecords.append(std::move(record));
    }
    for (FailedRecordSave& failure : result.failedRecordSaves) {
        if (failure.error.isRetryable())
            m_mustFetchBeforeSending = true;
        if (keepsChangesPending(failure.error)) {
            keepPendingFailure(failure.error);
            continue;
        }
        completed.append(PendingRecordZoneChange::saveRecord(failure.record.recordID()));
        event.failedRecordSaves.append(std::move(failure));
    }
    for (RecordID& id : result.deletedRecordIDs) {
        completed.append(PendingRecordZoneChange::deleteRecord(id));
        event.deletedRecordIDs.append(std::move(id));
    }
    for (auto it = result.failedRecordDeletes.cbegin(); it != result.failedRecordDeletes.cend(); ++it) {
        if (it.value().isRetryable())
            m_mustFetchBeforeSending = true;
        if (keepsChangesPending(it.value())) {
            keepPendingFailure(it.value());
            continue;
        }
        completed.append(PendingRecordZoneChange::deleteRecord(it.key()));
        event.failedRecordDeletes.insert(it.key(), it.value());
    }
    m_state.finishSending(completed);
    // What this device stored is no change for it to fetch again, and neither is the server's
    // version that a conflict brought back, which the delegate gets with the event. Both are
    // then known to the token, so that a deletion elsewhere shows in the next fetch even when
    // no fetch came in between (a record whose saves all failed was otherwise never in it).
    QList<Record> seenOnServer = event.savedRecords;
    for (const FailedRecordSave& failure : std::as_const(event.failedRecordSaves)) {
        if (failure.error.code() == CloudError::Code::serverRecordChanged && failure.error.serverRecord())
            seenOnServer.append(*failure.error.serverRecord());
    }
    for (const ZoneID& zone : m_state.knownZoneIDs()) {
        const QByteArray token = m_state.changeToken(zone);
        const QByteArray updated = database->tokenAfterOwnChanges(zone, token, seenOnServer, event.deletedRecordIDs);
        if (updated != token)
            m_state.setChangeToken(zone, updated);
    }
    deliver(std::move(event));
    if (alive.expired())
        co_return false;
    if (pendingFailure)
        throw *pendingFailure;
    co_return true;
}

} // namespace hourlet::platform::cloud
