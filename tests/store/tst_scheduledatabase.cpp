// Opening the schedule database: location, schema versions, damaged files, demo database.

#include "StoreFixture.h"

#include "platform/db/DatabaseMigrator.h"
#include "platform/db/Record.h"
#include "store/ScheduleStore.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include <SQLiteCpp/Statement.h>

#include <cstdio>
#include <functional>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hourlet;
using namespace hourlet::test;
using platform::db::Connection;
using platform::db::DatabaseMigrator;
using platform::db::DatabasePool;
using store::ScheduleStore;

namespace {

// Gives the names of all schema objects of one kind ("table" or "index"), leaving out the ones
// SQLite makes for itself under the "sqlite_" prefix, such as the automatic indexes of primary
// keys. The names are sorted, so a test can compare them with a fixed list.
QStringList schemaNames(DatabasePool& pool, const char* type)
{
    return pool.read([&](Connection& db) {
        SQLite::Statement query(db, "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY name");
        query.bind(1, type);
        QStringList names;
        while (query.executeStep())
            names << QString::fromStdString(query.getColumn(0).getString());
        return names;
    });
}

// "name type notnull default pk" for every column of a table, in table order.
QStringList columns(DatabasePool& pool, const QString& table)
{
    return pool.read([&](Connection& db) {
        SQLite::Statement query(db, QStringLiteral("PRAGMA table_info(%1)").arg(table).toStdString());
        QStringList result;
        while (query.executeStep()) {
            // Example: "duration INTEGER 1 30 0" is a NOT NULL column with default 30 that is not
            // part of the key. A text default keeps its SQL quotes, as in "'Untitled'", and a
            // missing default is written as "-".
            result << QStringLiteral("%1 %2 %3 %4 %5")
                          .arg(QString::fromStdString(query.getColumn("name").getString()),
                               QString::fromStdString(query.getColumn("type").getString()),
                               QString::number(query.getColumn("notnull").getInt()),
                               query.getColumn("dflt_value").isNull()
                                   ? QStringLiteral("-")
                                   : QString::fromStdString(query.getColumn("dflt_value").getString()),
                               QString::number(query.getColumn("pk").getInt()));
        }
        return result;
    });
}

// Gives an empty array for a file that cannot be opened, so a missing file and an empty one read
// the same. The check on the "-wal" file relies on this.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed QVERIFY or QCOMPARE here records the failure but only leaves this helper; the
    // calling test goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Exit codes of the child in runAsOrdinaryUser. stillPrivileged means the child could not drop
// root, so the check never ran.
enum class ChildOutcome { passed = 0, failed = 1, stillPrivileged = 3 };

// Runs check in a child process, as the user "nobody" when the tests run as root (file
// permissions do not bind root). Gives the child's outcome, or -1 when it could not run.
int runAsOrdinaryUser(const std::function<bool()>& check)
{
    // Flushes every stdio stream before the fork, so text still in a buffer is not written once by
    // the parent and again by the child.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // The order matters: supplementary groups and the group go first, because once setuid has
        // given up root, the process may no longer change them.
        if (::geteuid() == 0) {
            constexpr uid_t nobody = 65534;
            constexpr gid_t nogroup = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0)
                ::_exit(int(ChildOutcome::stillPrivileged));
        }
        // Checked again whatever happened above, so check never runs with root's rights. Without
        // that, a permission test would pass for the wrong reason.
        if (::geteuid() == 0)
            ::_exit(int(ChildOutcome::stillPrivileged));
        ::_exit(int(check() ? ChildOutcome::passed : ChildOutcome::failed));
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    // A child killed by a signal gives 128 plus the signal number; a crash on signal 11 gives 139.
    // This can never be mistaken for a ChildOutcome.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The identifiers in the order they are applied; a fully migrated file must report exactly this
// list.
QStringList allMigrations()
{
    return {"v1_create_tables", "v2_timeBlock_colorIndex", "v3_sync_tombstones", "v4_time_block_orphan_candidates",
            "v5_sync_metadata", "v6_block_row_sequence"};
}

} // namespace

