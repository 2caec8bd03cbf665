#pragma once

#include <QString>
#include <QStringList>

namespace hourlet::bench {

// A large Things 3 database in the tests' schema, the same on every run: `openTasks` open to-dos
// and a quarter as many closed ones, with notes, checklists, tags, projects with headings and
// areas in the proportions of a heavy user's library (for 20,000 open to-dos: 5,000 closed,
// 400 projects with 2 headings each, 30 areas, 50 tags, 30,000 task-tag links).
struct LargeThingsDatabase {
    int openTasks = 0;
    int closedTasks = 0;
    int projects = 0;
    int headingsPerProject = 2;
    int areas = 30;
    int tags = 50;
    int tagLinks = 0;
    QStringList openTaskUUIDs; // in the order they were written

    static LargeThingsDatabase build(const QString& path, int openTasks);
    QString describe() const;
};

} // namespace hourlet::bench
