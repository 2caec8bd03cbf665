/*
 * Supplies demo-mode data: each start and each refresh rebuilds a fixed sample of projects and
 * tasks, dates the tasks relative to the current local day, and hands them to the base provider
 * with setProjects and then setTasks. The sample rows sit in a static table that points at
 * projects by index and at area names by pointer, and these are resolved against sampleProjects()
 * on every load. Stopping does nothing because nothing is watched, and isDemoModeRequested decides
 * from the environment whether this provider is used at all.
 */
#include "sources/MockTaskProvider.h"

#include "platform/Clock.h"

#include <QUuid>

namespace hourlet::sources {

namespace {

const QString work = QStringLiteral("Work");
const QString personal = QStringLiteral("Personal");

QList<ProjectInfo> sampleProjects()
{
    // Order matters: SampleTask::project indexes this list, so reordering or removing a project
    // changes which project each sample row points at.
    return {
        {QStringLiteral("proj-acme-redesign"), QStringLiteral("Acme Website Redesign"), work},
        {QStringLiteral("proj-northwind-api"), QStringLiteral("Northwind API Integration"), work},
        {QStringLiteral("proj-q2-planning"), QStringLiteral("Q2 Planning"), work},
        {QStringLiteral("proj-home-renovation"), QStringLiteral("Home Renovation"), personal},
        {QStringLiteral("proj-financial"), QStringLiteral("Financial"), personal},
    };
}

// One sample row: the days are offsets from today, -1 for none; project is an index into the
// sample projects, -1 for none.
struct SampleTask {
    const char* title;
    int project;
    // Points at one of the file-level area strings, or is nullptr for a task with no area.
    const QString* area;
    int startOffset;
    int deadlineOffset;
    // Copied to TaskItem::startValue: the grouping code puts 0 in inbox, and puts undated rows
    // with 2 in someday and those with 1 in anytime.
    qint64 startValue;
};

const SampleTask sampleTasks[] = {
    {"Review homepage mockups from designer", 0, &work, 0, -1, 1},
    {"Implement OAuth flow for Northwind", 1, &work, 0, 1, 1},
    {"Send Q2 budget proposal to leadership", 2, &work, 0, 0, 1},
    {"Call plumber about kitchen sink", 3, &personal, 0, -1, 1},
    {"Pay credit card bill", 4, &personal, 0, 1, 1},
    {"Prepare client presentation deck", 0, &work, 3, -1, 1},
    {"Code review for API team", 1, &work, 3, -1, 1},
    {"Schedule Q2 kickoff meeting", 2, &work, 8, -1, 1},
    {"Get quotes from 3 contractors", 3, &personal, 3, 8, 1},
    {"File 2025 tax return", 4, &personal, 25, 25, 1},
    {"Refactor checkout component", 0, &work, -1, -1, 1},
    {"Write API documentation", 1, &work, -1, -1, 1},
    {"Research competitive analysis tools", 2, &work, -1, -1, 1},
    {"Pick paint colors for living room", 3, &personal, -1, -1, 1},
    {"Set up automatic savings transfer", 4, &personal, -1, -1, 1},
    {"Look into that productivity book Ilona mentioned", -1, nullptr, -1, -1, 1},
    {"Reply to vendor email about quarterly invoice", -1, nullptr, -1, -1, 1},
    {"Learn SwiftUI animations", -1, &work, -1, -1, 2},
    {"Plan summer vacation to Italy", -1, &personal, -1, -1, 2},
};

} // namespace

MockTaskProvider::MockTaskProvider(QObject* parent) : TaskProvider(parent) {}

QCoro::Task<> MockTaskProvider::startObserving()
{
    loadDemoData();
    co_return;
}

void MockTaskProvider::stopObserving() {}

QCoro::Task<> MockTaskProvider::refresh()
{
    loadDemoData();
    co_return;
}

void MockTaskProvider::loadDemoData()
{
    const QDate today = platform::Clock::now().toLocalTime().date();
    // Offset -1 gives no date; offset 3 gives the local midnight three days after today.
    auto day = [&](int offset) -> std::optional<QDateTime> {
        if (offset < 0)
            return std::nullopt;
        return today.addDays(offset).startOfDay();
    };

    const QList<ProjectInfo> projects = sampleProjects();
    // Projects are set before tasks because each task copies its project's title and id from this
    // same list.
    setProjects(projects);

    QList<TaskItem> tasks;
    for (const SampleTask& sample : sampleTasks) {
        TaskItem task;
        // A fresh uppercase UUID without braces, so task ids change on every load and refresh.
        task.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        task.title = QString::fromUtf8(sample.title);
        if (sample.project >= 0) {
            task.projectName = projects.at(sample.project).title;
            task.projectUUID = projects.at(sample.project).id;
        }
        if (sample.area)
            task.areaName = *sample.area;
        task.startDate = day(sample.startOffset);
        task.deadline = day(sample.deadlineOffset);
        // The creation date is the moment of loading, so it also moves with each refresh.
        task.creationDate = platform::Clock::now();
        task.todayIndex = -1;
        task.startValue = sample.startValue;
        tasks.append(task);
    }
    setTasks(tasks);
}

bool isDemoModeRequested()
{
    // Only the exact bytes "1" count; "true", "01" or an unset variable all give false.
    return qgetenv("HOURLET_DEMO") == "1";
}

} // namespace hourlet::sources
