#include "ReadGate.h"
#include "TestFiles.h"
#include "ThingsDatabaseBuilder.h"
#include "TestSupport.h"

#include "sources/Things3Database.h"
#include "sources/Things3Error.h"
#include "sources/Things3FileMonitor.h"
#include "sources/Things3Provider.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace hourlet::sources;
using hourlet::test::ThingsDatabaseBuilder;

namespace {

void observe(Things3Provider& provider)
{
    hourlet::test::waitFor(provider.startObserving());
}

void refresh(Things3Provider& provider)
{
    hourlet::test::waitFor(provider.refresh());
}

std::optional<Things3Error::Kind> errorKind(const TaskProvider& provider)
{
    const auto* error = dynamic_cast<const Things3Error*>(provider.error().get());
    if (!error)
        return std::nullopt;
    return error->kind();
}

// The identifiers the provider hands over with its tasks are exactly those of the list on show,
// each with its own place.
bool indexMatchesTasks(const TaskProvider& provider)
{
    const std::shared_ptr<const TaskIndex> index = provider.taskIndex();
    const QList<TaskItem>& tasks = provider.tasks();
    if (!index || index->size() != tasks.size())
        return false;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (index->value(tasks[i].id, -1) != i)
            return false;
    }
    return true;
}

QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

const char* const walMissingMessage = "WAL file monitor failed to start for %1";

QStringList titles(const QList<TaskItem>& tasks)
{
    QStringList result;
    for (const TaskItem& task : tasks)
        result << task.title;
    return result;
}

// A database as a sync tool leaves it: written elsewhere, closed, with no "-wal" or "-shm" file.
void writeCopy(const QString& path, const QString& taskTitle)
{
    QDir().mkpath(QFileInfo(path).path());
    ThingsDatabaseBuilder b(path);
    b.addProject(u"Project"_qs);
    b.addTag(u"tag"_qs);
    b.addTask({.title = taskTitle});
    b.close();
}

// Every entry of a folder, the folder itself first, one a line: its name, its modification time
// to the nanosecond, and for a file its size and the digest of its bytes. A file deleted and made
// again, or a folder whose entries changed, shows in the time even when the bytes are the same.
QStringList folderContents(const QString& folder)
{
    auto describe = [](const QString& name, const QString& path) {
        struct stat status {};
        if (::stat(QFile::encodeName(path).constData(), &status) != 0)
            return name + u" missing"_qs;
        QString line = u"%1 modified %2.%3"_qs.arg(name).arg(status.st_mtim.tv_sec).arg(status.st_mtim.tv_nsec, 9, 10,
                                                                                      QLatin1Char('0'));
        if (S_ISREG(status.st_mode))
            line += u" size %1 sha256 %2"_qs.arg(status.st_size).arg(QString::fromLatin1(digest(path).toHex()));
        return line;
    };
    QStringList contents{describe(u"."_qs, folder)};
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList entries;
    while (it.hasNext()) {
        const QString path = it.next();
        entries << describe(QDir(folder).relativeFilePath(path), path);
    }
    entries.sort();
    return contents + entries;
}

// The child process of readsWithoutWritingTheFolder: reads the database named in the environment through
// the provider and prints the task titles, one a line, or "error: " and the error.
constexpr const char* childDatabaseVariable = "HOURLET_TEST_READ_THINGS_DATABASE";

int readAsChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Things3Provider provider;
    provider.setCustomDatabasePath(qEnvironmentVariable(childDatabaseVariable));
    hourlet::test::waitFor(provider.startObserving());
    provider.stopObserving();
    QTextStream out(stdout);
    if (provider.error())
        out << "error: " << provider.error()->description() << '\n';
    for (const TaskItem& task : provider.tasks())
        out << task.title << '\n';
    return 0;
}

// Reads the database at path in a child process (readAsChild), as the user nobody when the tests
// run as root, and gives the lines it printed. The other user may not reach this binary where it
// was built (a checkout inside a 0700 home folder), so the child runs from a copy in copyFolder.
// Fails the test with the reason when the child cannot run.
void readAsAnotherUser(const QString& path, const QString& copyFolder, QStringList* lines)
{
    const QString program = copyFolder + u"/reader"_qs;
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                               | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                               | QFileDevice::ReadOther | QFileDevice::ExeOther));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childDatabaseVariable), path);
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(u"/"_qs);
    if (::geteuid() == 0) {
        child.setChildProcessModifier([] {
            // nobody/nogroup: a user who owns nothing here.
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(126);
        });
    }
    child.start(program, {});
    QVERIFY2(child.waitForStarted(30000), qPrintable(u"the reader did not start: "_qs + child.errorString()));
    QVERIFY2(child.waitForFinished(30000), qPrintable(u"the reader did not finish: "_qs + child.errorString()));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() != 126, "the reader could not switch to the user nobody");
    QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());
    *lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class Things3ProviderTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString dbPath() const { return dir->filePath(u"main.sqlite"_qs); }

    void expectWalMissing(const QString& databasePath)
    {
        QTest::ignoreMessage(QtCriticalMsg,
                             qPrintable(QString::fromLatin1(walMissingMessage).arg(databasePath + u"-wal"_qs)));
    }

