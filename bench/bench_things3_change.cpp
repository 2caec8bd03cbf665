// What the window goes through when one to-do changes in a large Things 3 library: the program's
// own start-up (a saved Things folder, the schedule opened, the main window shown with its task
// list and hour grid), then, round after round, one to-do changed by a writer that holds the
// database open as Things 3 does, a refresh of the provider and everything the program does
// after it on the main thread until the event loop has been quiet for a while: the orphan sweep
// of the task watch, the task list made again and painted, the grid's cards bound again.
//
// The main thread is watched by a 1 ms timer; its longest gap during a round is what a key
// pressed meanwhile waits at most. The same watch over the same length of time with nothing to do
// gives the idle floor (what the machine's load alone gives). The schedule has time blocks on the
// shown day (so the list hides some tasks and the grid shows cards) and one block whose task is
// gone, so the sweep has candidates to keep.
//
// The refreshes are started by hand, one per round, not by the file monitor or the timer, so that
// no refresh overlaps the next round.
//
// Run by hand: build/bench/bench_things3_change [rounds [open to-dos]]
//   (20000 and 200000 open to-dos are the sizes with limits.)

#include "BenchHome.h"
#include "BenchReport.h"
#include "LargeThingsDatabase.h"
#include "TestSupport.h"

#include "state/AppState.h"
#include "platform/UserDefaults.h"
#include "sources/DatabaseAccessManager.h"
#include "sources/Things3Provider.h"
#include "window/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

using namespace hourlet;
using hourlet::bench::LargeThingsDatabase;

namespace {

// Notes the longest gap between the ticks of a 1 ms timer on the main thread while it lives.
class GapProbe {
public:
    GapProbe()
    {
        m_probe.setTimerType(Qt::PreciseTimer);
        m_probe.setInterval(1);
        QObject::connect(&m_probe, &QTimer::timeout, [this] {
            const qint64 now = m_ticks.nsecsElapsed();
            m_longestNs = std::max(m_longestNs, now - m_lastNs);
            m_lastNs = now;
        });
        m_ticks.start();
        m_probe.start();
    }
    double longestMs()
    {
        m_longestNs = std::max(m_longestNs, m_ticks.nsecsElapsed() - m_lastNs);
        return double(m_longestNs) / 1e6;
    }

private:
    QTimer m_probe;
    QElapsedTimer m_ticks;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
};

void runEventLoopFor(int ms)
{
    QEventLoop wait;
    QTimer::singleShot(ms, &wait, &QEventLoop::quit);
    wait.exec();
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double worst(const QList<double>& values)
{
    return *std::max_element(values.begin(), values.end());
}

double fastest(const QList<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    useHomeIn(home.path());
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    const int taskCount = argc > 2 ? std::max(100, atoi(argv[2])) : 20000;
    // How long the event loop runs on after a refresh, for the work the refresh posted.
    const int settleMs = 300;

    const QString folder = QDir(home.path()).filePath(QStringLiteral("Things Database.thingsdatabase"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("main.sqlite"));
    QElapsedTimer build;
    build.start();
    const LargeThingsDatabase built = LargeThingsDatabase::build(path, taskCount);
    std::printf("built %s in %.0f ms\n", qPrintable(built.describe()), double(build.elapsed()));

    // Things 3 running: a writer holds the database open in write-ahead-log mode.
    sqlite3* things = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &things, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(things, "PRAGMA journal_mode = WAL; SELECT count(*) FROM TMTask", nullptr, nullptr, nullptr);

    // A folder granted at an earlier launch: the start-up reads it as the program does.
    platform::UserDefaults::standard().setData(folder.toUtf8(), sources::DatabaseAccessManager::bookmarkKey);
    state::AppState state;
    window::MainWindow window(&state, [] {});
    window.show();
    QElapsedTimer startTimer;
    startTimer.start();
    test::waitFor(state.initialize(), 600000);
    const double startMs = double(startTimer.nsecsElapsed()) / 1e6;
    auto provider = std::dynamic_pointer_cast<sources::Things3Provider>(state.taskProvider());
    if (!provider || provider->error() || provider->tasks().size() != taskCount || !state.scheduleStore()) {
        std::printf("unexpected start: %lld tasks\n",
                    static_cast<long long>(provider ? provider->tasks().size() : -1));
        return 1;
    }
    provider->stopObserving();

    // Time blocks of listed tasks on the shown day, and one whose task is gone.
    const auto store = state.scheduleStore();
    for (int i = 0; i < 12; ++i)
        store->addTimeBlock(built.openTaskUUIDs[(i * 1543) % taskCount], state.selectedDate(), 8 * 60 + 45 * i, 30);
    store->addTimeBlock(QStringLiteral("gone-task"), state.selectedDate(), 20 * 60, 30);
    runEventLoopFor(500);

    QList<double> changedGap, idleGap, refreshMs;
    for (int i = 0; i < rounds; ++i) {
        const QString uuid = built.openTaskUUIDs[(i * 7919 + 11) % taskCount];
        const QString title = QStringLiteral("Changed in round %1").arg(i);
        const QByteArray update = "UPDATE TMTask SET title = '" + title.toUtf8() + "' WHERE uuid = '" + uuid.toUtf8() + "'";
        if (sqlite3_exec(things, update.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "the change to a to-do failed: %s\n", sqlite3_errmsg(things));

        QElapsedTimer round;
        {
            GapProbe probe;
            round.start();
            test::waitFor(provider->refresh(), 120000);
            refreshMs << double(round.nsecsElapsed()) / 1e6;
            runEventLoopFor(settleMs);
            changedGap << probe.longestMs();
        }
        const bool shown = std::any_of(provider->tasks().cbegin(), provider->tasks().cend(),
                                       [&](const sources::TaskItem& task) { return task.id == uuid && task.title == title; });
        if (!shown) {
            std::printf("round %d: the change was not read\n", i);
            return 1;
        }
        // The same watch, as long, with the main thread idle: what the machine's load alone gives.
        {
            GapProbe idle;
            runEventLoopFor(int(round.elapsed()));
            idleGap << idle.longestMs();
        }
    }

    std::printf("%d open to-dos; start %.0f ms; %d rounds                fastest    median     worst\n",
                taskCount, startMs, rounds);
    std::printf("refresh() of one changed to-do:           %8.1f  %8.1f  %8.1f ms\n", fastest(refreshMs),
                median(refreshMs), worst(refreshMs));
    std::printf("longest main-thread gap, one changed:     %8.1f  %8.1f  %8.1f ms\n", fastest(changedGap),
                median(changedGap), worst(changedGap));
    std::printf("longest gap, main thread idle (as long):  %8.1f  %8.1f  %8.1f ms\n", fastest(idleGap),
                median(idleGap), worst(idleGap));
    const bool small = taskCount <= 20000;
    const double limit = small ? median(idleGap) + 8 : 50;
    std::printf("\nlimit (load average at the end: %s)\n", qPrintable(loadAverage()));
    if (small)
        std::printf("longest gap in a changed refresh, median: %6.1f ms  (limit idle %.1f + 8 = %.1f) %s\n",
                    median(changedGap), median(idleGap), limit, verdict(median(changedGap) <= limit));
    else
        std::printf("longest gap in a changed refresh, median: %6.1f ms  (limit 50) %s\n", median(changedGap),
                    verdict(median(changedGap) <= limit));
    sqlite3_close(things);
    return 0;
}
