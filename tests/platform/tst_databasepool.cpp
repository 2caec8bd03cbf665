#include "platform/db/DatabaseMigrator.h"
#include "platform/db/DatabasePool.h"
#include "platform/db/Record.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "TestSupport.h"
#include <QThread>

#include <cstdlib>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SQLiteCpp/Statement.h>

using namespace hourlet::platform::db;

namespace {

struct Note {
    QString id;
    QString text;
    std::optional<qint64> rank;
    friend bool operator==(const Note&, const Note&) = default;
};

QByteArray digest(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

template<>
struct hourlet::platform::db::RecordTable<Note> {
    static constexpr const char* table = "note";
    static constexpr const char* primaryKey = "id";
    static Note fromRow(const Row& row)
    {
        return {row.text("id"), row.text("text"), row.optionalInt64("rank")};
    }
    static Columns columns(const Note& n)
    {
        return {{"id", n.id}, {"text", n.text}, {"rank", n.rank ? QVariant(*n.rank) : QVariant()}};
    }
};

class DatabasePoolTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    static void createNotes(DatabasePool& pool)
    {
        pool.write([](Connection& db) {
            db.exec("CREATE TABLE note (id TEXT NOT NULL PRIMARY KEY, text TEXT NOT NULL, rank INTEGER)");
        });
    }

private slots:
    void opensInWriteAheadLogMode()
    {
        DatabasePool pool(path("wal.sqlite"));
        const QString mode = pool.read([](Connection& db) {
            SQLite::Statement q(db, "PRAGMA journal_mode");
            q.executeStep();
            return QString::fromStdString(q.getColumn(0).getString());
        });
        QCOMPARE(mode, QStringLiteral("wal"));
    }

    void failedWriteRollsBackEverything()
    {
        DatabasePool pool(path("rollback.sqlite"));
        createNotes(pool);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, pool.write([](Connection& db) {
            insert(db, Note{"A", "first", 1});
            throw std::runtime_error("boom");
        }));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, pool.write([](Connection& db) {
            insert(db, Note{"B", "second", {}});
            insert(db, Note{"B", "duplicate", {}});
        }));
        QCOMPARE(pool.read([](Connection& db) { return fetchCount<Note>(db); }), 0);
    }

    void recordHelpersMapByColumnName()
    {
        DatabasePool pool(path("records.sqlite"));
        createNotes(pool);
        pool.write([](Connection& db) {
            insert(db, Note{"A", "alpha", {}});
            save(db, Note{"B", "beta", 2});
            save(db, Note{"A", "alpha 2", 5});
        });
        QCOMPARE(pool.read([](Connection& db) { return fetchOne<Note>(db, "A"); }), Note({"A", "alpha 2", 5}));
        QVERIFY_THROWS_EXCEPTION(RecordNotFoundError, pool.write([](Connection& db) { update(db, Note{"Z", "none", {}}); }));
        pool.write([](Connection& db) { update(db, Note{"B", "beta", {}}); });
        QCOMPARE(pool.read([](Connection& db) { return fetchOne<Note>(db, "B")->rank; }), std::nullopt);
        QVERIFY(pool.write([](Connection& db) { return deleteOne<Note>(db, "A"); }));
        QVERIFY(!pool.write([](Connection& db) { return deleteOne<Note>(db, "A"); }));
        QCOMPARE(pool.read([](Connection& db) { return fetchAll<Note>(db); }).size(), 1);
    }

    void asyncReadRunsOffTheMainThreadAndResumesOnIt()
    {
        DatabasePool pool(path("async.sqlite"));
        createNotes(pool);
        pool.write([](Connection& db) { insert(db, Note{"A", "alpha", 1}); });
        QThread* readThread = nullptr;
        QThread* resumedOn = nullptr;
        auto task = [&]() -> QCoro::Task<QList<Note>> {
            auto read = [&](Connection& db) {
                readThread = QThread::currentThread();
                return fetchAll<Note>(db);
            };
            QCoro::Task<QList<Note>> reading = pool.asyncRead(std::move(read));
            QList<Note> notes = co_await std::move(reading);
            resumedOn = QThread::currentThread();
            co_return notes;
        };
        const QList<Note> notes = hourlet::test::waitFor(task());
        QCOMPARE(notes.size(), 1);
        QThread* mainThread = QCoreApplication::instance()->thread();
        QVERIFY(readThread && readThread != mainThread);
        QCOMPARE(resumedOn, mainThread);
    }

    void theClosedFileHoldsEverythingWithoutItsLog()
    {
        const QString file = path("closed.sqlite");
        {
            DatabasePool pool(file);
            createNotes(pool);
            pool.write([](Connection& db) { insert(db, Note{"A", "alpha", 1}); });
            // A read off the main thread leaves a reader connection open beside the writer.
            QCOMPARE(hourlet::test::waitFor(pool.asyncRead([](Connection& db) { return fetchCount<Note>(db); })), 1);
            pool.write([](Connection& db) { insert(db, Note{"B", "beta", 2}); });
        }
        // A backup of the database file alone, as a user would copy it.
        QVERIFY(!QFileInfo(file + u"-wal"_qs).exists() || QFileInfo(file + u"-wal"_qs).size() == 0);
        QTemporaryDir elsewhere;
        const QString copy = elsewhere.filePath(u"copy.sqlite"_qs);
        QVERIFY(QFile::copy(file, copy));
        DatabasePool copied(copy);
        QCOMPARE(copied.read([](Connection& db) { return fetchCount<Note>(db); }), 2);
    }

    void asyncReadRethrowsTheOriginalError()
    {
        DatabasePool pool(path("asyncerror.sqlite"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, hourlet::test::waitFor(pool.asyncRead([](Connection& db) {
            return fetchAll<Note>(db); // no such table
        })));
    }

    void notADatabaseThrowsAndLeavesTheFileAlone()
    {
        const QString file = path("garbage.sqlite");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QByteArray junk(8192, '\0');
            for (int i = 0; i < junk.size(); ++i)
                junk[i] = char((i * 7919) % 251);
            f.write(junk);
        }
        const QByteArray before = digest(file);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, DatabasePool pool(file));
        QCOMPARE(digest(file), before);
        QVERIFY(!QFile::exists(file + "-wal"));
    }

    void readOnlyPoolNeverChangesTheFile()
    {
        const QString file = path("readonly.sqlite");
        {
            DatabasePool pool(file);
            createNotes(pool);
            pool.write([](Connection& db) { insert(db, Note{"A", "alpha", 1}); });
        }
        const QByteArray before = digest(file);
        DatabasePool pool(file, {.readOnly = true});
        QVERIFY_THROWS_EXCEPTION(DatabaseError, pool.write([](Connection& db) { insert(db, Note{"B", "b", {}}); }));
        QCOMPARE(hourlet::test::waitFor(pool.asyncRead([](Connection& db) { return fetchAll<Note>(db); })).size(), 1);
        QCOMPARE(digest(file), before);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, DatabasePool(path("missing.sqlite"), {.readOnly = true}));
    }

    // Whether a process other than this one holds a lock on SQLite's lock bytes of the file: a
    // process never sees its own locks with F_GETLK, so a child looks.
    static bool lockedSeenFromAnotherProcess(const QString& file)
    {
        // A forked child, which asks and ends with async-signal-safe calls alone, instead of a
        // new interpreter for every question.
        const QByteArray name = QFile::encodeName(file);
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(name.constData(), O_RDONLY);
            struct flock query {};
            query.l_type = F_WRLCK;
            query.l_whence = SEEK_SET;
            query.l_start = 0x40000000;
            query.l_len = 512;
            if (fd < 0 || ::fcntl(fd, F_GETLK, &query) != 0)
                ::_exit(2);
            ::_exit(query.l_type != F_UNLCK ? 1 : 0);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 2)
            qFatal("the lock query failed");
        return WEXITSTATUS(status) == 1;
    }

    // A read-only pool on a file that another connection of this process holds open (in
    // write-ahead-log form, so with a lock for as long as it is open): the pool's reads must
    // leave that connection's lock in place, and see what it wrote last.
    void readOnlyReadsKeepTheLocksOfThisProcess_data()
    {
        QTest::addColumn<bool>("async");
        QTest::newRow("read") << false;
        QTest::newRow("asyncRead") << true;
    }

    void readOnlyReadsKeepTheLocksOfThisProcess()
    {
        QFETCH(bool, async);
        const QString file = path(async ? "heldasync.sqlite" : "held.sqlite");
        QFile::remove(file);
        SQLite::Database writer(file.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        writer.exec("PRAGMA journal_mode = WAL");
        writer.exec("CREATE TABLE note (id TEXT NOT NULL PRIMARY KEY, text TEXT NOT NULL, rank INTEGER)");
        writer.exec("SELECT count(*) FROM note");
        QVERIFY(lockedSeenFromAnotherProcess(file));

        DatabasePool pool(file, {.readOnly = true});
        for (int i = 0; i < 3; ++i) {
            writer.exec(QStringLiteral("INSERT INTO note (id, text) VALUES ('%1', 'n')").arg(i).toStdString());
            auto body = [](Connection& db) { return fetchAll<Note>(db).size(); };
            const auto count = async ? hourlet::test::waitFor(pool.asyncRead(body)) : pool.read(body);
            QCOMPARE(count, size_t(i + 1));
            QVERIFY2(lockedSeenFromAnotherProcess(file), "a read dropped the writer's lock");
        }
    }

    // Another program holds the database open in write-ahead-log form, then leaves: the pool's
    // reads lock while it is there, and once it is gone they go without locks again, and this
    // process holds no lock on the file any more.
    void readOnlyReadsLetGoOnceTheOtherProgramLeaves()
    {
        const QString file = path("otherprogram.sqlite");
        {
            DatabasePool pool(file);
            createNotes(pool);
            pool.write([](Connection& db) { insert(db, Note{"A", "alpha", 1}); });
        }
        QProcess other;
        other.start(u"python3"_qs, {u"-c"_qs, uR"py(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("PRAGMA journal_mode = WAL")
db.execute("PRAGMA wal_autocheckpoint = 0")
db.execute("INSERT INTO note (id, text) VALUES ('B', 'beta')")
print("open", flush=True)
sys.stdin.readline()
)py"_qs, file});
        QVERIFY(other.waitForReadyRead(10000));
        QCOMPARE(other.readLine().trimmed(), QByteArray("open"));

        DatabasePool pool(file, {.readOnly = true});
        auto count = [](Connection& db) { return fetchAll<Note>(db).size(); };
        QCOMPARE(pool.read(count), size_t(2));
        QCOMPARE(hourlet::test::waitFor(pool.asyncRead(count)), size_t(2));
        other.write("\n");
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished(10000));
        QCOMPARE(other.exitCode(), 0);
        QVERIFY(QFile::exists(file + "-wal")); // the pool's lock kept it from folding the log back

        QCOMPARE(pool.read(count), size_t(2));
        QVERIFY2(!lockedSeenFromAnotherProcess(file), "the pool still holds a lock");
        QCOMPARE(hourlet::test::waitFor(pool.asyncRead(count)), size_t(2));
        QVERIFY(!lockedSeenFromAnotherProcess(file));
    }

    // A read that finishes while the program ends, by exit() or by leaving main(), must not
    // resume on what the ending has destroyed. Run in a child process, which must end cleanly.
    void readFinishingAtTheEnd_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("exit() while the read runs") << u"exit"_qs;
        QTest::newRow("main() returns while the read runs") << u"return"_qs;
    }

    void readFinishingAtTheEnd()
    {
        QFETCH(QString, ending);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOURLET_TEST_END_DURING_READ"_qs, ending);
        // Freed memory is overwritten (and kept out of glibc's per-thread cache, which is not
        // overwritten), so that a use of a destroyed object shows as a crash.
        environment.insert(u"MALLOC_PERTURB_"_qs, u"165"_qs);
        environment.insert(u"GLIBC_TUNABLES"_qs, u"glibc.malloc.tcache_count=0"_qs);
        environment.insert(u"HOURLET_TEST_END_DURING_READ_FILE"_qs, dir.filePath(ending + u".sqlite"_qs));
        // The child ends on purpose while its read's coroutine is suspended, so that frame is
        // never freed; under LeakSanitizer that alone would fail the exit code checked here.
        const QString asanOptions = environment.value(u"ASAN_OPTIONS"_qs);
        environment.insert(u"ASAN_OPTIONS"_qs, asanOptions.isEmpty() ? u"detect_leaks=0"_qs : asanOptions + u":detect_leaks=0"_qs);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // The read did run to its end, after the ending began.
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), u"read ended"_qs);
    }

    void migratorAppliesEachMigrationOnceInOrder()
    {
        const QString file = path("migrate.sqlite");
        int runs = 0;
        DatabaseMigrator migrator;
        migrator.registerMigration("v1_a", [&](Connection& db) { ++runs; db.exec("CREATE TABLE a (x INTEGER)"); });
        migrator.registerMigration("v2_b", [&](Connection& db) { ++runs; db.exec("CREATE TABLE b (x INTEGER)"); });
        {
            DatabasePool pool(file);
            migrator.migrate(pool);
            migrator.migrate(pool);
        }
        DatabasePool pool(file);
        migrator.migrate(pool);
        QCOMPARE(runs, 2);
        QCOMPARE(DatabaseMigrator::appliedIdentifiers(pool), QStringList({"v1_a", "v2_b"}));

        DatabaseMigrator failing = migrator;
        failing.registerMigration("v3_bad", [](Connection& db) {
            db.exec("CREATE TABLE c (x INTEGER)");
            db.exec("CREATE TABLE a (x INTEGER)"); // exists: the migration fails as a whole
        });
        QVERIFY_THROWS_EXCEPTION(DatabaseError, failing.migrate(pool));
        QCOMPARE(DatabaseMigrator::appliedIdentifiers(pool), QStringList({"v1_a", "v2_b"}));
        QCOMPARE(pool.read([](Connection& db) { return db.tableExists("c"); }), false);
    }
};

