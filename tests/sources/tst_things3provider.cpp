#include "ThingsDatabaseBuilder.h"
#include "TestSupport.h"

#include "sources/Things3Database.h"
#include "sources/Things3Error.h"
#include "sources/Things3FileMonitor.h"
#include "sources/Things3Provider.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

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

QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

const char* const walMissingMessage = "WAL file monitor failed to start for %1";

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

    void missingFileFailsTheStart()
    {
        Things3Provider provider;
        provider.setCustomDatabasePath(dir->filePath(u"nothing-here.sqlite"_qs));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Failed to start observing Things 3: "_qs));
        observe(provider);
        QCOMPARE(errorKind(provider), Things3Error::Kind::readFailed);
        QCOMPARE(provider.error()->description(), Things3Error::readFailed().description());
        QVERIFY(!provider.isLoading());
        QVERIFY(!provider.fileMonitor());
        QVERIFY(!provider.fallbackTimer());
        QVERIFY(!provider.database());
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

QTEST_GUILESS_MAIN(Things3ProviderTest)
#include "tst_things3provider.moc"