private Q_SLOTS:
    void initTestCase() { hourlet::test::ReadGate::install(); }
    void init() { dir = std::make_unique<QTemporaryDir>(); }

    void observesAndPublishes()
    {
        ThingsDatabaseBuilder b(dbPath());
        const QString tag = b.addTag(u"home"_qs);
        const QString project = b.addProject(u"House"_qs);
        const QString task = b.addTask({.title = u"Paint"_qs, .project = project});
        b.linkTag(task, tag);

        Things3Provider provider;
        provider.setCustomDatabasePath(dbPath());
        QSignalSpy loading(&provider, &TaskProvider::isLoadingChanged);
        observe(provider);
        QCOMPARE(loading.count(), 2); // on, then off
        QVERIFY(!provider.isLoading());
        QVERIFY(!provider.error());
        QCOMPARE(provider.tasks().size(), 1);
        QCOMPARE(provider.tasks()[0].tags, QStringList{u"home"_qs});
        QCOMPARE(provider.projects().size(), 1);
        QCOMPARE(provider.tags().size(), 1);
        QVERIFY(provider.fileMonitor() && provider.fileMonitor()->isRunning());
        QVERIFY(provider.fallbackTimer() && provider.fallbackTimer()->isActive());
        QCOMPARE(provider.fallbackTimer()->interval(), 30000);
        QVERIFY(provider.database()->dbPool()->isReadOnly());

        // A write by Things 3 reaches the list through the monitor, half a second later.
        QSignalSpy tasksChanged(&provider, &TaskProvider::tasksChanged);
        b.addTask({.title = u"Sand"_qs});
        QTRY_COMPARE_WITH_TIMEOUT(provider.tasks().size(), 2, 2000);
        QCOMPARE(tasksChanged.count(), 1);

        // The timer's refresh applies changes too.
        b.addTask({.title = u"Clean"_qs});
        Q_EMIT provider.fallbackTimer()->timeout({});
        QTRY_COMPARE(provider.tasks().size(), 3);
    }

    // The identifiers handed over with each list: after the first read, after tasks come, change
    // and go, and after a read that found nothing new.
    void theTaskIdentifiersComeWithEachList()
    {
        ThingsDatabaseBuilder b(dbPath());
        const QString paint = b.addTask({.title = u"Paint"_qs});
        b.addTask({.title = u"Sand"_qs});
        Things3Provider provider;
        provider.setCustomDatabasePath(dbPath());
        observe(provider);
        provider.stopObserving();
        QVERIFY(indexMatchesTasks(provider));

        b.addTask({.title = u"Clean"_qs});
        b.exec(u"UPDATE TMTask SET status = 3 WHERE uuid = '%1'"_qs.arg(paint));
        refresh(provider);
        QCOMPARE(titles(provider.tasks()), (QStringList{u"Sand"_qs, u"Clean"_qs}));
        QVERIFY(!provider.taskIndex()->contains(paint));
        QVERIFY(indexMatchesTasks(provider));

        const std::shared_ptr<const TaskIndex> before = provider.taskIndex();
        refresh(provider);
        QCOMPARE(provider.taskIndex(), before);
    }

    // Each identifier leads to the first task that bears it.
    void indexingTasks_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QList<qsizetype>>("places");
        QTest::newRow("none") << QStringList{} << QList<qsizetype>{};
        QTest::newRow("each once") << QStringList{"a", "b", "c"} << QList<qsizetype>{0, 1, 2};
        QTest::newRow("repeated") << QStringList{"a", "b", "a", "b", "c"} << QList<qsizetype>{0, 1, 0, 1, 4};
    }

    void indexingTasks()
    {
        QFETCH(QStringList, ids);
        QFETCH(QList<qsizetype>, places);
        QList<TaskItem> tasks;
        for (const QString& id : ids) {
            TaskItem task;
            task.id = id;
            tasks.append(task);
        }
        const std::shared_ptr<const TaskIndex> index = TaskProvider::indexTasks(tasks);
        QCOMPARE(index->size(), QSet<QString>(ids.cbegin(), ids.cend()).size());
        for (qsizetype i = 0; i < ids.size(); ++i)
            QCOMPARE(index->value(ids[i], -1), places[i]);
    }

    // Equal results store nothing new and raise no list notice; the error is still assigned.
    void equalResultsRaiseNoListNotice()
    {
        ThingsDatabaseBuilder b(dbPath());
        b.addProject(u"P"_qs);
        b.addTag(u"t"_qs);
        b.addTask({.title = u"T"_qs});
        Things3Provider provider;
        provider.setCustomDatabasePath(dbPath());
        observe(provider);
        QSignalSpy tasks(&provider, &TaskProvider::tasksChanged);
        QSignalSpy projects(&provider, &TaskProvider::projectsChanged);
        QSignalSpy tags(&provider, &TaskProvider::tagsChanged);
        QSignalSpy error(&provider, &TaskProvider::errorChanged);
        refresh(provider);
        QCOMPARE(tasks.count() + projects.count() + tags.count(), 0);
        QCOMPARE(error.count(), 1);
    }

    // A file that is not there yet fails the start, but the watchers and the timer stay, so the
    // file's arrival (by rename, as a sync tool puts it in place) brings the list.
    void missingFileFailsTheStartUntilItArrives()
    {
        const QString path = dir->filePath(u"main.sqlite"_qs);
        Things3Provider provider;
        provider.setCustomDatabasePath(path);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Failed to start observing Things 3: "_qs));
        expectWalMissing(path);
        observe(provider);
        QCOMPARE(errorKind(provider), Things3Error::Kind::readFailed);
        QCOMPARE(provider.error()->description(), Things3Error::readFailed().description());
        QVERIFY(!provider.isLoading());
        QVERIFY(!provider.database());
        QVERIFY(provider.fallbackTimer() && provider.fallbackTimer()->isActive());
        QVERIFY(provider.databaseFileMonitor());

        writeCopy(dir->filePath(u"main.sqlite.partial"_qs), u"Arrived"_qs);
        QVERIFY(::rename(QFile::encodeName(dir->filePath(u"main.sqlite.partial"_qs)).constData(),
                         QFile::encodeName(path).constData()) == 0);
        QTRY_COMPARE_WITH_TIMEOUT(titles(provider.tasks()), QStringList{u"Arrived"_qs}, 2000);
        QVERIFY(!provider.error());
        QVERIFY(provider.database());
    }

    // With only the database file in the folder, as a sync tool leaves it, a new copy is seen
    // through the watch of the file's folder, debounced like the log: within a second, not at
    // the next 30-second refresh.
    void replacedDatabaseIsSeenWithinASecond_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("replaced by rename") << u"rename"_qs;
        QTest::newRow("rewritten in place") << u"rewrite"_qs;
        QTest::newRow("replaced by rename with a log") << u"rename with log"_qs;
    }

    void replacedDatabaseIsSeenWithinASecond()
    {
        QFETCH(QString, change);
        const QString folder = dir->filePath(u"Things Database.thingsdatabase"_qs);
        const QString path = folder + u"/main.sqlite"_qs;
        writeCopy(path, u"Old"_qs);
        Things3Provider provider;
        provider.setCustomDatabasePath(path);
        expectWalMissing(path);
        observe(provider);
        QCOMPARE(titles(provider.tasks()), QStringList{u"Old"_qs});

        // The new copy is made elsewhere, as a sync tool makes it, and then put in place.
        const QString staging = dir->filePath(u"staging"_qs);
        QVERIFY(QDir().mkpath(staging));
        if (change == u"rename with log") {
            ThingsDatabaseBuilder b(staging + u"/main.sqlite"_qs);
            b.exec(u"PRAGMA wal_autocheckpoint = 0"_qs);
            b.addTask({.title = u"New"_qs});
            b.closeLeavingWal();
        } else {
            writeCopy(staging + u"/main.sqlite"_qs, u"New"_qs);
        }
        QElapsedTimer sinceChange;
        if (change == u"rewrite") {
            QFile source(staging + u"/main.sqlite"_qs);
            QFile target(path);
            QVERIFY(source.open(QIODevice::ReadOnly));
            QVERIFY(target.open(QIODevice::ReadWrite));
            sinceChange.start();
            QVERIFY(target.resize(0));
            QCOMPARE(target.write(source.readAll()), source.size());
        } else {
            sinceChange.start();
            if (change == u"rename with log") {
                QVERIFY(::rename(QFile::encodeName(staging + u"/main.sqlite-wal"_qs).constData(),
                                 QFile::encodeName(path + u"-wal"_qs).constData()) == 0);
            }
            QVERIFY(::rename(QFile::encodeName(staging + u"/main.sqlite"_qs).constData(),
                             QFile::encodeName(path).constData()) == 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(titles(provider.tasks()), QStringList{u"New"_qs}, 1000);
        qInfo("%s: the list showed the new copy after %lld ms", qPrintable(change), sinceChange.elapsed());
        QVERIFY(!provider.error());
    }

    // The Things folder itself goes and comes back, as a sync tool or the user may do it: its
    // going is told at once (the list keeps its tasks and says the data cannot be read), and
    // the folder back in place is read within a second, not at the next 30-second refresh.
    void folderThatGoesAndComesBackIsFollowed_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("deleted, then a new copy renamed into place") << u"delete"_qs;
        QTest::newRow("renamed away and back") << u"rename"_qs;
    }

    void folderThatGoesAndComesBackIsFollowed()
    {
        QFETCH(QString, change);
        const QString folder = dir->filePath(u"Things Database.thingsdatabase"_qs);
        const QString path = folder + u"/main.sqlite"_qs;
        writeCopy(path, u"Old"_qs);
        Things3Provider provider;
        provider.setCustomDatabasePath(path);
        expectWalMissing(path);
        observe(provider);
        QCOMPARE(titles(provider.tasks()), QStringList{u"Old"_qs});

        const QString away = dir->filePath(u"away"_qs);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Failed to refresh Things 3 data: .*no longer exists"_qs));
        QElapsedTimer sinceChange;
        sinceChange.start();
        if (change == u"delete")
            QVERIFY(QDir(folder).removeRecursively());
        else
            QVERIFY(QDir().rename(folder, away));
        QTRY_COMPARE_WITH_TIMEOUT(errorKind(provider), std::optional(Things3Error::Kind::readFailed), 1000);
        qInfo("%s: the folder's going was told after %lld ms", qPrintable(change), sinceChange.elapsed());
        QCOMPARE(titles(provider.tasks()), QStringList{u"Old"_qs});

        QStringList expected{u"Old"_qs};
        if (change == u"delete") {
            writeCopy(away + u"/main.sqlite"_qs, u"Again"_qs);
            expected = QStringList{u"Again"_qs};
        }
        sinceChange.start();
        QVERIFY(QDir().rename(away, folder));
        QTRY_VERIFY_WITH_TIMEOUT(!provider.error(), 1000);
        qInfo("%s: the folder back was read after %lld ms", qPrintable(change), sinceChange.elapsed());
        QCOMPARE(titles(provider.tasks()), expected);
    }

    // A database that another process holds under an exclusive lock: the open waits for the
    // lock off the main thread, which stays free for the window; the failure says the database
    // is busy; once the other process commits and lets go, the change of the file brings the
    // list without another start.
    void busyDatabaseNeitherFreezesNorStaysFailed()
    {
        {
            ThingsDatabaseBuilder b(dbPath());
            b.addTask({.title = u"First"_qs});
            b.exec(u"PRAGMA journal_mode = DELETE"_qs);
            b.close();
        }
        QProcess locker;
        locker.setProgram(u"python3"_qs);
        locker.setArguments({u"-c"_qs, uR"(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN EXCLUSIVE")
db.execute("UPDATE TMTask SET title = 'Second'")
print("locked", flush=True)
sys.stdin.readline()
db.execute("COMMIT")
)"_qs, dbPath()});
        locker.start();
        QVERIFY(locker.waitForReadyRead(10000));
        QCOMPARE(locker.readLine().trimmed(), QByteArray("locked"));

        // The longest time the main thread went without running its event loop.
        QElapsedTimer sinceTick;
        qint64 longestGapMs = 0;
        QTimer ticker;
        ticker.setInterval(5);
        connect(&ticker, &QTimer::timeout, [&] {
            longestGapMs = std::max(longestGapMs, sinceTick.restart());
        });
        Things3Provider provider;
        QCOMPARE(provider.busyTimeoutMs(), 5000);
        // The wait for the lock is shortened; the main thread must stay free all through it.
        provider.setBusyTimeoutMs(500);
        provider.setCustomDatabasePath(dbPath());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Failed to start observing Things 3: "_qs));
        expectWalMissing(dbPath());
        QElapsedTimer starting;
        starting.start();
        sinceTick.start();
        ticker.start();
        observe(provider);
        ticker.stop();
        longestGapMs = std::max(longestGapMs, sinceTick.elapsed()); // up to the end of the start
        qInfo("start against the locked database: %lld ms, longest main-thread gap %lld ms", starting.elapsed(),
              longestGapMs);
        QVERIFY2(starting.elapsed() >= 500, qPrintable(QString::number(starting.elapsed())));
        QVERIFY2(longestGapMs < 200, qPrintable(QString::number(longestGapMs)));
        QCOMPARE(errorKind(provider), Things3Error::Kind::busy);
        QVERIFY(provider.tasks().isEmpty());
        QVERIFY(!provider.isLoading());
        QVERIFY(provider.fallbackTimer() && provider.fallbackTimer()->isActive());

        locker.write("\n");
        locker.closeWriteChannel();
        QVERIFY(locker.waitForFinished(10000));
        QCOMPARE(locker.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(titles(provider.tasks()), QStringList{u"Second"_qs}, 3000);
        QVERIFY(!provider.error());
    }

    void locatingWithoutAPath_data()
    {
        QTest::addColumn<bool>("makeContainer");
        QTest::addColumn<int>("kind");
        QTest::newRow("no ThingsData- folder") << true << int(Things3Error::Kind::databaseNotFound);
        QTest::newRow("no group container") << false << int(Things3Error::Kind::readFailed);
    }

    void locatingWithoutAPath()
    {
        QFETCH(bool, makeContainer);
        QFETCH(int, kind);
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", dir->path().toUtf8());
        auto restore = qScopeGuard([&] { qputenv("HOME", savedHome); });
        const QString container = dir->filePath(u"Library/Group Containers/JLMPQHK86H.com.culturedcode.ThingsMac"_qs);
        if (makeContainer)
            QVERIFY(QDir().mkpath(container));

        Things3Provider provider;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Failed to start observing Things 3: "_qs));
        observe(provider);
        QCOMPARE(int(*errorKind(provider)), kind);
        if (makeContainer)
            QCOMPARE(provider.error()->description(),
                     u"Things 3 database not found: No ThingsData-* directory found in "_qs + container);
    }

    // The database opens but has none of the tables: the first read fails, observation runs
    // all the same, and the next good read clears the error.
    void missingTablesFailUntilAGoodRead()
    {
        ThingsDatabaseBuilder b(dbPath(), {u"TMTask"_qs, u"TMArea"_qs, u"TMTag"_qs, u"TMTaskTag"_qs});
        Things3Provider provider;
        provider.setCustomDatabasePath(dbPath());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Failed to refresh Things 3 data: .*no such table"_qs));
        observe(provider);
        QCOMPARE(errorKind(provider), Things3Error::Kind::readFailed);
        QVERIFY(provider.fileMonitor() && provider.fallbackTimer());

        b.addMissingTables();
        b.addTask({.title = u"Back"_qs});
        refresh(provider);
        QVERIFY(!provider.error());
        QCOMPARE(provider.tasks().size(), 1);
    }

    // A read that fails after good ones, at the last of the four reads (the task rows are read
    // by then): the last good lists stay, with their tags; the next good read shows the database
    // as it is.
    void aFailedReadKeepsTheLastGoodLists()
    {
        ThingsDatabaseBuilder b(dbPath());
        const QString home = b.addTag(u"home"_qs);
        const QString task = b.addTask({.title = u"Before"_qs});
        b.linkTag(task, home);
        Things3Provider provider;
        provider.setCustomDatabasePath(dbPath());
        observe(provider);
        QVERIFY(!provider.error());
        const QList<TaskItem> good = provider.tasks();
        QCOMPARE(good.size(), 1);
        QCOMPARE(good[0].tags, QStringList{u"home"_qs});

        b.exec(u"UPDATE TMTask SET title = 'After' WHERE uuid = '%1'"_qs.arg(task));
        b.exec(u"ALTER TABLE TMTaskTag RENAME TO TMTaskTagAway"_qs);
        QSignalSpy tasksChanged(&provider, &TaskProvider::tasksChanged);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Failed to refresh Things 3 data: .*TMTaskTag"_qs));
        refresh(provider);
        QCOMPARE(errorKind(provider), Things3Error::Kind::readFailed);
        QCOMPARE(provider.tasks(), good);
        QCOMPARE(tasksChanged.count(), 0);

        b.exec(u"ALTER TABLE TMTaskTagAway RENAME TO TMTaskTag"_qs);
        refresh(provider);
        QVERIFY(!provider.error());
        QCOMPARE(provider.tasks().size(), 1);
        QCOMPARE(provider.tasks()[0].title, u"After"_qs);
        QCOMPARE(provider.tasks()[0].tags, QStringList{u"home"_qs});
    }

    // The first read offers its task rows before its other reads end: the same tasks in the same
    // order, without their tags; they go when the full lists are published (after the tasks, so
    // that a list never goes without), and when the read fails. Later reads offer nothing.
    void aFirstReadOffersItsTasksBeforeItEnds_data()
    {
        QTest::addColumn<bool>("tagsReadFails");
        QTest::newRow("the read ends well") << false;
        QTest::newRow("the task tags cannot be read") << true;
    }

    void aFirstReadOffersItsTasksBeforeItEnds()
    {
        QFETCH(bool, tagsReadFails);
        ThingsDatabaseBuilder b(dbPath());
        const QString home = b.addTag(u"home"_qs);
        const QString project = b.addProject(u"House"_qs);
        b.linkTag(b.addTask({.title = u"Paint"_qs, .project = project}), home);
        b.addTask({.title = u"Sand"_qs});
        if (tagsReadFails)
            b.exec(u"ALTER TABLE TMTaskTag RENAME TO TMTaskTagAway"_qs);

        Things3Provider provider;
        provider.setCustomDatabasePath(dbPath());
        struct Seen {
            QList<TaskItem> arriving;
            qsizetype published;
        };
        QList<Seen> seen;
        connect(&provider, &TaskProvider::arrivingTasksChanged, this,
                [&] { seen.append({provider.arrivingTasks(), provider.tasks().size()}); });
        if (tagsReadFails)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Failed to refresh Things 3 data: .*TMTaskTag"_qs));
        observe(provider);

        QVERIFY(provider.arrivingTasks().isEmpty());
        if (tagsReadFails) {
            // The failure may come before the rows are offered; then nothing is.
            QVERIFY(seen.isEmpty() || (seen.size() == 2 && seen[1].arriving.isEmpty() && seen[1].published == 0));
            QCOMPARE(errorKind(provider), Things3Error::Kind::readFailed);
            QVERIFY(provider.tasks().isEmpty());
            if (seen.isEmpty())
                return;
        }
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].published, 0);
        QCOMPARE(seen[0].arriving.size(), 2);
        QCOMPARE(seen[0].arriving[0].title, u"Paint"_qs);
        QCOMPARE(seen[0].arriving[0].projectName, std::optional<QString>(u"House"_qs));
        QCOMPARE(seen[0].arriving[0].tags, QStringList());
        QCOMPARE(seen[0].arriving[1].title, u"Sand"_qs);
        QVERIFY(seen[1].arriving.isEmpty());
        if (tagsReadFails)
            return;
        QCOMPARE(seen[1].published, 2);
        QVERIFY(!provider.error());
        QList<TaskItem> withoutTags = provider.tasks();
        QCOMPARE(withoutTags[0].tags, QStringList{u"home"_qs});
        withoutTags[0].tags.clear();
        QCOMPARE(seen[0].arriving, withoutTags);

        b.addTask({.title = u"Clean"_qs});
        refresh(provider);
        QCOMPARE(provider.tasks().size(), 3);
        QCOMPARE(seen.size(), 2);
    }

    // Whatever is at the path, a file that is no database, an empty file or a folder, the
    // provider publishes readFailed and carries on.
    void badInputReadsAsReadFailed_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("not a database") << 0;
        QTest::newRow("empty file") << 1;
        QTest::newRow("folder") << 2;
    }

    void badInputReadsAsReadFailed()
    {
        QFETCH(int, kind);
        if (kind == 2) {
            QVERIFY(QDir().mkpath(dbPath()));
        } else {
            QFile f(dbPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (kind == 0)
                f.write(QByteArray("SQLite format 3 — or so it says; it is not.\n").repeated(200));
        }
        Things3Provider provider;
        provider.setCustomDatabasePath(dbPath());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Failed to (start observing|refresh) Things 3"_qs));
        if (kind == 1)
            expectWalMissing(dbPath());
        observe(provider);
        QCOMPARE(errorKind(provider), Things3Error::Kind::readFailed);
        QVERIFY(!provider.isLoading());
        QVERIFY(provider.tasks().isEmpty());
    }

    // The provider never writes the Things 3 database: after a whole cycle of start, reads,
    // a change notice, stop and release, the bytes of the file and of its write-ahead log are
    // what they were, although the log holds transactions a writer would fold into the file.
    void databaseBytesStayUnchanged()
    {
        {
            ThingsDatabaseBuilder b(dbPath());
            b.exec(u"PRAGMA wal_autocheckpoint = 0"_qs);
            const QString tag = b.addTag(u"t"_qs);
            const QString task = b.addTask({.title = u"T"_qs});
            b.linkTag(task, tag);
            b.closeLeavingWal();
        }
        const QString wal = dbPath() + u"-wal"_qs;
        QVERIFY(QFileInfo(wal).size() > 0);
        const QByteArray before = digest(dbPath());
        const QByteArray walBefore = digest(wal);
        {
            Things3Provider provider;
            provider.setCustomDatabasePath(dbPath());
            observe(provider);
            QVERIFY(!provider.error());
            QCOMPARE(provider.tasks().size(), 1);
            QCOMPARE(provider.tasks()[0].tags.size(), 1);
            QVERIFY(provider.fileMonitor()->isRunning());
            refresh(provider);
            provider.stopObserving();
        }
        QCOMPARE(digest(dbPath()), before);
        QCOMPARE(digest(wal), walBefore);
    }

    void stopAndRestart()
    {
        ThingsDatabaseBuilder b(dbPath());
        b.addTask({.title = u"T"_qs});
        Things3Provider provider;
        provider.stopObserving(); // before any start: nothing to do
        provider.setCustomDatabasePath(dbPath());
        observe(provider);
        const auto firstDatabase = provider.database();
        observe(provider);
        QVERIFY(provider.database() != firstDatabase); // a fresh pool on the same path
        QVERIFY(provider.fileMonitor() && provider.fallbackTimer());

        provider.stopObserving();
        provider.stopObserving();
        QVERIFY(!provider.fileMonitor());
        QVERIFY(!provider.fallbackTimer());
        QVERIFY(provider.database()); // stays open, lists stay
        QCOMPARE(provider.tasks().size(), 1);
        QVERIFY(!provider.error());
    }

    // The path names another file than the one opened: replaced by rename (as a sync tool writes
    // it), deleted, or its folder deleted and made again; or the file is written over in place. Each refresh reads the file the path
    // names then; while there is none, the read fails and the last lists stay.
    void followsTheFileAtItsPath_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("titlesAfter");
        QTest::addColumn<bool>("failsAfter");
        QTest::newRow("replaced by rename") << u"rename"_qs << QStringList{u"New"_qs} << false;
        QTest::newRow("rewritten in place") << u"rewrite"_qs << QStringList{u"New"_qs} << false;
        QTest::newRow("deleted") << u"delete"_qs << QStringList{u"Old"_qs} << true;
        QTest::newRow("folder deleted") << u"delete folder"_qs << QStringList{u"Old"_qs} << true;
        QTest::newRow("folder deleted and made again") << u"recreate folder"_qs << QStringList{u"Again"_qs} << false;
    }

    void followsTheFileAtItsPath()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, titlesAfter);
        QFETCH(bool, failsAfter);
        const QString folder = dir->filePath(u"Things Database.thingsdatabase"_qs);
        const QString path = folder + u"/main.sqlite"_qs;
        writeCopy(path, u"Old"_qs);
        Things3Provider provider;
        provider.setCustomDatabasePath(path);
        expectWalMissing(path);
        observe(provider);
        provider.stopObserving(); // refreshes come from the test only
        QCOMPARE(titles(provider.tasks()), QStringList{u"Old"_qs});
        const QList<ProjectInfo> projects = provider.projects();
        const QList<TagInfo> tags = provider.tags();
        QCOMPARE(projects.size(), 1);
        QCOMPARE(tags.size(), 1);

        if (change == u"rename") {
            writeCopy(folder + u"/main.sqlite.partial"_qs, u"New"_qs);
            QVERIFY(::rename(QFile::encodeName(folder + u"/main.sqlite.partial"_qs).constData(),
                             QFile::encodeName(path).constData()) == 0);
        } else if (change == u"rewrite") {
            const QString other = dir->filePath(u"other.sqlite"_qs);
            writeCopy(other, u"New"_qs);
            QFile source(other);
            QFile target(path);
            QVERIFY(source.open(QIODevice::ReadOnly));
            QVERIFY(target.open(QIODevice::ReadWrite)); // the same file, written over
            QVERIFY(target.resize(0));
            QCOMPARE(target.write(source.readAll()), source.size());
        } else if (change == u"delete") {
            QVERIFY(QFile::remove(path));
        } else {
            QVERIFY(QDir(folder).removeRecursively());
            if (change == u"recreate folder") {
                // First a read while the folder is gone, then the new one.
                QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Failed to refresh Things 3 data: .*no longer exists"_qs));
                refresh(provider);
                QCOMPARE(errorKind(provider), Things3Error::Kind::readFailed);
                QCOMPARE(titles(provider.tasks()), QStringList{u"Old"_qs});
                writeCopy(path, u"Again"_qs);
            }
        }
        if (failsAfter)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Failed to refresh Things 3 data: .*no longer exists"_qs));
        QSignalSpy tasksChanged(&provider, &TaskProvider::tasksChanged);
        refresh(provider);
        QCOMPARE(titles(provider.tasks()), titlesAfter);
        if (failsAfter) {
            QCOMPARE(errorKind(provider), Things3Error::Kind::readFailed);
            QCOMPARE(tasksChanged.count(), 0);
            QCOMPARE(provider.projects(), projects);
            QCOMPARE(provider.tags(), tags);
        } else {
            QVERIFY(!provider.error());
            QCOMPARE(tasksChanged.count(), 1);
        }
    }

    // Nothing is ever written into the Things folder, whatever a sync tool brought over: the
    // folder's listing, every file's bytes and every modification time are the same after a
    // start, a refresh and a stop, and the tasks only the log holds are read. A log may be
    // missing, empty (a checkpoint that truncates it leaves that), hold only its header, or hold
    // transactions; a "-shm" index beside it (a copy from the other machine) is neither used nor
    // changed, and a missing one is not made.
    void leavesTheThingsFolderAsItWas_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<bool>("index");
        for (const bool index : {false, true}) {
            const char* const withIndex = index ? ", with an index" : ", without an index";
            QTest::addRow("no log%s", withIndex) << u"none"_qs << index;
            QTest::addRow("empty log%s", withIndex) << u"empty"_qs << index;
            QTest::addRow("log with its header only%s", withIndex) << u"header"_qs << index;
            QTest::addRow("log with transactions%s", withIndex) << u"frames"_qs << index;
        }
    }

    void leavesTheThingsFolderAsItWas()
    {
        QFETCH(QString, log);
        QFETCH(bool, index);
        QStringList expected{u"First"_qs};
        {
            ThingsDatabaseBuilder b(dbPath());
            b.exec(u"PRAGMA wal_autocheckpoint = 0"_qs);
            b.addTask({.title = u"First"_qs});
            // Everything so far goes into the database file and the log is cut to nothing.
            b.exec(u"PRAGMA wal_checkpoint(TRUNCATE)"_qs);
            if (log == u"frames" || log == u"header") {
                b.addTask({.title = u"Only in the log"_qs});
                if (log == u"frames")
                    expected << u"Only in the log"_qs;
            }
            b.closeLeavingWal();
        }
        const QString walPath = dbPath() + u"-wal"_qs;
        const QString shmPath = dbPath() + u"-shm"_qs;
        if (log == u"none")
            QVERIFY(QFile::remove(walPath));
        else if (log == u"header")
            QVERIFY(QFile::resize(walPath, 32)); // its header stays valid; the transactions go
        if (!index)
            QVERIFY(QFile::remove(shmPath));
        QCOMPARE(QFileInfo::exists(walPath), log != u"none");
        if (log == u"empty" || log == u"header")
            QCOMPARE(QFileInfo(walPath).size(), log == u"empty" ? 0 : 32);
        else if (log == u"frames")
            QVERIFY(QFileInfo(walPath).size() > 32);
        QCOMPARE(QFileInfo::exists(shmPath), index);
        // Any change made below must show in the times, however quickly it follows.
        QVERIFY(hourlet::test::setModified(dir->path(), 1700000000));
        for (const QString& file : QDir(dir->path()).entryList(QDir::Files))
            QVERIFY(hourlet::test::setModified(dir->filePath(file), 1700000000));
        const QStringList before = folderContents(dir->path());
        {
            Things3Provider provider;
            provider.setCustomDatabasePath(dbPath());
            if (log == u"none")
                expectWalMissing(dbPath());
            observe(provider);
            QVERIFY(!provider.error());
            QCOMPARE(titles(provider.tasks()), expected);
            refresh(provider);
            QCOMPARE(titles(provider.tasks()), expected);
            provider.stopObserving();
        }
        QCOMPARE(folderContents(dir->path()), before);
    }

    // A Things folder the reader may not write to, read as a user who is not root (CI runs as
    // root, which may write anywhere): the tasks are read, and no file in the folder is made or
    // changed, whether or not a writer has the database open.
    void readsWithoutWritingTheFolder_data()
    {
        QTest::addColumn<bool>("folderWritable");
        QTest::addColumn<bool>("writerOpen");
        QTest::addColumn<bool>("logLeft");
        QTest::newRow("read-only folder, no writer") << false << false << false;
        QTest::newRow("writable folder, no writer") << true << false << false;
        QTest::newRow("read-only folder, writer in write-ahead-log mode") << false << true << false;
        QTest::newRow("read-only folder, a log without its index") << false << false << true;
        QTest::newRow("writable folder, a log without its index") << true << false << true;
    }

    void readsWithoutWritingTheFolder()
    {
        QFETCH(bool, folderWritable);
        QFETCH(bool, writerOpen);
        QFETCH(bool, logLeft);
        const QString folder = dir->filePath(u"Things"_qs);
        const QString path = folder + u"/main.sqlite"_qs;
        std::unique_ptr<ThingsDatabaseBuilder> writer;
        QStringList expected{u"First"_qs};
        if (writerOpen) {
            QVERIFY(QDir().mkpath(folder));
            writer = std::make_unique<ThingsDatabaseBuilder>(path);
            writer->exec(u"PRAGMA wal_autocheckpoint = 0"_qs);
            writer->addTask({.title = u"First"_qs});
            writer->addTask({.title = u"Only in the log"_qs});
            expected << u"Only in the log"_qs;
            QVERIFY(QFileInfo::exists(path + u"-wal"_qs));
        } else if (logLeft) {
            // Copied from the other machine without the "-shm" index.
            QVERIFY(QDir().mkpath(folder));
            ThingsDatabaseBuilder b(path);
            b.exec(u"PRAGMA wal_autocheckpoint = 0"_qs);
            b.addTask({.title = u"First"_qs});
            b.addTask({.title = u"Only in the log"_qs});
            expected << u"Only in the log"_qs;
            b.closeLeavingWal();
            QVERIFY(QFile::remove(path + u"-shm"_qs));
        } else {
            writeCopy(path, u"First"_qs);
        }
        // The other user must reach the folder; it may write to it only when it is writable.
        QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), folderWritable ? 0777 : 0555) == 0);
        auto restore = qScopeGuard([&] { ::chmod(QFile::encodeName(folder).constData(), 0755); });
        const QStringList before = folderContents(folder);

        QStringList lines;
        readAsAnotherUser(path, dir->path(), &lines);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(lines, expected);
        QCOMPARE(folderContents(folder), before);
    }

    // A database file this user may not read: the error says so and names the file (as the
    // user nobody when run as root, which may read anything).
    void unreadableFileSaysSoWithItsPath()
    {
        const QString folder = dir->filePath(u"Things"_qs);
        const QString path = folder + u"/main.sqlite"_qs;
        writeCopy(path, u"First"_qs);
        QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), ::geteuid() == 0 ? 0600 : 0000) == 0);
        auto restore = qScopeGuard([&] { ::chmod(QFile::encodeName(path).constData(), 0644); });

        QStringList lines;
        readAsAnotherUser(path, dir->path(), &lines);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(lines, QStringList{u"error: "_qs + Things3Error::accessDenied(path).description()});
        QVERIFY(lines.first().contains(path));
    }

    // Refreshes are not serialised: the one that finishes last is the one shown, even when it
    // read the database before the other.
    void overlappingRefreshesLastToFinishWins()
    {
        ThingsDatabaseBuilder b(dbPath());
        b.addTask({.title = u"One"_qs});
        Things3Provider provider;
        provider.setCustomDatabasePath(dbPath());
        observe(provider);
        provider.stopObserving();

        hourlet::test::ReadGate gate(dbPath());
        bool earlierDone = false;
        auto earlier = [](Things3Provider& p, bool& done) -> QCoro::Task<> {
            QCoro::Task<> refreshing = p.refresh();
            co_await std::move(refreshing);
            done = true;
        }(provider, earlierDone);
        QVERIFY(gate.waitUntilHeld()); // it has read the tasks as they were: one
        b.addTask({.title = u"Two"_qs});
        refresh(provider);
        QCOMPARE(titles(provider.tasks()), (QStringList{u"One"_qs, u"Two"_qs}));
        QVERIFY(indexMatchesTasks(provider));

        QSignalSpy tasksChanged(&provider, &TaskProvider::tasksChanged);
        gate.release();
        QTRY_VERIFY(earlierDone);
        QCOMPARE(titles(provider.tasks()), QStringList{u"One"_qs});
        QCOMPARE(tasksChanged.count(), 1);
        QVERIFY(!provider.error());
        // The identifiers came with the list that won, not with the one it replaced.
        QVERIFY(indexMatchesTasks(provider));
    }

    // The user picks another folder while the first one's first read still runs, or observation
    // stops meanwhile: the older start, finishing last, installs nothing and shows nothing.
    void onlyTheNewestStartInstalls_data()
    {
        QTest::addColumn<bool>("thenStartAnother");
        QTest::newRow("another start") << true;
        QTest::newRow("a stop") << false;
    }

    void onlyTheNewestStartInstalls()
    {
        QFETCH(bool, thenStartAnother);
        const QString pathA = dir->filePath(u"A/main.sqlite"_qs);
        const QString pathB = dir->filePath(u"B/main.sqlite"_qs);
        QVERIFY(QDir().mkpath(QFileInfo(pathA).path()) && QDir().mkpath(QFileInfo(pathB).path()));
        ThingsDatabaseBuilder a(pathA);
        a.addTask({.title = u"From A"_qs});
        ThingsDatabaseBuilder b(pathB);
        b.addTask({.title = u"From B"_qs});

        Things3Provider provider;
        provider.setCustomDatabasePath(pathA);
        bool firstDone = false;
        {
            hourlet::test::ReadGate gate(pathA);
            auto first = [](Things3Provider& p, bool& done) -> QCoro::Task<> {
                QCoro::Task<> starting = p.startObserving();
                co_await std::move(starting);
                done = true;
            }(provider, firstDone);
            QVERIFY(gate.waitUntilHeld());
            QVERIFY(provider.isLoading());
            if (thenStartAnother) {
                provider.setCustomDatabasePath(pathB);
                observe(provider);
                QCOMPARE(titles(provider.tasks()), QStringList{u"From B"_qs});
            } else {
                provider.stopObserving();
            }
        }
        QTRY_VERIFY(firstDone);
        QVERIFY(!provider.isLoading());
        QVERIFY(!provider.error());
        int activeTimers = 0;
        for (QTimer* timer : provider.findChildren<QTimer*>())
            activeTimers += timer->isActive() ? 1 : 0;
        if (thenStartAnother) {
            QCOMPARE(titles(provider.tasks()), QStringList{u"From B"_qs});
            QVERIFY(provider.fileMonitor());
            QCOMPARE(provider.fileMonitor()->path(), pathB + u"-wal"_qs);
            QCOMPARE(activeTimers, 1);
            provider.stopObserving();
            activeTimers = 0;
            for (QTimer* timer : provider.findChildren<QTimer*>())
                activeTimers += timer->isActive() ? 1 : 0;
        } else {
            // The stop keeps the database, so its first read is still shown.
            QCOMPARE(titles(provider.tasks()), QStringList{u"From A"_qs});
            QVERIFY(!provider.fileMonitor());
        }
        QCOMPARE(activeTimers, 0);
    }

    // A refresh under way when its provider is released ends quietly.
    void releasedDuringARefresh()
    {
        ThingsDatabaseBuilder b(dbPath());
        b.addTask({.title = u"T"_qs});
        auto* provider = new Things3Provider;
        provider->setCustomDatabasePath(dbPath());
        observe(*provider);
        bool finished = false;
        [](Things3Provider* p, bool& done) -> QCoro::Task<> {
            QCoro::Task<> refreshing = p->refresh(); // named: GCC 12 destroys co_await temporaries twice
            co_await std::move(refreshing);
            done = true;
        }(provider, finished);
        delete provider;
        QTRY_VERIFY(finished);
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(childDatabaseVariable))
        return readAsChild(argc, argv);
    QTEST_QAPP_SETUP(QCoreApplication)
    Things3ProviderTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_things3provider.moc"
