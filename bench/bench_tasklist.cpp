// The task list with a large Things 3 library: 20,000 open tasks in 400 projects and 30 areas,
// Today open with 5,000 of them. Measures the time from a new task list arriving to the first
// painted frame (with the category grouping of the task model, the floor every list pays, timed
// alone beside it), the repaint of one wheel step of scrolling, and the resident memory the list
// adds over an empty one.
//
// Run by hand: build/bench/bench_tasklist [rounds]
// With --snapshot DIR it instead writes PNG images of the list (demo tasks and the large list,
// light and dark, and the status views) for looking at.

#include "BenchHome.h"

#include "state/AppState.h"
#include "platform/Clock.h"
#include "sources/MockTaskProvider.h"
#include "sources/TaskCategory.h"
#include "tasklist/TaskListView.h"
#include "tasklist/TaskSectionsView.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QElapsedTimer>
#include <QFile>
#include <QPalette>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace hourlet;
using sources::TaskCategory;
using sources::TaskItem;

namespace {

constexpr int taskCount = 20000;
constexpr int projectCount = 400;
constexpr int areaCount = 30;
constexpr int todayCount = 5000;

class BenchTaskProvider : public sources::TaskProvider {
public:
    using TaskProvider::setError;
    using TaskProvider::setIsLoading;
    using TaskProvider::setTasks;
    QCoro::Task<> startObserving() override { co_return; }
    void stopObserving() override {}
    QCoro::Task<> refresh() override { co_return; }
};

const char* const words[] = {"Review", "draft", "budget", "call", "with", "the", "team", "about", "quarterly",
                             "plan", "send", "invoice", "to", "client", "update", "website", "copy", "fix",
                             "printer", "book", "flights", "for", "conference", "prepare", "slides", "notes"};

QString title(QRandomGenerator& random, int i)
{
    // Mostly one line, some two and a few longer than two lines in a 320-point sidebar.
    const int length = i % 17 == 0 ? 30 : 3 + int(random.bounded(9));
    QStringList parts;
    for (int w = 0; w < length; ++w)
        parts << QString::fromLatin1(words[random.bounded(int(std::size(words)))]);
    parts << QString::number(i);
    return parts.join(QLatin1Char(' '));
}

// Generations share their titles, as successive reads of one library do, and differ in their
// identifiers and in one title.
QList<TaskItem> makeTasks(int generation)
{
    QRandomGenerator random(42);
    const QDate today = platform::Clock::now().toLocalTime().date();
    QList<TaskItem> tasks;
    tasks.reserve(taskCount);
    for (int i = 0; i < taskCount; ++i) {
        TaskItem task;
        task.id = QStringLiteral("TASK-%1-%2").arg(generation).arg(i);
        task.title = title(random, i);
        const int project = int(random.bounded(projectCount));
        if (i % 10 < 8) {
            task.projectUUID = QStringLiteral("PROJECT-%1").arg(project);
            task.projectName = QStringLiteral("Project %1").arg(project);
            task.areaName = QStringLiteral("Area %1").arg(project % areaCount);
        } else if (i % 10 == 8) {
            task.areaName = QStringLiteral("Area %1").arg(int(random.bounded(areaCount)));
        }
        // Overdue deadlines only among Today's tasks: a past deadline alone moves a task to Today.
        if (i % 8 == 0)
            task.deadline = today.addDays(int(random.bounded(60)) - (i < todayCount ? 10 : -1)).startOfDay();
        if (i < todayCount) {
            task.startDate = today.startOfDay();
        } else if (i < todayCount + 1000) {
            task.startValue = 0;
        } else if (i < todayCount + 5000) {
            task.startDate = today.addDays(1 + int(random.bounded(60))).startOfDay();
        } else if (i < todayCount + 9000) {
            task.startValue = 2;
        }
        task.todayIndex = i;
        if (i == 7)
            task.title += QStringLiteral(" (read %1)").arg(generation);
        tasks.append(task);
    }
    return tasks;
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// Today open with every area and project, as its first appearance leaves it.
void openToday(state::AppState& state, const QList<TaskItem>& tasks)
{
    state::CategoryExpansionState today;
    today.isExpanded = true;
    today.didSetDefaults = true;
    for (const TaskItem& task : tasks) {
        today.expandedAreas.insert(task.areaName.value_or(QStringLiteral("__no_area__")));
        today.expandedProjects.insert(task.projectUUID.value_or(QStringLiteral("__no_project__")));
    }
    state::CategoryExpansionState seen;
    seen.didSetDefaults = true;
    state::CategoryExpansionMap map;
    for (TaskCategory category : TaskCategory::allCases())
        map.insert(category, category == TaskCategory::today ? today : seen);
    state.setCategoryExpansion(map);
}

QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(40, 40, 40));
    p.setColor(QPalette::WindowText, QColor(235, 235, 235));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::Text, QColor(235, 235, 235));
    p.setColor(QPalette::Button, QColor(60, 60, 60));
    p.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    p.setColor(QPalette::Highlight, QColor(10, 132, 255));
    return p;
}

