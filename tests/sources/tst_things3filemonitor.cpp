#include "sources/Things3FileMonitor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

using hourlet::sources::Things3FileMonitor;

namespace {

// Counts the monitor's calls and notes when the last one came, from the monitor's thread.
struct CallLog {
    std::atomic<int> calls{0};
    std::atomic<qint64> lastCallMs{-1};
    std::atomic<bool> onMonitorThread{true};
    QElapsedTimer clock;
    QThread* monitorThread = nullptr;

    std::function<void()> callback()
    {
        clock.start();
        return [this] {
            if (monitorThread && QThread::currentThread() != monitorThread)
                onMonitorThread = false;
            lastCallMs = clock.elapsed();
            ++calls;
        };
    }
};

void append(const QString& path, const QByteArray& bytes = "x")
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    f.write(bytes);
}

} // namespace

// Real files and real inotify timing. One case keeps the program's half second of quiet; the
// others shorten it and the second between attempts to open the file again to a fifth.
constexpr int shortDebounceMs = Things3FileMonitor::debounceIntervalMs / 5;
constexpr int shortRestartMs = Things3FileMonitor::restartIntervalMs / 5;

class Things3FileMonitorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<CallLog> log;
    std::unique_ptr<Things3FileMonitor> monitor;
    QString walPath() const { return dir->filePath(u"main.sqlite-wal"_qs); }

    // A started monitor on the write-ahead log, created first unless asked not to.
    Things3FileMonitor& watch(bool fileExists = true, bool programIntervals = false)
    {
        if (fileExists)
            append(walPath());
        log = std::make_unique<CallLog>();
        monitor = programIntervals
            ? std::make_unique<Things3FileMonitor>(walPath(), log->callback())
            : std::make_unique<Things3FileMonitor>(walPath(), log->callback(), shortDebounceMs, shortRestartMs);
        log->monitorThread = monitor->queue();
        monitor->start();
        return *monitor;
    }