class TestScheduleDatabase : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each test function gets a fresh, empty data home, and cleanup removes it, so no database
    // file is carried from one test to the next.
    void init() { m_home = std::make_unique<TemporaryDataHome>(); }
    void cleanup() { m_home.reset(); }

    void freshDatabaseGetsTheWholeSchema()
    {
        // false opens the ordinary schedule file; true opens the demo file, as the demo test below
        // shows.
        ScheduleStore store(false);
        QCOMPARE(store.dbPool().path(), QDir(m_home->supportFolder()).filePath("schedule.sqlite"));
        QVERIFY(QFile::exists(store.dbPool().path()));

        QCOMPARE(schemaNames(store.dbPool(), "index"),
                 QStringList({"idx_standaloneBlock_date", "idx_timeBlock_date", "idx_timeBlock_taskUUID"}));
        QStringList tables = schemaNames(store.dbPool(), "table");
        // schema_migrations is the migrator's own bookkeeping table, not part of the schedule, so
        // it is left out of the comparison.
        tables.removeOne("schema_migrations");
        QCOMPARE(tables, QStringList({"blockRowSequence", "standaloneBlock", "syncMetadata", "syncTombstone",
                                      "timeBlock", "timeBlockOrphanCandidate"}));
        QCOMPARE(DatabaseMigrator::appliedIdentifiers(store.dbPool()), allMigrations());

        // Unlike in standaloneBlock, colorIndex here may be NULL and has no default. It matches
        // the bare "ADD COLUMN colorIndex INTEGER" of the second migration.
        QCOMPARE(columns(store.dbPool(), "timeBlock"),
                 QStringList({"id TEXT 1 - 1", "taskUUID TEXT 1 - 0", "date TEXT 1 - 0", "startTime INTEGER 1 - 0",
                              "duration INTEGER 1 30 0", "createdAt DOUBLE 1 - 0", "updatedAt DOUBLE 1 - 0",
                              "colorIndex INTEGER 0 - 0"}));
        QCOMPARE(columns(store.dbPool(), "standaloneBlock"),
                 QStringList({"id TEXT 1 - 1", "title TEXT 1 'Untitled' 0", "date TEXT 1 - 0",
                              "startTime INTEGER 1 - 0", "duration INTEGER 1 30 0", "colorIndex INTEGER 1 0 0",
                              "createdAt DOUBLE 1 - 0", "updatedAt DOUBLE 1 - 0"}));
        QCOMPARE(columns(store.dbPool(), "syncTombstone"),
                 QStringList({"id TEXT 1 - 1", "recordType TEXT 1 - 0", "deletedAt DOUBLE 1 - 0"}));
        QCOMPARE(columns(store.dbPool(), "timeBlockOrphanCandidate"),
                 QStringList({"blockID TEXT 1 - 1", "firstMissingAt DOUBLE 1 - 0"}));
        QCOMPARE(columns(store.dbPool(), "syncMetadata"), QStringList({"key TEXT 1 - 1", "value TEXT 1 - 0"}));
        // Write-ahead logging is why "-wal" and "-shm" files appear next to the database in the
        // tests below.
        QCOMPARE(store.dbPool().read([](Connection& db) { return db.execAndGet("PRAGMA journal_mode").getString(); }),
                 std::string("wal"));
    }

    void fileAtVersionTwoGetsTheRestWithItsRowsUntouched()
    {
        // Builds a file as it stood after the second migration. The migrator registers only the
        // first two migrations, under the same identifiers, so the store later counts them as done
        // and runs only the rest.
        const QString path = ScheduleStore::databaseURL(false);
        {
            DatabasePool pool(path);
            DatabaseMigrator versionTwo;
            versionTwo.registerMigration("v1_create_tables", [](Connection& db) {
                db.exec("CREATE TABLE timeBlock (id TEXT NOT NULL PRIMARY KEY, taskUUID TEXT NOT NULL, date TEXT NOT NULL, "
                        "startTime INTEGER NOT NULL, duration INTEGER NOT NULL DEFAULT 30, createdAt DOUBLE NOT NULL, "
                        "updatedAt DOUBLE NOT NULL)");
                db.exec("CREATE INDEX idx_timeBlock_date ON timeBlock(date)");
                db.exec("CREATE INDEX idx_timeBlock_taskUUID ON timeBlock(taskUUID)");
                db.exec("CREATE TABLE standaloneBlock (id TEXT NOT NULL PRIMARY KEY, title TEXT NOT NULL DEFAULT 'Untitled', "
                        "date TEXT NOT NULL, startTime INTEGER NOT NULL, duration INTEGER NOT NULL DEFAULT 30, "
                        "colorIndex INTEGER NOT NULL DEFAULT 0, createdAt DOUBLE NOT NULL, updatedAt DOUBLE NOT NULL)");
                db.exec("CREATE INDEX idx_standaloneBlock_date ON standaloneBlock(date)");
            });
            versionTwo.registerMigration("v2_timeBlock_colorIndex", [](Connection& db) {
                db.exec("ALTER TABLE timeBlock ADD COLUMN colorIndex INTEGER");
            });
            // The pool goes out of scope at the end of this block, so the file is closed before
            // the store opens it.
            versionTwo.migrate(pool);
            // T2 has no colorIndex. Its integer times 1 and 2 go into DOUBLE columns, whose REAL
            // affinity stores them as reals, so the snapshot shows them as "1.0" and "2.0".
            execute(pool, "INSERT INTO timeBlock VALUES ('T1', 'task-1', '2026-03-09', 540, 45, 100.5, 200.25, 3);"
                          "INSERT INTO timeBlock VALUES ('T2', 'task-2', '2026-03-10', 60, 30, 1, 2, NULL);"
                          "INSERT INTO standaloneBlock VALUES ('S1', 'Lunch', '2026-03-09', 720, 60, 5, 10, 20)");
        }

        ScheduleStore store(false);
        QCOMPARE(DatabaseMigrator::appliedIdentifiers(store.dbPool()), allMigrations());
        QCOMPARE(snapshot(store.dbPool()),
                 QStringList({"timeBlock: T1|task-1|2026-03-09|540|45|100.5|200.25|3",
                              "timeBlock: T2|task-2|2026-03-10|60|30|1.0|2.0|NULL",
                              "standaloneBlock: S1|Lunch|2026-03-09|720|60|5|10.0|20.0"}));
        QCOMPARE(rowCount(store.dbPool(), "syncTombstone"), 0);
        QCOMPARE(rowCount(store.dbPool(), "timeBlockOrphanCandidate"), 0);
        const std::optional<store::TimeBlock> block = store.fetchTimeBlock("T1");
        QVERIFY(block);
        QCOMPARE(block->colorIndex, std::optional<qint64>(3));
    }

    void reopeningAppliesNoMigrationAgain()
    {
        {
            ScheduleStore store(false);
            store.addStandaloneBlock("Kept", localMoment(2026, 3, 9), 60, 30, 2);
        }
        ScheduleStore again(false);
        QCOMPARE(DatabaseMigrator::appliedIdentifiers(again.dbPool()).size(), allMigrations().size());
        QCOMPARE(rowCount(again.dbPool(), "standaloneBlock"), 1);
    }

    // The file of the version before the sync metadata: everything in it stays, the table is
    // added empty, and the sync metadata then works.
    void fileFromThePreviousVersionGetsTheSyncMetadata()
    {
        const QString path = ScheduleStore::databaseURL(false);
        {
            ScheduleStore store(false);
            // Takes a fully migrated file back to how the fifth migration found it. The triggers
            // go before the table they write to. The rows are inserted after the drops, so no
            // row-sequence trigger numbers them.
            execute(store.dbPool(), "DROP TRIGGER timeBlock_rowSequence;"
                                    "DROP TRIGGER standaloneBlock_rowSequence;"
                                    "DROP TABLE blockRowSequence;"
                                    "DROP TABLE syncMetadata;"
                                    "DELETE FROM schema_migrations WHERE identifier IN ('v5_sync_metadata', "
                                    "'v6_block_row_sequence');"
                                    "INSERT INTO timeBlock VALUES ('T1', 'task-1', '2026-03-09', 540, 45, 100.5, 200.25, 3);"
                                    "INSERT INTO standaloneBlock VALUES ('S1', 'Lunch', '2026-03-09', 720, 60, 5, 10, 20);"
                                    "INSERT INTO syncTombstone VALUES ('T9', 'TimeBlock', 300);"
                                    "INSERT INTO timeBlockOrphanCandidate VALUES ('T1', 400)");
        }
        QStringList before;
        {
            DatabasePool pool(path);
            // The first four identifiers, v1 to v4: the file now looks as if it came from the
            // version before.
            QCOMPARE(DatabaseMigrator::appliedIdentifiers(pool), allMigrations().mid(0, 4));
            QVERIFY(!schemaNames(pool, "table").contains("syncMetadata"));
            // Taken through a bare pool, before any store migrates the file, so the comparison
            // below shows that the last two migrations changed no row of the schedule tables.
            before = snapshot(pool);
        }

        ScheduleStore store(false);
        QCOMPARE(DatabaseMigrator::appliedIdentifiers(store.dbPool()), allMigrations());
        QCOMPARE(snapshot(store.dbPool()), before);
        QCOMPARE(rowCount(store.dbPool(), "syncTombstone"), 1);
        QCOMPARE(rowCount(store.dbPool(), "timeBlockOrphanCandidate"), 1);
        QCOMPARE(store.syncMetadata("lastFetchTime"), std::optional<QString>());
        store.setSyncMetadata({{"lastFetchTime", "12.5"}});
        QCOMPARE(store.syncMetadata("lastFetchTime"), std::optional<QString>("12.5"));
    }

    // A block made after the newest one was deleted gets a row number above the deleted one's,
    // whichever way the rows come and go (sync tells blocks made since a fetch by their rows),
    // also after the file was closed and opened again.
    void deletedNewestRowNumberIsNotGivenAgain_data()
    {
        QTest::addColumn<bool>("standalone");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<bool>("reopened");
        QTest::newRow("time block") << false << false << false;
        QTest::newRow("time block, received and deleted elsewhere") << false << true << false;
        QTest::newRow("time block, file opened again") << false << false << true;
        QTest::newRow("standalone block") << true << false << false;
        QTest::newRow("standalone block, received and deleted elsewhere") << true << true << true;
    }
    void deletedNewestRowNumberIsNotGivenAgain()
    {
        QFETCH(bool, standalone);
        QFETCH(bool, remote);
        QFETCH(bool, reopened);
        // Held by pointer so that the "file opened again" rows can destroy and recreate the store
        // in the middle of the test.
        auto store = std::make_unique<ScheduleStore>(false);
        auto rowOf = [&store, standalone](const QString& id) {
            const ScheduleStore::BlockRows rows = store->blockRowNumbers();
            // value() gives 0 for an id that has no row number, which the check after a deletion
            // relies on.
            return (standalone ? rows.standaloneBlocks : rows.timeBlocks).value(id);
        };
        auto add = [&store, standalone](const QString& name) {
            if (standalone)
                return store->addStandaloneBlock(name, localMoment(2026, 3, 9), 60, 30, 0).id;
            return store->addTimeBlock(name, localMoment(2026, 3, 9), 60, 30).id;
        };
        const QString first = add("first");
        QString newest;
        if (remote) {
            newest = QStringLiteral("from-elsewhere");
            if (standalone)
                store->applyRemoteStandaloneBlock(store::StandaloneBlock{newest, "Elsewhere", "2026-03-09", 90, 30, 1, 5, 6});
            else
                store->applyRemoteTimeBlock(store::TimeBlock{newest, "task-9", "2026-03-09", 90, 30, {}, 5, 6});
        } else {
            newest = add("newest");
        }
        // Read before the deletion, because afterwards the block has no row number to look up.
        const qint64 newestRow = rowOf(newest);
        QVERIFY(newestRow > rowOf(first));
        // A remote deletion goes through the sync path instead of the user's delete, so both ways
        // of removing a row are covered.
        if (remote)
            standalone ? store->applyRemoteStandaloneBlockDeletion(newest) : store->applyRemoteTimeBlockDeletion(newest);
        else
            standalone ? store->deleteStandaloneBlock(newest) : store->deleteTimeBlock(newest);
        QCOMPARE(rowOf(newest), 0);
        if (reopened) {
            store.reset();
            store = std::make_unique<ScheduleStore>(false);
        }
        const QString later = add("later");
        // The key check. If first got 1 and newest got 2 before it was deleted, later must get 3
        // or more, not 2 again, even after the file was reopened.
        QVERIFY2(rowOf(later) > newestRow, qPrintable(QStringLiteral("%1 <= %2").arg(rowOf(later)).arg(newestRow)));
        const QString latest = add("latest");
        QVERIFY(rowOf(latest) > rowOf(later));
        // The first value is for time blocks and the second for standalone blocks. The newest
        // number handed out must be the one the last added block got.
        const auto [timeRow, standaloneRow] = store->latestBlockRows();
        QCOMPARE(standalone ? standaloneRow : timeRow, rowOf(latest));
    }

    // A file of the version before: its rows keep their numbers, and the numbering goes on
    // above the highest row there and above the row the last fetch named, which may have been
    // deleted since.
    void fileFromThePreviousVersionNumbersNewRowsAboveTheFetchMark_data()
    {
        QTest::addColumn<QString>("markedRow");
        QTest::addColumn<qint64>("expectedRow");
        // T1 to T3 are inserted and T3 is deleted, leaving 2 as the highest live row. With no mark
        // the next row is 3. A mark of "3" on the deleted row pushes it to 4, and a mark of "2"
        // leaves it at 3: one more than the larger of the two.
        QTest::newRow("no fetch mark") << QString() << qint64(3);
        QTest::newRow("fetch mark on the deleted row") << QStringLiteral("3") << qint64(4);
        QTest::newRow("fetch mark on a live row") << QStringLiteral("2") << qint64(3);
    }
    void fileFromThePreviousVersionNumbersNewRowsAboveTheFetchMark()
    {
        QFETCH(QString, markedRow);
        QFETCH(qint64, expectedRow);
        {
            ScheduleStore store(false);
            // Only the row-sequence migration is undone, so reopening runs it again over rows
            // already in the file. T3 is inserted and deleted to leave a gap at the top.
            execute(store.dbPool(), "DROP TRIGGER timeBlock_rowSequence;"
                                    "DROP TRIGGER standaloneBlock_rowSequence;"
                                    "DROP TABLE blockRowSequence;"
                                    "DELETE FROM schema_migrations WHERE identifier = 'v6_block_row_sequence';"
                                    "INSERT INTO timeBlock VALUES ('T1', 'task-1', '2026-03-09', 540, 45, 100.5, 200.25, 3);"
                                    "INSERT INTO timeBlock VALUES ('T2', 'task-2', '2026-03-09', 600, 45, 100.5, 200.25, 3);"
                                    "INSERT INTO timeBlock VALUES ('T3', 'task-3', '2026-03-09', 660, 45, 100.5, 200.25, 3);"
                                    "DELETE FROM timeBlock WHERE id = 'T3'");
            // The marks are stored as text in the sync metadata; the standalone mark of "0" leaves
            // that table's numbering free.
            if (!markedRow.isEmpty())
                store.setSyncMetadata({{"lastFetchTimeBlockRow", markedRow}, {"lastFetchStandaloneBlockRow", "0"}});
        }
        ScheduleStore store(false);
        QCOMPARE(DatabaseMigrator::appliedIdentifiers(store.dbPool()), allMigrations());
        ScheduleStore::BlockRows rows = store.blockRowNumbers();
        QCOMPARE(rows.timeBlocks.value("T1"), 1);
        QCOMPARE(rows.timeBlocks.value("T2"), 2);
        const QString added = store.addTimeBlock("task-4", localMoment(2026, 3, 9), 60, 30).id;
        QCOMPARE(store.blockRowNumbers().timeBlocks.value(added), expectedRow);
    }

    // Kept across opens, replaced key by key, cleared all at once; values are any text.
    void syncMetadataOutlivesTheStore()
    {
        // The value holds a newline, to show that any text, not only a single line, comes back
        // exactly as written.
        const QString account = QStringLiteral("https://dav.example.org/remote.php/dav/files/ann/\nann");
        {
            ScheduleStore store(false);
            store.setSyncMetadata({{"lastFetchTime", "1773129600.25"}, {"lastFetchAccount", account}});
        }
        {
            ScheduleStore store(false);
            QCOMPARE(store.syncMetadata("lastFetchTime"), std::optional<QString>("1773129600.25"));
            QCOMPARE(store.syncMetadata("lastFetchAccount"), std::optional<QString>(account));
            QCOMPARE(store.syncMetadata("other"), std::optional<QString>());
            // Writes only one key: the other must keep its value.
            store.setSyncMetadata({{"lastFetchTime", "1773129700"}});
            QCOMPARE(store.syncMetadata("lastFetchTime"), std::optional<QString>("1773129700"));
            QCOMPARE(store.syncMetadata("lastFetchAccount"), std::optional<QString>(account));
            // Two rows show that the key was replaced in place, not added a second time.
            QCOMPARE(rowCount(store.dbPool(), "syncMetadata"), 2);
            store.clearSyncMetadata();
            QCOMPARE(rowCount(store.dbPool(), "syncMetadata"), 0);
            QCOMPARE(store.syncMetadata("lastFetchAccount"), std::optional<QString>());
        }
    }

    // A failed write changes nothing: both keys or neither.
    void failedSyncMetadataWriteKeepsTheOldValues()
    {
        ScheduleStore store(false);
        store.setSyncMetadata({{"lastFetchTime", "1"}, {"lastFetchAccount", "ann"}});
        // The trigger aborts only an UPDATE of lastFetchAccount. Because the exception is
        // expected, setSyncMetadata must reach an existing key through an UPDATE. lastFetchTime
        // still reading "1" afterwards shows that both keys were written in one transaction that
        // was rolled back.
        execute(store.dbPool(), "CREATE TRIGGER refuseAccount BEFORE UPDATE ON syncMetadata "
                                "WHEN NEW.key = 'lastFetchAccount' BEGIN SELECT RAISE(ABORT, 'refused'); END");
        QVERIFY_THROWS_EXCEPTION(platform::db::DatabaseError,
                                 store.setSyncMetadata({{"lastFetchTime", "2"}, {"lastFetchAccount", "bob"}}));
        QCOMPARE(store.syncMetadata("lastFetchTime"), std::optional<QString>("1"));
        QCOMPARE(store.syncMetadata("lastFetchAccount"), std::optional<QString>("ann"));
    }

    void fileThatIsNoDatabaseThrowsAndStaysUntouched()
    {
        const QString path = ScheduleStore::databaseURL(false);
        // 64 KiB that fillRange then overwrites completely (size / 4 = 16384 words), so no
        // zero-fill is needed. The fixed seed gives the same bytes on every run.
        QByteArray garbage(64 * 1024, Qt::Uninitialized);
        QRandomGenerator generator(20260309);
        generator.fillRange(reinterpret_cast<quint32*>(garbage.data()), garbage.size() / 4);
        writeFile(path, garbage);

        try {
            // The constructor must throw; reaching QFAIL means it opened the file.
            ScheduleStore store(false);
            QFAIL("opening a file of random bytes succeeded");
        } catch (const Error& e) {
            QVERIFY2(e.description().contains(path), qPrintable(e.description()));
            QVERIFY2(e.description().contains("not a database"), qPrintable(e.description()));
        }
        // Byte for byte the same, and no log file was created next to it.
        QCOMPARE(readFile(path), garbage);
        QVERIFY(!QFile::exists(path + "-wal"));
    }

    void unusableDataFolderThrows_data()
    {
        QTest::addColumn<QString>("blocker");
        // A file where a folder must be: the data home itself, or the program's folder in it.
        QTest::newRow("data home is a file") << QString();
        // An empty blocker means the whole data home is replaced by a file through XDG_DATA_HOME.
        // A name means a file sits where the program's folder belongs inside the data home.
        QTest::newRow("program folder is a file") << QString("DayslabForThings3");
    }

    void unusableDataFolderThrows()
    {
        QFETCH(QString, blocker);
        QString dataHome = m_home->path();
        if (blocker.isEmpty()) {
            dataHome = QDir(m_home->path()).filePath("not-a-folder");
            writeFile(dataHome, "file");
            qputenv("XDG_DATA_HOME", dataHome.toUtf8());
        } else {
            writeFile(QDir(dataHome).filePath(blocker), "file");
        }
        // Both finding the path and opening the store must fail with FileError, before any
        // database is touched.
        QVERIFY_THROWS_EXCEPTION(FileError, ScheduleStore::databaseURL(false));
        QVERIFY_THROWS_EXCEPTION(FileError, ScheduleStore store(false));
        ScheduleStore::deleteDemoDatabase(); // reports nothing
    }

    // Permissions do not bind root, and CI runs as root: the store is opened in a child process
    // that runs as an ordinary user.
    void unwritableProgramFolderThrows()
    {
        // The child makes its own data home: the one from init belongs to the parent's user, and a
        // QTemporaryDir is made accessible to its owner only. Used by the child, the failure would
        // come from the wrong folder.
        const int outcome = runAsOrdinaryUser([] {
            TemporaryDataHome home;
            QDir().mkpath(home.supportFolder());
            // Read and search only: the folder can be listed, but no file can be created in it.
            QFile::setPermissions(home.supportFolder(), QFile::ReadOwner | QFile::ExeOwner);
            bool threw = false;
            try {
                ScheduleStore store(false);
            } catch (const Error&) {
                threw = true;
            }
            const bool untouched = !QFile::exists(QDir(home.supportFolder()).filePath("schedule.sqlite"));
            // Write permission comes back before the lambda returns, so that the TemporaryDataHome
            // destructor can remove the folder.
            QFile::setPermissions(home.supportFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            return threw && untouched;
        });
        // Anything else fails the test: a check that returned false, a child that kept root, a
        // fork or wait that failed (-1), or a child killed by a signal.
        QCOMPARE(outcome, int(ChildOutcome::passed));
    }

    // A file that a newer Hourlet migrated further is refused at once with a message that says
    // so, and nothing in it changes.
    void fileFromANewerVersionIsRefusedAndLeftUntouched()
    {
        const QString path = ScheduleStore::databaseURL(false);
        {
            ScheduleStore store(false);
            store.addStandaloneBlock("Kept", localMoment(2026, 3, 9), 60, 30, 2);
            // An applied identifier the store does not know makes the file look migrated further
            // than this code goes.
            execute(store.dbPool(), "ALTER TABLE standaloneBlock ADD COLUMN notes TEXT;"
                                    "INSERT INTO schema_migrations (identifier) VALUES ('v5_standalone_notes')");
        }
        // Read after the store above was closed, so whatever closing writes into the file is
        // already in these bytes.
        const QByteArray before = readFile(path);
        QVERIFY(!before.isEmpty());

        try {
            ScheduleStore store(false);
            QFAIL("a file from a newer version was opened");
        } catch (const Error& e) {
            QVERIFY2(e.description().contains("newer version of Hourlet"), qPrintable(e.description()));
            QVERIFY2(e.description().contains(path), qPrintable(e.description()));
        }
        QCOMPARE(readFile(path), before);
        // Missing or empty: in either case nothing was logged for the file.
        QVERIFY(readFile(path + "-wal").isEmpty());
    }

    void demoDatabaseIsSeparateAndDeletedWithItsCompanions()
    {
        {
            // The ordinary and the demo store are open at the same time, each on its own file.
            ScheduleStore normal(false);
            ScheduleStore demo(true);
            QCOMPARE(demo.dbPool().path(), QDir(m_home->supportFolder()).filePath("schedule-demo.sqlite"));
            demo.addStandaloneBlock("Demo", localMoment(2026, 3, 9), 60, 30, 0);
            // While the demo store is open after a write, its log and shared-memory files exist.
            QVERIFY(QFile::exists(demo.dbPool().path() + "-wal"));
            QVERIFY(QFile::exists(demo.dbPool().path() + "-shm"));
        }
        const QString demoPath = ScheduleStore::databaseURL(true);
        // Companions written by hand after the store closed, so deleteDemoDatabase has to remove
        // them on its own and not rely on SQLite to do it.
        writeFile(demoPath + "-wal", "left over");
        writeFile(demoPath + "-shm", "left over");
        ScheduleStore::deleteDemoDatabase();
        QVERIFY(!QFile::exists(demoPath));
        QVERIFY(!QFile::exists(demoPath + "-wal"));
        QVERIFY(!QFile::exists(demoPath + "-shm"));
        // Deleting the demo database must leave the ordinary schedule file where it is.
        QVERIFY(QFile::exists(ScheduleStore::databaseURL(false)));

        // Called with no demo files left; it must not throw here either.
        ScheduleStore::deleteDemoDatabase(); // nothing left: still quiet
        ScheduleStore fresh(true);
        // A demo store opened after the deletion starts with an empty file.
        QCOMPARE(rowCount(fresh.dbPool(), "standaloneBlock"), 0);
    }

private:
    // Created in init and destroyed in cleanup, around each test function.
    std::unique_ptr<TemporaryDataHome> m_home;
};

// Supplies main with a QCoreApplication, so no GUI is needed to run these tests.
QTEST_GUILESS_MAIN(TestScheduleDatabase)
#include "tst_scheduledatabase.moc"
