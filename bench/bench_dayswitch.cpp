// The day switch of the real program, as a user makes it: the whole application window (demo
// mode, the program's own start-up), Ctrl+Right or Ctrl+Left pressed on it, timed from the key
// press to the end of the first repaint of the window that shows the new day's cards. Switches
// between two days of 300 blocks each (250 time blocks, 50 standalone) are timed beside switches
// between two empty days in the same run; the goal is at most twice the empty-day switch.
//
// Run by hand, offscreen: build/bench/bench_dayswitch [rounds]
// or on an X server (the backing store then goes to it at each repaint):
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb build/bench/bench_dayswitch

#include "BenchHome.h"
#include "BenchReport.h"

#include "grid/ScheduleGridContent.h"
#include "grid/StandaloneBlockView.h"
#include "grid/TaskBlockView.h"
#include "state/AppState.h"
#include "store/ScheduleStore.h"
#include "window/DayslabApp.h"
#include "window/MainWindow.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace hourlet;

namespace {

using Clock = std::chrono::steady_clock;

// Delivers the window's repaints itself, so it knows when one has ended (the backing store
// painted and flushed), and notes the end of the first one made while the grid showed the
// cards of the day waited for.
class RepaintWatch : public QObject {
public:
    RepaintWatch(QWidget* window, std::function<bool()> showsWantedDay)
        : m_window(window), m_showsWantedDay(std::move(showsWantedDay))
    {
        window->installEventFilter(this);
    }

    void arm()
    {
        m_end.reset();
        m_armed = true;
    }
    std::optional<Clock::time_point> end() const { return m_end; }
    // Called when the end is noted.
    std::function<void()> onEnd;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window || event->type() != QEvent::UpdateRequest || !m_armed || m_delivering)
            return false;
        // Asked before the repaint: the cards it paints are those shown now.
        const bool wanted = m_showsWantedDay();
        m_delivering = true;
        QCoreApplication::sendEvent(m_window, event);
        m_delivering = false;
        if (wanted) {
            m_end = Clock::now();
            m_armed = false;
            if (onEnd)
                onEnd();
        }
        return true;
    }

private:
    QWidget* m_window;
    std::function<bool()> m_showsWantedDay;
    std::optional<Clock::time_point> m_end;
    bool m_armed = false;
    bool m_delivering = false;
};

struct Figures {
    double best = 0;
    double median = 0;
};

Figures figuresOf(QList<double> times)
{
    std::sort(times.begin(), times.end());
    return {times.first(), times[times.size() / 2]};
}

