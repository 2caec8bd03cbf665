/*
 * Groups a category's tasks into areas and, inside each area, into projects, then orders both
 * levels. groupTasks walks the tasks once and records area and project keys in first-seen order,
 * keeping task pointers in hash-backed buckets. It then sorts the key lists with sortKeys and
 * moves each bucket's pointer list into the result. The groups point into the caller's list rather
 * than copying tasks.
 */
#include "tasklist/TaskAreaGroup.h"

#include <QCollator>
#include <QHash>

#include <algorithm>

namespace hourlet::tasklist {

namespace {

struct AreaBucket {
    QList<QString> projectOrder;
    QHash<QString, QList<const sources::TaskItem*>> tasksByProject;
};

// Sorts keys with `special` first and the rest by their names, stably.
void sortKeys(QList<QString>& keys, const QString& special, const QCollator& collator, const auto& nameOf)
{
    // `special` sorts before every other key, and two specials count as equal. Stable sorting
    // keeps first-seen order among keys whose names compare equal, such as "Home" and "home" under
    // the case-insensitive collator.
    std::stable_sort(keys.begin(), keys.end(), [&](const QString& a, const QString& b) {
        if (a == special || b == special)
            return a == special && b != special;
        return collator.compare(nameOf(a), nameOf(b)) < 0;
    });
}

} // namespace

QList<AreaGroup> groupTasks(const QList<sources::TaskItem>& tasks)
{
    QList<QString> areaOrder;
    QHash<QString, AreaBucket> areas;
    QHash<QString, QString> projectNames;

    for (const sources::TaskItem& task : tasks) {
        // A task whose area name equals noAreaKey lands in the same bucket as the tasks with no
        // area.
        const QString areaKey = task.areaName.value_or(noAreaKey);
        const QString projectKey = task.projectUUID.value_or(noProjectKey);
        // A task that carries a name overwrites the stored one, so the last name seen for an
        // identifier wins.
        if (task.projectName)
            projectNames.insert(projectKey, *task.projectName);
        auto area = areas.find(areaKey);
        if (area == areas.end()) {
            areaOrder.append(areaKey);
            area = areas.insert(areaKey, {});
        }
        auto project = area->tasksByProject.find(projectKey);
        if (project == area->tasksByProject.end()) {
            area->projectOrder.append(projectKey);
            project = area->tasksByProject.insert(projectKey, {});
        }
        project->append(&task);
    }

    // Made per call so that it follows the locale of the moment.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    sortKeys(areaOrder, noAreaKey, collator, [](const QString& key) -> const QString& { return key; });

    QList<AreaGroup> groups;
    groups.reserve(areaOrder.size());
    for (const QString& areaKey : areaOrder) {
        AreaBucket& bucket = areas[areaKey];
        sortKeys(bucket.projectOrder, noProjectKey, collator,
                 [&](const QString& key) { return projectNames.value(key); });
        AreaGroup group;
        if (areaKey != noAreaKey)
            group.areaName = areaKey;
        group.projects.reserve(bucket.projectOrder.size());
        for (const QString& projectKey : bucket.projectOrder) {
            ProjectGroup project;
            project.id = projectKey;
            if (projectKey != noProjectKey) {
                const auto name = projectNames.constFind(projectKey);
                if (name != projectNames.constEnd())
                    project.projectName = *name;
            }
            // Moving empties the bucket's list. Each project key is visited once, so nothing reads
            // the emptied list afterwards.
            project.tasks = std::move(bucket.tasksByProject[projectKey]);
            group.projects.append(std::move(project));
        }
        groups.append(std::move(group));
    }
    return groups;
}

} // namespace hourlet::tasklist
