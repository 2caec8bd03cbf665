// Times the schedule grid on a crowded day (250 time blocks, 50 standalone blocks and 200
// calendar events between 9:00 and 17:00) and on a realistic one (15 time blocks, 5 standalone
// blocks, 10 events), each as follows:
//   1. painting the whole grid content (hour lines, every card) into an image, beside the same
//      for a grid with nothing on it, and the repaint of what the pane shows;
//   2. one block moved by a quarter hour: the store's write with the grid following it, beside
//      the same write with no grid watching, and the repaint that follows; and how many cards
//      the move replaced;
//   3. the first repaint after one block's change, after a change of the pane's width (a new
//      width each round), after a switch to another day as full and after a switch between light
//      and dark, beside a bare copy of a pane-sized image (the least any repaint costs);
//   4. a block dragged across the day: each pointer move with the repaint it causes.
// Rows with a goal print it beside the median: a first repaint on the crowded day within one
// frame at 60 Hz (16 ms), and every repaint of the realistic day under 4 ms.
// Run by hand under the offscreen platform: build/bench/bench_grid [rounds]
// QT_SCALE_FACTOR=2 runs it at two device pixels per point.

#include "BenchHome.h"
#include "BenchReport.h"

#include "TestSupport.h"

#include "state/AppState.h"
#include "style/Theme.h"
#include "grid/ScheduleGridContent.h"
#include "grid/ScheduleGridView.h"
#include "grid/StandaloneBlockView.h"
#include "grid/CalendarEventView.h"
#include "grid/TaskBlockView.h"
#include "sources/TaskProvider.h"
#include "store/ScheduleStore.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QStaticText>
#include <QTemporaryDir>
#include <QMouseEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <functional>

using namespace hourlet;

namespace {

// What a day holds, and how far from today the two days of the run lie (each run has its own).
struct DayShape {
    const char* name;
    int timeBlocks;
    int standaloneBlocks;
    int events;
    int dayOffset;
    double repaintGoal; // ms, for the first repaints after a change; 0: only the day-switch rows have one
};

DayShape shape;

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

// The row with its goal: met when the median is within it.
void print(const char* what, const Figures& figures, double goal, const char* relation = "\u2264")
{
    const bool met = std::string_view(relation) == "<" ? figures.median < goal : figures.median <= goal;
    std::printf("%-58s best %8.3f ms   median %8.3f ms   goal %s %g ms: %s\n", what, figures.best, figures.median,
                relation, goal, verdict(met));
}

// A repaint row: against the day's repaint goal when it has one.
void printRepaint(const char* what, const Figures& figures)
{
    if (shape.repaintGoal > 0)
        print(what, figures, shape.repaintGoal, shape.repaintGoal < 16 ? "<" : "\u2264");
    else
        print(what, figures);
}

void renderContent(QWidget* content, QImage& image)
{
    image.fill(Qt::white);
    QPainter painter(&image);
    content->render(&painter);
}

void addEvents(state::AppState& state, quint32 seed)
{
    QRandomGenerator random(seed);
    QList<sources::CalendarEvent> events;
    for (int i = 0; i < shape.events; ++i)
        events << sources::CalendarEvent{QStringLiteral("event-%1-%2").arg(seed).arg(i), QStringLiteral("Meeting %1").arg(i),
                                         480 + 5 * random.bounded(120), 15 + 5 * random.bounded(20), Qt::blue, false};
    state.calendarProvider()->setEvents(events);
}

void addBlocksOnDay(state::AppState& state, const QList<sources::TaskItem>& list, const QDateTime& day, quint32 seed)
{
    QRandomGenerator random(seed);
    store::ScheduleStore& store = *state.scheduleStore();
    for (int i = 0; i < shape.timeBlocks; ++i)
        store.addTimeBlock(list[i].id, day, 540 + 15 * random.bounded(30), 15 * (1 + random.bounded(6)));
    for (int i = 0; i < shape.standaloneBlocks; ++i)
        store.addStandaloneBlock(QStringLiteral("Note %1").arg(i), day, 540 + 15 * random.bounded(30),
                                 15 * (1 + random.bounded(6)), random.bounded(12));
}

void addBlocks(state::AppState& state, BenchTaskProvider& tasks)
{
    QList<sources::TaskItem> list;
    for (int i = 0; i < shape.timeBlocks; ++i) {
        sources::TaskItem task;
        task.id = QStringLiteral("task-%1").arg(i);
        task.title = QStringLiteral("Task number %1 with a title of a usual length").arg(i);
        task.projectName = QStringLiteral("Project %1").arg(i % 12);
        task.projectUUID = QStringLiteral("project-%1").arg(i % 12);
        list << task;
    }
    tasks.setTasks(list);
    // The next day is as crowded, so a day switch lands on a full pane.
    addBlocksOnDay(state, list, state.selectedDate().addDays(1), 43);
    addBlocksOnDay(state, list, state.selectedDate(), 42);
}


// Counts the content's paint passes and the points they cover.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int passes = 0;
    qint64 area = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++passes;
            for (const QRect& part : static_cast<QPaintEvent*>(event)->region())
                area += qint64(part.width()) * part.height();
        }
        return false;
    }
};