void print(const char* what, const Figures& figures)
{
    std::printf("%-52s best %8.3f ms   median %8.3f ms\n", what, figures.best, figures.median);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    useHomeIn(home.path());
    qputenv("HOURLET_DEMO", "1");
    QApplication application(argc, argv);
    // Even, so each measurement ends on the day it started from.
    int rounds = argc > 1 ? std::max(4, atoi(argv[1])) : 20;
    rounds += rounds % 2;

    window::DayslabApp app;
    state::AppState& state = *app.appState();
    QWidget* window = app.mainWindow();
    window->resize(1400, 900);
    app.showMainWindow();
    window->activateWindow();
    auto* content = window->findChild<grid::ScheduleGridContent*>();
    if (!content || !QTest::qWaitForWindowActive(window)) {
        std::fprintf(stderr, "the window did not come up with its schedule grid\n");
        return 1;
    }
    if (!QTest::qWaitFor([&] { return state.scheduleStore() && state.taskProvider() && !state.taskProvider()->tasks().isEmpty(); },
                         10000)) {
        std::fprintf(stderr, "demo mode did not start\n");
        return 1;
    }
    std::printf("platform %s, window %dx%d\n", qPrintable(QGuiApplication::platformName()), window->width(),
                window->height());

    // Days 1 and 2 after the demo's day hold 300 blocks each; days 4 and 5 hold none.
    const QDateTime demoDay = state.selectedDate();
    const QList<sources::TaskItem>& tasks = state.taskProvider()->tasks();
    store::ScheduleStore& store = *state.scheduleStore();
    QHash<QDate, QString> dayKeys; // the store's key of each crowded day
    for (int offset : {1, 2}) {
        QRandomGenerator random(quint32(40 + offset));
        for (int i = 0; i < 250; ++i)
            dayKeys[demoDay.addDays(offset).date()] = store.addTimeBlock(tasks[i % tasks.size()].id, demoDay.addDays(offset),
                                                                         540 + 15 * random.bounded(30),
                                                                         15 * (1 + random.bounded(6))).date;
        for (int i = 0; i < 50; ++i)
            (void)store.addStandaloneBlock(QStringLiteral("Note %1").arg(i), demoDay.addDays(offset),
                                     540 + 15 * random.bounded(30), 15 * (1 + random.bounded(6)), random.bounded(12));
    }

    QDateTime wantedDay;
    qsizetype wantedCards = 0;
    // The cards of the wanted day: as many as it holds, each of that day (the crowded days hold
    // as many blocks as each other).
    RepaintWatch watch(window, [&] {
        if (state.selectedDate() != wantedDay)
            return false;
        const QString key = dayKeys.value(wantedDay.date());
        const QList<grid::TaskBlockView*> timeCards = content->timeBlockCards();
        const QList<grid::StandaloneBlockView*> standaloneCards = content->standaloneBlockCards();
        return timeCards.size() + standaloneCards.size() == wantedCards
               && std::all_of(timeCards.cbegin(), timeCards.cend(), [&](auto* card) { return card->block().date == key; })
               && std::all_of(standaloneCards.cbegin(), standaloneCards.cend(),
                              [&](auto* card) { return card->block().date == key; });
    });
    const auto settle = [] {
        // Whatever the switch left for later (deferred deletions, timers) runs before the next one.
        QTest::qWait(40);
    };
    const auto switchDay = [&](int days, qsizetype cards) -> std::optional<double> {
        wantedDay = state.selectedDate().addDays(days);
        wantedCards = cards;
        watch.arm();
        // An event loop that ends with the repaint: a polling wait would sleep between its looks
        // while the day's blocks arrive.
        QEventLoop loop;
        watch.onEnd = [&] { loop.quit(); };
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        const Clock::time_point start = Clock::now();
        QTest::keyClick(window, days > 0 ? Qt::Key_Right : Qt::Key_Left, Qt::ControlModifier);
        if (!watch.end())
            loop.exec();
        watch.onEnd = nullptr;
        if (!watch.end())
            return std::nullopt;
        const double ms = std::chrono::duration<double, std::milli>(*watch.end() - start).count();
        settle();
        return ms;
    };
    const auto measure = [&](qsizetype cards) -> std::optional<Figures> {
        QList<double> times;
        for (int i = 0; i < rounds; ++i) {
            const std::optional<double> ms = switchDay(i % 2 == 0 ? 1 : -1, cards);
            if (!ms)
                return std::nullopt;
            times << *ms;
        }
        return figuresOf(times);
    };

    // To day 1, then back and forth between days 1 and 2.
    if (!switchDay(1, 300)) {
        std::fprintf(stderr, "Ctrl+Right did not bring the next day's 300 cards on screen\n");
        return 1;
    }
    std::printf("%lld cards on the crowded days\n",
                qlonglong(content->timeBlockCards().size() + content->standaloneBlockCards().size()));
    const std::optional<Figures> crowded = measure(300);
    // On to day 4, then between days 4 and 5.
    bool reached = !!switchDay(1, 300) && !!switchDay(1, 0) && !!switchDay(1, 0);
    const std::optional<Figures> empty = reached ? measure(0) : std::nullopt;
    if (!crowded || !empty) {
        std::fprintf(stderr, "a day switch did not reach the screen in time\n");
        return 1;
    }
    print("day switch, 300 blocks: key press to repainted window", *crowded);
    print("day switch, empty days: key press to repainted window", *empty);
    const double ratio = crowded->median / empty->median;
    std::printf("%-52s %.2f (best to best %.2f)   goal \u2264 2: %s\n", "crowded / empty, medians", ratio,
                crowded->best / empty->best, verdict(ratio <= 2));
    return 0;
}