namespace {

// The child of readFinishingAtTheEnd: starts a read that takes a while and ends the program
// at once, by exit() or by leaving main(); the program's own end then lasts longer than the read.
int endDuringRead(int argc, char** argv, const QString& ending)
{
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    auto* pool = new DatabasePool(qEnvironmentVariable("HOURLET_TEST_END_DURING_READ_FILE"));
    pool->write([](Connection& db) { db.exec("CREATE TABLE note (id TEXT PRIMARY KEY, text TEXT, rank INTEGER)"); });
    pool->setAsyncReadInterceptor([] { QThread::msleep(300); });
    [](DatabasePool* pool) -> QCoro::Task<> {
        auto read = [](Connection& db) {
            const int count = fetchCount<Note>(db);
            std::printf("read ended\n");
            std::fflush(stdout);
            return count;
        };
        QCoro::Task<int> reading = pool->asyncRead(std::move(read));
        co_await std::move(reading);
    }(pool);
    // Registered last, so run first: the end goes on while the read finishes.
    std::atexit([] { QThread::msleep(800); });
    if (ending == u"exit")
        std::exit(0);
    app.reset();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("HOURLET_TEST_END_DURING_READ"))
        return endDuringRead(argc, argv, qEnvironmentVariable("HOURLET_TEST_END_DURING_READ"));
    QTEST_QAPP_SETUP(QCoreApplication)
    DatabasePoolTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_databasepool.moc"