private Q_SLOTS:
    void init() { dir = std::make_unique<QTemporaryDir>(); }
    void cleanup()
    {
        monitor.reset();
        log.reset();
    }

    void burstOfWritesGivesOneCallAfterTheQuietHalfSecond()
    {
        Things3FileMonitor& monitor = watch(true, true);
        QVERIFY(monitor.isRunning());
        monitor.start(); // a second start finds the watch and changes nothing
        QVERIFY(monitor.isRunning());

        qint64 lastWriteMs = 0;
        for (int i = 0; i < 10; ++i) {
            if (i > 0)
                QTest::qWait(30);
            append(walPath());
            lastWriteMs = log->clock.elapsed();
        }
        QTRY_COMPARE_WITH_TIMEOUT(log->calls.load(), 1, 2000);
        const qint64 delay = log->lastCallMs - lastWriteMs;
        QVERIFY2(delay >= 480 && delay < 1000, qPrintable(QString::number(delay)));
        QTest::qWait(300);
        QCOMPARE(log->calls.load(), 1);
        QVERIFY(log->onMonitorThread);
    }

    void missingFileIsWatchedOnceItAppears()
    {
        Things3FileMonitor& monitor = watch(false);
        QVERIFY(!monitor.isRunning());
        append(walPath());
        QTRY_VERIFY_WITH_TIMEOUT(monitor.isRunning(), 1500);
        append(walPath());
        QTRY_COMPARE_WITH_TIMEOUT(log->calls.load(), 1, 1500);
    }

    void deletionCallsAndReopensEverySecond()
    {
        Things3FileMonitor& monitor = watch();
        QVERIFY(QFile::remove(walPath()));
        QTRY_VERIFY_WITH_TIMEOUT(!monitor.isRunning(), 500);
        QTRY_COMPARE_WITH_TIMEOUT(log->calls.load(), 1, 1500);
        // The reopening attempts find nothing yet; a file made later is picked up.
        QTest::qWait(2 * shortRestartMs);
        QVERIFY(!monitor.isRunning());
        append(walPath());
        QTRY_VERIFY_WITH_TIMEOUT(monitor.isRunning(), 1500);
    }

    void fileRenamedAwayAndReplacedIsWatchedAgain()
    {
        Things3FileMonitor& monitor = watch();
        QVERIFY(QFile::rename(walPath(), dir->filePath(u"moved-away"_qs)));
        append(walPath());
        QTRY_COMPARE_WITH_TIMEOUT(log->calls.load(), 1, 1500);
        QTRY_VERIFY_WITH_TIMEOUT(monitor.isRunning(), 1500);
        // The old file is no longer watched; the new one is.
        append(dir->filePath(u"moved-away"_qs));
        QTest::qWait(3 * shortDebounceMs);
        QCOMPARE(log->calls.load(), 1);
        append(walPath());
        QTRY_COMPARE_WITH_TIMEOUT(log->calls.load(), 2, 1500);
    }

    // The folder that holds the file goes and comes back. Its going is told at once (a folder
    // renamed away takes the file along, which sends no event of the file's own), and its
    // coming back too, through the watch of the folder's parent: the reopening attempts are
    // a minute apart here, so only the watches can bring either call in time.
    void folderThatGoesAndComesBackIsToldAtOnce_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("deleted and made again in place") << u"delete, make"_qs;
        QTest::newRow("deleted and a copy renamed into place") << u"delete, rename copy"_qs;
        QTest::newRow("renamed away and back") << u"rename away, back"_qs;
    }

    void folderThatGoesAndComesBackIsToldAtOnce()
    {
        QFETCH(QString, change);
        const QString folder = dir->filePath(u"Things Database.thingsdatabase"_qs);
        const QString path = folder + u"/main.sqlite"_qs;
        QVERIFY(QDir().mkpath(folder));
        append(path);
        log = std::make_unique<CallLog>();
        monitor = std::make_unique<Things3FileMonitor>(path, log->callback(), shortDebounceMs, 60000);
        monitor->start();
        QVERIFY(monitor->isRunning());

        const QString away = dir->filePath(u"away"_qs);
        if (change.startsWith(u"delete"_qs))
            QVERIFY(QDir(folder).removeRecursively());
        else
            QVERIFY(QDir().rename(folder, away));
        QTRY_COMPARE_WITH_TIMEOUT(log->calls.load(), 1, shortDebounceMs + 900);
        QVERIFY(!monitor->isRunning());

        if (change == u"delete, make") {
            QVERIFY(QDir().mkpath(folder));
            append(path);
        } else if (change == u"delete, rename copy") {
            QVERIFY(QDir().mkpath(away));
            append(away + u"/main.sqlite"_qs);
            QVERIFY(QDir().rename(away, folder));
        } else {
            QVERIFY(QDir().rename(away, folder));
        }
        QTRY_COMPARE_WITH_TIMEOUT(log->calls.load(), 2, shortDebounceMs + 900);
        QVERIFY(monitor->isRunning());
        // The file in the folder now at the path is the one watched.
        append(path);
        QTRY_COMPARE_WITH_TIMEOUT(log->calls.load(), 3, shortDebounceMs + 900);
        QTest::qWait(2 * shortDebounceMs);
        QCOMPARE(log->calls.load(), 3);
    }

    // A deletion leaves both a debounced call and a reopening pending; stop() drops both.
    void stopDropsWhatIsPending()
    {
        Things3FileMonitor& monitor = watch();
        QVERIFY(QFile::remove(walPath()));
        QTRY_VERIFY_WITH_TIMEOUT(!monitor.isRunning(), 500);
        monitor.stop();
        append(walPath());
        // Longer than a reopening attempt and the quiet time after it.
        QTest::qWait(2 * (shortRestartMs + shortDebounceMs));
        QCOMPARE(log->calls.load(), 0);
        QVERIFY(!monitor.isRunning());

        // start() after stop() begins again.
        monitor.start();
        QVERIFY(monitor.isRunning());
    }
};

QTEST_GUILESS_MAIN(Things3FileMonitorTest)
#include "tst_things3filemonitor.moc"
