/*
 * Sets up the environment the grid tests run in. enterSandbox points HOME and the XDG folders at
 * one temporary folder that lasts for the whole process. Each GridFixture then clears the
 * application support folder, builds an AppState with fixed settings and a GridTaskProvider, and
 * waits for its schedule to load. execute and refuseWrites reach the schedule database through the
 * store's write pool, bypassing AppState.
 */
#include "GridFixture.h"

#include "TestSupport.h"
#include "platform/AppSupport.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace hourlet::test {

namespace {

QTemporaryDir& root()
{
    // A function-local static, made on the first call and kept until the process exits, so every
    // fixture shares one folder.
    static QTemporaryDir dir;
    return dir;
}

} // namespace

void GridTaskProvider::setTaskIDs(const QStringList& ids)
{
    QList<sources::TaskItem> list;
    for (const QString& id : ids) {
        sources::TaskItem task;
        task.id = id;
        task.title = "Task " + id;
        task.projectName = "Project " + id;
        task.projectUUID = "project-" + id;
        list.append(task);
    }
    setTasks(list);
}

void GridFixture::enterSandbox()
{
    const QString base = root().path();
    qputenv("HOME", base.toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(base).filePath(".config").toUtf8());
    qputenv("XDG_DATA_HOME", QDir(base).filePath(".local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", QDir(base).filePath(".cache").toUtf8());
    qunsetenv("HOURLET_DEMO");
    QStandardPaths::setTestModeEnabled(true);
}

GridFixture::GridFixture()
{
    // Each fixture starts from an empty schedule.
    QDir(platform::applicationSupportDirectory()).removeRecursively();
    state = std::make_unique<state::AppState>();
    state->setStartHour(9);
    state->setEndHour(17);
    state->setShowCurrentTimeLine(true);
    state->setShowCalendarEvents(false);
    tasks = std::make_shared<GridTaskProvider>();
    state->setTaskProvider(tasks);
    // Waits for the load to finish, so the store check below sees its outcome.
    test::waitFor(state->loadSchedule());
    if (!state->scheduleStore())
        throw std::runtime_error("the schedule store did not open");
}

GridFixture::~GridFixture()
{
    state.reset();
}

void GridFixture::execute(const QString& sql) const
{
    store().dbPool().write([&](platform::db::Connection& connection) { connection.exec(sql.toStdString()); });
}

void GridFixture::refuseWrites(const QString& table) const
{
    // Creates three triggers, for example refuseINSERTblocks for table blocks, each aborting its
    // statement with the message 'refused'.
    for (const char* operation : {"INSERT", "UPDATE", "DELETE"})
        execute(QStringLiteral("CREATE TRIGGER refuse%1%2 BEFORE %1 ON %2 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .arg(QString::fromLatin1(operation), table));
}

} // namespace hourlet::test