// Holds back the window's repaints while a change runs (a day switch waits in the event loop),
// so the repaint timed afterwards is the first one after the change.
class UpdateHolder : public QObject {
public:
    explicit UpdateHolder(QWidget* window) { window->installEventFilter(this); }
    bool holding = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override { return holding && event->type() == QEvent::UpdateRequest; }
};

int runDay(int rounds)
{
    std::printf("\n== %s day: %d time blocks, %d standalone blocks, %d events ==\n", shape.name, shape.timeBlocks,
                shape.standaloneBlocks, shape.events);
    state::AppState state;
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
    // Days of their own: the store keeps what an earlier run added.
    test::waitFor(state.selectDate(state.selectedDate().addDays(shape.dayOffset)));
    QList<double> emptySwitches;

    // The floor: the same pane with nothing on the day.
    {
        grid::ScheduleGridView partial(&state);
        partial.resize(1000, 900);
        partial.show();
        QApplication::processEvents();
        QImage partialImage(partial.content()->size(), QImage::Format_ARGB32_Premultiplied);
        print("paint whole content, empty day (floor)", measure(rounds, [&] { renderContent(partial.content(), partialImage); }));
        // The limit of a day switch: between two empty days, the switch and the pane's first
        // repaint after it, as the crowded switch is timed below.
        UpdateHolder holder(&partial);
        for (int i = 0; i < rounds; ++i) {
            emptySwitches << millisecondsOf([&] {
                holder.holding = true;
                test::waitFor(state.changeDay(i % 2 == 0 ? 1 : -1));
                holder.holding = false;
                QCoreApplication::postEvent(&partial, new QEvent(QEvent::UpdateRequest));
                QCoreApplication::processEvents();
            });
        }
        if (rounds % 2 != 0)
            test::waitFor(state.changeDay(-1));
        addEvents(state, 7);
        print("paint whole content, events only", measure(rounds, [&] { renderContent(partial.content(), partialImage); }));
    }

    addBlocks(state, *tasks);
    // The store lists what was added whatever its day; loading the day leaves its own blocks.
    {
        auto loading = state.scheduleStore()->loadBlocks(state.selectedDate());
        test::waitFor(std::move(loading));
    }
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
    // HOURLET_BENCH_SNAPSHOT=prefix: the crowded pane at two pixels per point, light and dark, to look at.
    if (const QString prefix = qEnvironmentVariable("HOURLET_BENCH_SNAPSHOT"); !prefix.isEmpty()) {
        // As the program switches its appearance: the application's palette, which every widget follows.
        const QPalette light = QApplication::palette();
        QPalette dark = light;
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        dark.setColor(QPalette::WindowText, Qt::white);
        for (const auto& [name, palette] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
            QApplication::setPalette(palette);
            QImage snapshot(content->size() * 2, QImage::Format_ARGB32_Premultiplied);
            snapshot.setDevicePixelRatio(2);
            snapshot.fill(Qt::white);
            {
                QPainter painter(&snapshot);
                content->render(&painter);
            }
            snapshot.save(prefix + QStringLiteral("-%1-%2.png").arg(QLatin1String(shape.name), QLatin1String(name)));
        }
        QApplication::setPalette(light);
    }
    print("paint whole content, every block and event", measure(rounds, [&] { renderContent(content, image); }));
    printRepaint("repaint what the pane shows", measure(rounds, [&] { content->repaint(); }));
    // Where a repaint goes: the content's own painting (hour lines, event backgrounds), the
    // layer of block backgrounds, and the cards' own painting (texts, controls, ring).
    {
        const auto renderOne = [&](QWidget* widget) {
            QPainter painter(&image);
            widget->render(&painter, widget->pos(), QRegion(), QWidget::RenderFlags());
        };
        print("  part: hour lines and event backgrounds", measure(rounds, [&] { renderOne(content); }));
        QWidget* backdrop = content->findChild<QWidget*>(QStringLiteral("blockBackdrop"));
        if (backdrop)
            print("  part: block backgrounds", measure(rounds, [&] { renderOne(backdrop); }));
        print("  part: event cards' labels", measure(rounds, [&] {
                  for (QWidget* card : content->eventCards())
                      renderOne(card);
              }));
        print("  part: block cards' texts", measure(rounds, [&] {
                  for (QWidget* card : content->timeBlockCards())
                      renderOne(card);
                  for (QWidget* card : content->standaloneBlockCards())
                      renderOne(card);
              }));
    }

    printRepaint("repaint of one card's area (update + event loop)", measure(rounds, [&] {
              content->update(content->timeBlockCards().first()->geometry());
              QApplication::processEvents();
          }));
    print("move one block, store write + grid follows", measure(rounds, moveOneBlock));
    printRepaint("move one block + repaint of what changed", measure(rounds, [&] {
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

    // Each change is made with the pane's repaints held back, so nothing is painted before the
    // timed repaint: that one finds nothing painted for the new width, day or colours. It is
    // the whole pane's, summary bar included.
    UpdateHolder holder(view);
    PaintCounter counter(content);
    int passes = 0;
    double coverage = 0;
    const auto firstRepaintAfter = [&](const std::function<void()>& change) {
        holder.holding = true;
        change();
        holder.holding = false;
        QCoreApplication::postEvent(view, new QEvent(QEvent::UpdateRequest));
        // The pane's repaint, as the event loop makes it: the summary bar and the content.
        counter.passes = 0;
        counter.area = 0;
        const double time = millisecondsOf([&] { QCoreApplication::processEvents(); });
        passes = counter.passes;
        const QRect shown = content->visibleRegion().boundingRect();
        coverage = double(counter.area) / std::max<qint64>(1, qint64(shown.width()) * shown.height());
        return time;
    };
    const auto sorted = [](QList<double> times) {
        std::sort(times.begin(), times.end());
        return Figures{times.first(), times[times.size() / 2]};
    };

    // One block moved: the rows it left and took are painted again, from the kept images elsewhere.
    QList<double> afterMove;
    for (int i = 0; i < rounds; ++i)
        afterMove << firstRepaintAfter(moveOneBlock);
    printRepaint("repaint right after a one-block change", sorted(afterMove));
    std::printf("  (the content painted %d times in the last one, %.2f times what shows)\n", passes, coverage);

    // A block dragged down across the crowded day and back, one pointer move at a time, to the
    // card that lies on top where the drag starts. Each step is the move and the repaint it leads
    // to: Qt paints a few milliseconds after the move; here the repaint is asked for at once.
    {
        const auto paintNow = [&] {
            QEvent request(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(view, &request);
        };
        // The middle of the card on top there, so the drag moves it rather than resizing it.
        grid::TaskBlockView* under = content->timeBlockCards()[content->timeBlockCards().size() / 3];
        QWidget* card = view->childAt(under->mapTo(view, QPoint(under->width() / 2, under->height() / 2)));
        const QPoint start = card->mapTo(view, QPoint(card->width() / 2, card->height() / 2));
        const auto send = [&](QEvent::Type type, int dy, Qt::MouseButtons buttons) {
            const QPoint at = start + QPoint(0, dy);
            QMouseEvent event(type, card->mapFrom(view, at), view->mapToGlobal(at), Qt::LeftButton, buttons, {});
            QCoreApplication::sendEvent(card, &event);
        };
        const int home = card->geometry().top();
        QList<double> steps;
        send(QEvent::MouseButtonPress, 0, Qt::LeftButton);
        int farthest = 0;
        for (int dy = 4; dy <= 400; dy += 4) {
            steps << millisecondsOf([&] {
                send(QEvent::MouseMove, dy, Qt::LeftButton);
                paintNow();
            });
            farthest = std::max(farthest, card->geometry().top() - home);
        }
        for (int dy = 396; dy >= 0; dy -= 4) {
            steps << millisecondsOf([&] {
                send(QEvent::MouseMove, dy, Qt::LeftButton);
                paintNow();
            });
        }
        const double release = millisecondsOf([&] {
            send(QEvent::MouseButtonRelease, 0, Qt::NoButton);
            QCoreApplication::processEvents();
            paintNow();
        });
        const Figures figures = sorted(steps);
        printRepaint("drag a card across the day: one pointer move + repaint", figures);
        std::printf("  (the longest step %.3f ms)\n", *std::max_element(steps.cbegin(), steps.cend()));
        std::printf("  (the card went %d points down and back)\n", farthest);
        std::printf("%-58s %8.3f ms\n", "  the release: store write, new card, repaint", release);
    }

    // A new width every round, so nothing laid out or painted for an earlier width is reused.
    int width = 1000;
    QList<double> relayouts, afterWidth;
    for (int i = 0; i < rounds; ++i) {
        afterWidth << firstRepaintAfter([&] {
            relayouts << millisecondsOf([&] {
                view->resize(++width, 900);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            });
        });
    }
    std::printf("content width now %d\n", content->width());
    print("width change: relayout of every card", sorted(relayouts));
    if (shape.repaintGoal > 0)
        printRepaint("repaint right after a width change", sorted(afterWidth));
    else
        print("repaint right after a width change", sorted(afterWidth), 16);
    std::printf("  (the content painted %d times in the last one, %.2f times what shows)\n", passes, coverage);

    // Between two crowded days, each with its own events.
    QList<double> switches, afterSwitch;
    for (int i = 0; i < rounds; ++i) {
        const qint64 days = i % 2 == 0 ? 1 : -1;
        afterSwitch << firstRepaintAfter([&] {
            switches << millisecondsOf([&] {
                test::waitFor(state.changeDay(days));
                addEvents(state, quint32(100 + i));
            });
        });
    }
    std::printf("day switch: %lld cards on the new day\n", qlonglong(content->timeBlockCards().size()
                                                                     + content->standaloneBlockCards().size()));
    print("day switch: load the day, rebuild the cards", sorted(switches));
    if (shape.repaintGoal > 0)
        printRepaint("repaint right after a day switch", sorted(afterSwitch));
    else
        print("repaint right after a day switch", sorted(afterSwitch), 16);
    {
        QList<double> whole;
        for (qsizetype i = 0; i < switches.size(); ++i)
            whole << switches[i] + afterSwitch[i];
        // The program's own goal (at most twice the empty-day switch) is for the whole window,
        // whose fixed costs (the event loop, the screen) this pane alone does not carry: the
        // ratio here is far stricter than that one and is shown without it.
        const Figures empty = sorted(emptySwitches);
        print("day switch between two empty days + repaint (limit)", empty);
        print("day switch + first repaint", sorted(whole));
        std::printf("  (%.1f times the switch between empty days)\n", sorted(whole).median / empty.median);
    }
    std::printf("  (the content painted %d times in the last one, %.2f times what shows)\n", passes, coverage);

    QList<double> afterTheme;
    // Switched as the program does it: the application's palette.
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(40, 40, 40));
    for (int i = 0; i < rounds; ++i)
        afterTheme << firstRepaintAfter([&] { QApplication::setPalette(i % 2 == 0 ? dark : light); });
    // The next run starts from the same colours.
    QApplication::setPalette(light);
    QCoreApplication::processEvents();
    if (shape.repaintGoal > 0)
        printRepaint("repaint right after light/dark switch", sorted(afterTheme));
    else
        print("repaint right after light/dark switch", sorted(afterTheme), 16);
    std::printf("  (the content painted %d times in the last one, %.2f times what shows)\n", passes, coverage);

    // The least the cards' texts cost: the same number of lines, of the same lengths and fonts,
    // shaped beforehand and drawn with a bare painter into a pane-sized image.
    {
        QList<std::pair<QStaticText, QFont>> lines;
        const auto add = [&](const QString& text, const QFont& font) {
            QStaticText line(text);
            line.setTextFormat(Qt::PlainText);
            line.prepare(QTransform(), font);
            lines.append({line, font});
        };
        for (int i = 0; i < shape.timeBlocks; ++i) {
            add(QStringLiteral("Task number %1 with a title of a usual length").arg(i), style::scaledFont(12, 1, QFont::Medium));
            add(QStringLiteral("Project %1").arg(i % 12), style::scaledFont(10, 1));
            add(QStringLiteral("10:15 \u2013 11:30"), style::scaledFont(10, 1));
        }
        for (int i = 0; i < shape.standaloneBlocks; ++i) {
            add(QStringLiteral("Note %1").arg(i), style::scaledFont(12, 1));
            add(QStringLiteral("10:15 \u2013 11:30"), style::scaledFont(10, 1));
        }
        for (int i = 0; i < shape.events; ++i) {
            add(QStringLiteral("Meeting %1").arg(i), style::scaledFont(11, 1, QFont::Medium));
            add(QStringLiteral("10:15 \u2013 11:30"), style::scaledFont(9, 1));
        }
        QImage pane(content->size() * content->devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
        pane.setDevicePixelRatio(content->devicePixelRatio());
        pane.fill(Qt::white);
        std::printf("%lld text lines on the day\n", qlonglong(lines.size()));
        print("the texts alone, bare painter (limit)", measure(rounds, [&] {
                  QPainter painter(&pane);
                  painter.setPen(QColor(0, 0, 0, 128));
                  int y = 12;
                  for (const auto& [line, font] : std::as_const(lines)) {
                      painter.setFont(font);
                      painter.drawStaticText(QPointF(84, y), line);
                      y = 12 + (y + 37) % 760;
                  }
              }));
    }

    // The least a repaint of the pane can cost: one pane-sized image copied onto it.
    {
        QImage pane(content->size() * content->devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
        pane.fill(QColor(120, 130, 140, 200));
        pane.setDevicePixelRatio(content->devicePixelRatio());
        QImage target(pane.size(), QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(content->devicePixelRatio());
        print("copy of one pane-sized image (limit)", measure(rounds, [&] {
                  QPainter painter(&target);
                  painter.drawImage(QPointF(0, 0), pane);
              }));
    }

    delete view;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    useHomeIn(home.path());
    qunsetenv("HOURLET_DEMO");
    QApplication application(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 30;

    // With HOURLET_BENCH_SNAPSHOT, also event cards of awkward titles, lengths and widths, to
    // look at (and to compare between two builds).
    if (const QString prefix = qEnvironmentVariable("HOURLET_BENCH_SNAPSHOT"); !prefix.isEmpty()) {
        const QStringList titles{QStringLiteral("Standup"),
                                 QStringLiteral("A rather long meeting title that has to wrap over lines"),
                                 QStringLiteral("  Leading spaces"), QStringLiteral("Trailing spaces  "),
                                 QStringLiteral("Two\nlines"), QString(),
                                 QStringLiteral("\u00dcberpr\u00fcfung \u05e2\u05d1\u05e8\u05d9\u05ea mixed")};
        const QList<qint64> durations{15, 30, 45, 120};
        const QList<int> widths{50, 140, 320};
        QWidget host;
        QImage sheet(QSize(520 * widths.size(), 200 * durations.size() * titles.size() / 2) * 2,
                     QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(2);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        int y = 0;
        for (const QString& title : titles) {
            for (qint64 duration : durations) {
                int x = 0;
                for (int width : widths) {
                    grid::CalendarEventView card({QStringLiteral("e"), title, 600, duration, Qt::blue, false},
                                                 std::nullopt, std::nullopt, &host);
                    card.resize(width, card.sizeHint().height());
                    card.render(&painter, QPoint(x, y));
                    x += width + 10;
                }
                y += int(duration * 1.6) + 6;
            }
        }
        painter.end();
        sheet.save(prefix + QStringLiteral("-event-cards.png"));
    }

    // HOURLET_BENCH_DAY=crowded or realistic runs that day alone (to profile it).
    const QString only = qEnvironmentVariable("HOURLET_BENCH_DAY");
    for (const DayShape& day : {DayShape{"crowded", 250, 50, 200, 0, 0}, DayShape{"realistic", 15, 5, 10, 10, 4}}) {
        if (!only.isEmpty() && only != QLatin1String(day.name))
            continue;
        shape = day;
        if (const int failed = runDay(rounds))
            return failed;
    }
    return 0;
}
