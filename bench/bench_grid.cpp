// Times the schedule grid on a crowded day: 250 time blocks, 50 standalone blocks and 200
// calendar events between 9:00 and 17:00.
//   1. painting the whole grid content (hour lines, every card) into an image, beside the same
//      for a grid with nothing on it, and the repaint of what the pane shows;
//   2. one block moved by a quarter hour: the store's write with the grid following it, beside
//      the same write with no grid watching, and the repaint that follows; and how many cards
//      the move replaced.
// Run by hand under the offscreen platform: build/bench/bench_grid [rounds]

#include "TestSupport.h"

#include "app/state/AppState.h"
#include "grid/ScheduleGridContent.h"
#include "grid/ScheduleGridView.h"
#include "grid/TaskBlockView.h"
#include "sources/TaskProvider.h"
#include "store/ScheduleStore.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

using namespace hourlet;

namespace {

constexpr int timeBlockCount = 250;
constexpr int standaloneBlockCount = 50;
constexpr int eventCount = 200;

class BenchTaskProvider : public sources::TaskProvider {
public:
    using TaskProvider::setTasks;
    QCoro::Task<> startObserving() override { co_return; }
    void stopObserving() override {}
    QCoro::Task<> refresh() override { co_return; }
};

double millisecondsOf(const std::function<void()>& body)
{
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
    double best = 1e300;
    double median = 0;
};

Figures measure(int rounds, const std::function<void()>& body)
{
    QList<double> times;
    for (int i = 0; i < rounds; ++i)
        times << millisecondsOf(body);
    std::sort(times.begin(), times.end());
    return {times.first(), times[times.size() / 2]};
}

void print(const char* what, const Figures& figures)
{
    std::printf("%-58s best %8.3f ms   median %8.3f ms\n", what, figures.best, figures.median);
}

void renderContent(QWidget* content, QImage& image)
{
    image.fill(Qt::white);
    QPainter painter(&image);
    content->render(&painter);
}

void addEvents(app::AppState& state)
{
    QRandomGenerator random(7);
    QList<sources::CalendarEvent> events;
    for (int i = 0; i < eventCount; ++i)
        events << sources::CalendarEvent{QStringLiteral("event-%1").arg(i), QStringLiteral("Meeting %1").arg(i),
                                         480 + 5 * random.bounded(120), 15 + 5 * random.bounded(20), Qt::blue, false};
    state.calendarProvider()->setEvents(events);
}

void addBlocks(app::AppState& state, BenchTaskProvider& tasks)
{
    QRandomGenerator random(42);
    QList<sources::TaskItem> list;
    for (int i = 0; i < timeBlockCount; ++i) {
        sources::TaskItem task;
        task.id = QStringLiteral("task-%1").arg(i);
        task.title = QStringLiteral("Task number %1 with a title of a usual length").arg(i);
        task.projectName = QStringLiteral("Project %1").arg(i % 12);
        task.projectUUID = QStringLiteral("project-%1").arg(i % 12);
        list << task;
    }
    tasks.setTasks(list);
    store::ScheduleStore& store = *state.scheduleStore();
    const QDateTime day = state.selectedDate();
    for (int i = 0; i < timeBlockCount; ++i)
        store.addTimeBlock(list[i].id, day, 540 + 15 * random.bounded(30), 15 * (1 + random.bounded(6)));
    for (int i = 0; i < standaloneBlockCount; ++i)
        store.addStandaloneBlock(QStringLiteral("Note %1").arg(i), day, 540 + 15 * random.bounded(30),
                                 15 * (1 + random.bounded(6)), random.bounded(12));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(".config").toUtf8());
    qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(".local/share").toUtf8());
    qunsetenv("HOURLET_DEMO");
    QApplication application(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 30;

    app::AppState state;
    state.setStartHour(9);
    state.setEndHour(17);
    state.setShowCurrentTimeLine(true);
    auto tasks = std::make_shared<BenchTaskProvider>();
    state.setTaskProvider(tasks);
    test::waitFor(state.loadSchedule());
    if (!state.scheduleStore()) {
        std::fprintf(stderr, "the schedule store did not open\n");
        return 1;
    }

    // The floor: the same pane with nothing on the day.
    {
        grid::ScheduleGridView partial(&state);
        partial.resize(1000, 900);
        partial.show();
        QApplication::processEvents();
        QImage partialImage(partial.content()->size(), QImage::Format_ARGB32_Premultiplied);
        print("paint whole content, empty day (floor)", measure(rounds, [&] { renderContent(partial.content(), partialImage); }));
        addEvents(state);
        print("paint whole content, 200 events only", measure(rounds, [&] { renderContent(partial.content(), partialImage); }));
    }

    addBlocks(state, *tasks);
    std::printf("day: %lld time blocks, %lld standalone blocks, %lld events\n",
                qlonglong(state.scheduleStore()->timeBlocks().size()),
                qlonglong(state.scheduleStore()->standaloneBlocks().size()),
                qlonglong(state.calendarProvider()->events().size()));

    store::ScheduleStore& store = *state.scheduleStore();
    // The limit of a one-block change: the store's own write, with no grid watching.
    int step = 0;
    const auto moveOneBlock = [&] {
        store::TimeBlock block = store.timeBlocks()[store.timeBlocks().size() / 2];
        block.startTime = 540 + 15 * (step++ % 28);
        store.updateTimeBlock(block);
    };
    print("move one block, store write only (limit)", measure(rounds, moveOneBlock));

    Figures build;
    grid::ScheduleGridView* view = nullptr;
    build = measure(1, [&] {
        view = new grid::ScheduleGridView(&state);
        view->resize(1000, 900);
        view->show();
    });
    QApplication::processEvents();
    print("build the pane with every card (once)", build);
    grid::ScheduleGridContent* content = view->content();

    QImage image(content->size(), QImage::Format_ARGB32_Premultiplied);
    print("paint whole content, 300 blocks + 200 events", measure(rounds, [&] { renderContent(content, image); }));
    print("repaint what the pane shows", measure(rounds, [&] { content->repaint(); }));

    print("repaint of one card's area (update + event loop)", measure(rounds, [&] {
              content->update(content->timeBlockCards().first()->geometry());
              QApplication::processEvents();
          }));
    print("move one block, store write + grid follows", measure(rounds, moveOneBlock));
    print("move one block + repaint of what changed", measure(rounds, [&] {
              moveOneBlock();
              QApplication::processEvents();
          }));

    const QList<grid::TaskBlockView*> before = content->timeBlockCards();
    moveOneBlock();
    const QList<grid::TaskBlockView*> after = content->timeBlockCards();
    const QSet<grid::TaskBlockView*> kept(before.cbegin(), before.cend());
    qsizetype replaced = 0;
    for (grid::TaskBlockView* card : after)
        replaced += !kept.contains(card);
    std::printf("cards replaced by one block's move: %lld of %lld\n", qlonglong(replaced), qlonglong(after.size()));

    delete view;
    return 0;
}