void snapshot(state::AppState& state, const QString& dir)
{
    QDir().mkpath(dir);
    auto demo = std::make_shared<sources::MockTaskProvider>();
    state.setTaskProvider(demo);
    demo->loadDemoData();
    tasklist::TaskListView view(&state);
    view.resize(320, 900);
    view.show();
    QApplication::processEvents();
    const QPalette light = QApplication::palette();
    for (bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkPalette() : light);
        QApplication::processEvents();
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        view.grab().save(QDir(dir).filePath(QStringLiteral("demo-%1.png").arg(suffix)));
        // Hover a row and look at its drag preview.
        auto* sections = view.sectionsView();
        for (int i = 0; i < sections->items().size(); ++i) {
            if (sections->items().at(i).kind == tasklist::TaskListItem::Kind::task) {
                QDrag* drag = sections->makeDrag(i);
                drag->pixmap().save(QDir(dir).filePath(QStringLiteral("preview-%1.png").arg(suffix)));
                delete drag;
                break;
            }
        }
    }
    QApplication::setPalette(light);

    // Half way through opening Anytime and through closing Today.
    auto* sections = view.sectionsView();
    auto clickHeader = [&](TaskCategory category) {
        const QRect rect = sections->itemRect(sections->findItem(tasklist::TaskListItem::Kind::categoryHeader, category));
        QTest::mouseClick(sections->viewport(), Qt::LeftButton, {}, rect.center());
    };
    clickHeader(TaskCategory::anytime);
    QTest::qWait(100);
    view.grab().save(QDir(dir).filePath(QStringLiteral("opening.png")));
    QTest::qWait(300);
    clickHeader(TaskCategory::today);
    QTest::qWait(100);
    view.grab().save(QDir(dir).filePath(QStringLiteral("closing.png")));
    QTest::qWait(300);
    view.grab().save(QDir(dir).filePath(QStringLiteral("closed.png")));
    state.setTextScale(1.5);
    clickHeader(TaskCategory::today);
    QTest::qWait(300);
    view.grab().save(QDir(dir).filePath(QStringLiteral("large-text.png")));
    state.setTextScale(1.0);

    auto big = std::make_shared<BenchTaskProvider>();
    state.setTaskProvider(big);
    big->setTasks(makeTasks(0));
    QApplication::processEvents();
    view.grab().save(QDir(dir).filePath(QStringLiteral("large.png")));

    big->setIsLoading(true);
    QApplication::processEvents();
    view.grab().save(QDir(dir).filePath(QStringLiteral("loading.png")));
    big->setIsLoading(false);
    big->setError(std::make_shared<Error>(QStringLiteral("The Things 3 database could not be read.")));
    QApplication::processEvents();
    view.grab().save(QDir(dir).filePath(QStringLiteral("error.png")));
    big->setError({});
    big->setTasks({});
    QApplication::processEvents();
    view.grab().save(QDir(dir).filePath(QStringLiteral("empty.png")));
    std::printf("snapshots written to %s\n", qPrintable(dir));
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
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

    state::AppState state;
    const QStringList args = app.arguments();
    const qsizetype snapshotAt = args.indexOf(QStringLiteral("--snapshot"));
    if (snapshotAt >= 0) {
        snapshot(state, args.value(snapshotAt + 1, QStringLiteral("tasklist-snapshots")));
        return 0;
    }
    const int rounds = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 5;

    QList<QList<TaskItem>> lists;
    for (int round = 0; round <= rounds; ++round)
        lists.append(makeTasks(round));

    auto provider = std::make_shared<BenchTaskProvider>();
    state.setTaskProvider(provider);
    openToday(state, lists.first());
    tasklist::TaskListView view(&state);
    view.resize(320, 900);
    view.show();
    TaskItem one;
    one.id = QStringLiteral("one");
    one.title = QStringLiteral("One task");
    provider->setTasks({one});
    auto* sections = view.sectionsView();
    sections->viewport()->repaint();
    QApplication::processEvents();
    const long emptyKiB = residentKiB();

    // The first list arrives cold: the task model groups it on the main thread, with nothing
    // prepared (collation keys of every title included).
    QElapsedTimer cold;
    cold.start();
    provider->setTasks(lists.at(0));
    sections->viewport()->repaint();
    const double coldMs = cold.nsecsElapsed() / 1e6;
    const long oneListKiB = residentKiB();

    // Later lists arrive as the Things 3 provider hands them over: grouped ahead of time on its
    // worker (untimed here), so the main thread finds the grouping made.
    QList<double> groupMs;
    QList<double> rebuildMs;
    for (int round = 1; round <= rounds; ++round) {
        QElapsedTimer prepare;
        prepare.start();
        TaskCategory::prepareGroups(lists.at(round), platform::Clock::now());
        groupMs.append(prepare.nsecsElapsed() / 1e6);
        QElapsedTimer timer;
        timer.start();
        provider->setTasks(lists.at(round));
        sections->viewport()->repaint();
        rebuildMs.append(timer.nsecsElapsed() / 1e6);
    }
    const long fullKiB = residentKiB();

    qsizetype todayRows = 0;
    for (const auto& item : sections->items())
        todayRows += item.kind == tasklist::TaskListItem::Kind::task && item.category == TaskCategory::today;

    QList<double> scrollMs;
    QScrollBar* bar = sections->verticalScrollBar();
    const int step = bar->singleStep() * QApplication::wheelScrollLines();
    for (int i = 0; i < 400 && bar->value() < bar->maximum(); ++i) {
        QElapsedTimer timer;
        timer.start();
        bar->setValue(bar->value() + step);
        sections->viewport()->repaint();
        scrollMs.append(timer.nsecsElapsed() / 1e6);
    }

    std::printf("task list: %d tasks, %d projects, %d areas, %lld rows open under Today, %lld lines in all\n",
                taskCount, projectCount, areaCount, qlonglong(todayRows), qlonglong(sections->items().size()));
    std::printf("first list, cold, to painted frame         %7.2f ms\n", coldMs);
    std::printf("grouping ahead of time (provider's worker) median %7.2f ms  (off the main thread in the program)\n",
                median(groupMs));
    std::printf("new task list to painted frame   median %7.2f ms  max %7.2f ms   (goal < 100 ms, %d lists)\n",
                median(rebuildMs), *std::max_element(rebuildMs.begin(), rebuildMs.end()), rounds);
    std::printf("one scroll step (%d px) repaint  median %7.3f ms  max %7.3f ms   (goal < 8 ms, %lld steps)\n",
                step, median(scrollMs), *std::max_element(scrollMs.begin(), scrollMs.end()),
                qlonglong(scrollMs.size()));
    std::printf("resident memory: one task %ld KiB, 20,000 tasks %ld KiB, growth %.1f MB   (goal < 50 MB)\n",
                emptyKiB, oneListKiB, (oneListKiB - emptyKiB) / 1024.0);
    std::printf("  after %d more lists %ld KiB, growth %.1f MB\n", rounds, fullKiB, (fullKiB - emptyKiB) / 1024.0);
    return 0;
}
