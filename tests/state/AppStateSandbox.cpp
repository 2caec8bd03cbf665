/*
 * Builds the isolated process environment for the state tests and the fakes that the tests plug
 * into the state. enter() points HOME and the XDG folders into one temporary folder that lasts for
 * the whole process. reset() removes the listed settings and the data folder between tests. The
 * schedule database paths are derived from the application support folder. The fakes count their
 * calls so tests can check how the state used them, and the cloud container answers account checks
 * from fields the test sets, optionally waiting until release(). FakeCloud pairs one shared
 * container with a factory that returns that container for any identifier.
 */
#include "AppStateSandbox.h"

#include "ThingsDatabaseBuilder.h"
#include "platform/AppSupport.h"
#include "platform/DayChangeNotifier.h"
#include "platform/UserDefaults.h"
#include "platform/db/DatabasePool.h"
#include "sources/DatabaseAccessManager.h"
#include "sync/ScheduleSyncEngine.h"

#include <QCoroSignal>
#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUuid>

namespace hourlet::test {

namespace {

QTemporaryDir& root()
{
    // A function-local static, so the folder is created on first use and lives until the process
    // exits; every sandbox path is derived from it.
    static QTemporaryDir dir;
    return dir;
}

// reset() removes only these keys; any other key a test writes stays in place for the tests that
// follow.
const QStringList stateKeys{
    "startHour", "endHour", "appearanceMode", "textScale", "hideEmptyCategories", "hideEmptyProjects",
    "showCurrentTimeLine", "showDates", "clearAtMidnight", "hideScheduledTasks", "showCalendarEvents",
    "iCloudSyncEnabled", "lastCarryForwardDate", "things3DatabaseDirBookmark",
};

} // namespace

void AppStateSandbox::enter()
{
    const QString base = root().path();
    // Set before any settings or data location is looked up, so those locations fall inside the
    // temporary folder.
    qputenv("HOME", base.toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(base).filePath(".config").toUtf8());
    qputenv("XDG_DATA_HOME", QDir(base).filePath(".local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", QDir(base).filePath(".cache").toUtf8());
    // Cleared so that a demo flag inherited from the surrounding environment cannot reach the
    // state.
    qunsetenv("HOURLET_DEMO");
    // Qt's test mode sends standard locations to test-only subfolders.
    QStandardPaths::setTestModeEnabled(true);
}

void AppStateSandbox::reset()
{
    auto& defaults = platform::UserDefaults::standard();
    for (const QString& key : stateKeys)
        defaults.removeObjectForKey(key);
    // Removes the databases and any other files the previous test left in the data folder.
    QDir(dataFolder()).removeRecursively();
    qunsetenv("HOURLET_DEMO");
}

QString AppStateSandbox::home()
{
    return root().path();
}

QString AppStateSandbox::dataFolder()
{
    return platform::applicationSupportDirectory();
}

QString AppStateSandbox::scheduleDatabasePath()
{
    return QDir(dataFolder()).filePath("schedule.sqlite");
}

QString AppStateSandbox::demoDatabasePath()
{
    return QDir(dataFolder()).filePath("schedule-demo.sqlite");
}

QString AppStateSandbox::makeThingsFolder(const QString& name, const QStringList& taskTitles)
{
    // Removed first, so reusing a name starts from a new database instead of adding tasks to the
    // old one.
    const QString folder = QDir(home()).filePath("things/" + name);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    ThingsDatabaseBuilder builder(QDir(folder).filePath("main.sqlite"));
    for (const QString& title : taskTitles)
        builder.addTask({.title = title});
    // Closed before the folder is returned, so the builder no longer holds the database when the
    // state opens it.
    builder.close();
    return folder;
}

void AppStateSandbox::saveThingsFolder(const QString& folder)
{
    // Stores the folder path as UTF-8 bytes under the access manager's key, where a later state
    // will find the granted folder.
    platform::UserDefaults::standard().setData(folder.toUtf8(), sources::DatabaseAccessManager::bookmarkKey);
}

platform::FolderChooser FakeFolderChooser::function()
{
    // Captures this, so the fake must outlive every state built with the returned function.
    return [this](const platform::FolderChooserRequest&) {
        ++calls;
        return answer;
    };
}

std::unique_ptr<state::AppState> makeAppState(FakeFolderChooser& chooser)
{
    // Each state gets its own access manager around the fake, so calls counts only that state's
    // requests.
    return std::make_unique<state::AppState>(std::make_unique<sources::DatabaseAccessManager>(chooser.function()));
}

bool followsDayChange(state::AppState& state)
{
    QSignalSpy selections(&state, &state::AppState::dateChangeTokenChanged);
    emit platform::DayChangeNotifier::instance()->dayChanged();
    // The state takes the signal on a queued connection; one turn of the event loop delivers it.
    QCoreApplication::processEvents();
    // The signal may already have arrived during processEvents; if not, this waits up to 100 ms
    // for it.
    const bool followed = !selections.isEmpty() || selections.wait(100);
    // The day it selects is read off the main thread; a test that ends with that read in flight
    // would leave its coroutine suspended for ever.
    platform::db::DatabasePool::waitForAsyncReads(5000);
    QCoreApplication::processEvents();
    return followed;
}

void FakeTaskProvider::setTaskIDs(const QStringList& ids)
{
    QList<sources::TaskItem> tasks;
    for (const QString& id : ids) {
        sources::TaskItem task;
        task.id = id;
        task.title = "Task " + id;
        tasks.append(task);
    }
    setTasks(tasks);
}

void FakeTaskProvider::setTaskTitles(const QStringList& titles)
{
    QList<sources::TaskItem> tasks;
    for (const QString& title : titles) {
        sources::TaskItem task;
        // A fresh identifier, upper case and without braces, for each title, so two equal titles
        // still give two distinct tasks.
        task.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        task.title = title;
        tasks.append(task);
    }
    setTasks(tasks);
}

QCoro::Task<> FakeTaskProvider::startObserving()
{
    // Only counted, because the fake has no source to watch.
    ++starts;
    co_return;
}

FakeCloudContainer::FakeCloudContainer()
    : CloudContainer(QStringLiteral("iCloud.com.dayslab.DayslabForThings3")),
      m_device(platform::cloud::SimulatedCloudServer::create()->addDevice(
          QStringLiteral("this machine"), QStringLiteral("tester"), containerIdentifier()))
{
}

QCoro::Task<platform::cloud::AccountStatus> FakeCloudContainer::accountStatus()
{
    ++checks;
    // While held, the check suspends until release() emits released, which lets a test act while a
    // check is still in flight.
    if (held) {
        auto releasing = qCoro(this, &FakeCloudContainer::released);
        co_await std::move(releasing);
    }
    // Tested after the hold, so a check that was held can still end in failure once it is
    // released.
    if (failCheck)
        throw Error(QStringLiteral("The account server could not be reached."));
    co_return status;
}

std::optional<QString> FakeCloudContainer::accountIdentity() const
{
    return m_device->accountIdentity();
}

std::shared_ptr<platform::cloud::CloudDatabase> FakeCloudContainer::privateCloudDatabase()
{
    return m_device->privateCloudDatabase();
}

qsizetype FakeCloudContainer::serverRecordCount(const QString& account) const
{
    // Counts the records in the schedule zone of the simulated server for the given account,
    // whichever account this device is signed in to.
    return m_device->server()->records(account, sync::ScheduleSyncEngine::scheduleZoneID()).size();
}

void FakeCloudContainer::switchAccount(std::optional<QString> account)
{
    m_device->setAccount(std::move(account));
    // Emitted only after the device has switched, so a listener that reads accountIdentity() gets
    // the new account.
    emit accountChanged();
}

void FakeCloudContainer::release()
{
    // Cleared before the signal goes out, so a check started from a handler of released does not
    // wait again.
    held = false;
    emit released();
}

// The factory captures its own copy of the shared pointer; container is declared before m_factory,
// so it is set by the time the lambda copies it.
FakeCloud::FakeCloud()
    : container(std::make_shared<FakeCloudContainer>()),
      m_factory([c = container](const QString&) -> std::shared_ptr<platform::cloud::CloudContainer> { return c; })
{
}

} // namespace hourlet::test
