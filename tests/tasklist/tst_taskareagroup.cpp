/*
 * Checks groupTasks, which turns a flat task list into areas, each holding project groups of task
 * pointers. Each data row writes its tasks as compact lines that parseTasks turns into TaskItems,
 * and the expected grouping as a string in describe()'s format, so one comparison covers area
 * order, project order, names and task membership. Tasks without a project fall under the key
 * __no_project__, and tasks without an area fall into an area with no name.
 */
#include "tasklist/TaskAreaGroup.h"

#include <QTest>

using namespace hourlet;
using hourlet::tasklist::groupTasks;

namespace {

// "id area projectUUID projectName", "-" for none.
QList<sources::TaskItem> parseTasks(const QStringList& lines)
{
    // A lone "-" marks an absent optional field; any other text, including text that looks like an
    // internal key, is taken literally.
    auto field = [](const QString& text) -> std::optional<QString> {
        if (text == QLatin1String("-"))
            return std::nullopt;
        return text;
    };
    QList<sources::TaskItem> tasks;
    for (const QString& line : lines) {
        // Every line needs four space-separated fields, so names here cannot contain spaces; id
        // and title both take the first field.
        const QStringList parts = line.split(QLatin1Char(' '));
        sources::TaskItem task;
        task.id = parts.at(0);
        task.title = parts.at(0);
        task.areaName = field(parts.at(1));
        task.projectUUID = field(parts.at(2));
        task.projectName = field(parts.at(3));
        tasks.append(task);
    }
    return tasks;
}

// "area[project(name):ids project:ids] area[...]", areas without a name written as <none>.
QString describe(const QList<tasklist::AreaGroup>& groups)
{
    QStringList areas;
    for (const auto& area : groups) {
        QStringList projects;
        for (const auto& project : area.projects) {
            QStringList ids;
            for (const auto* task : project.tasks)
                ids << task->id;
            // A project with no name prints only its key, for example P2:b rather than P2(Name):b.
            const QString name = project.projectName ? QStringLiteral("(%1)").arg(*project.projectName) : QString();
            projects << QStringLiteral("%1%2:%3").arg(project.id, name, ids.join(QLatin1Char(',')));
        }
        areas << QStringLiteral("%1[%2]").arg(area.areaName.value_or(QStringLiteral("<none>")), projects.join(QLatin1Char(' ')));
    }
    return areas.join(QLatin1Char(' '));
}

} // namespace

class TestTaskAreaGroup : public QObject {
    Q_OBJECT

private slots:
    // Pins the default locale so the results do not depend on the machine running the test.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void groupsByAreaThenProject_data()
    {
        QTest::addColumn<QStringList>("tasks");
        QTest::addColumn<QString>("groups");

        QTest::newRow("inbox tasks without area or project")
            << QStringList{"a - - -", "b - - -"} << "<none>[__no_project__:a,b]";
        QTest::newRow("a project without an area is unassigned")
            << QStringList{"a - P1 Launch"} << "<none>[P1(Launch):a]";
        QTest::newRow("area tasks without a project come first in their area")
            << QStringList{"a Work P1 Launch", "b Work - -"} << "Work[__no_project__:b P1(Launch):a]";
        // P2 has no name and lands between the no-project group and the named P1, so projects are
        // not ordered by their keys.
        QTest::newRow("a project without a name sorts right after the no-project group")
            << QStringList{"a Work P1 Alpha", "b Work P2 -", "c Work - -"}
            << "Work[__no_project__:c P2:b P1(Alpha):a]";
        QTest::newRow("areas by name, letter case ignored, unassigned first")
            << QStringList{"a beta - -", "b Alpha - -", "c - - -", "d gamma - -"}
            << "<none>[__no_project__:c] Alpha[__no_project__:b] beta[__no_project__:a] gamma[__no_project__:d]";
        // Case-insensitive ordering ties work and Work, yet they stay separate groups, and a and c
        // share the group of the spelling seen first.
        QTest::newRow("areas differing only in case stay apart in first-seen order")
            << QStringList{"a work - -", "b Work - -", "c work - -"}
            << "work[__no_project__:a,c] Work[__no_project__:b]";
        // With equal names P2 still precedes P1 because a was seen first; the key is not used to
        // break the tie.
        QTest::newRow("two projects of one name keep their first-seen order")
            << QStringList{"a Work P2 Same", "b Work P1 Same", "c Work P2 Same"}
            << "Work[P2(Same):a,c P1(Same):b]";
        QTest::newRow("an area named like the no-area key joins the unassigned tasks")
            << QStringList{"a __no_area__ - -", "b - - -"} << "<none>[__no_project__:a,b]";
        // P1 ends up named New: b replaces Old, while c's missing name keeps New; P2(Middle) then
        // sorts before P1(New).
        QTest::newRow("a later name replaces an earlier one, a missing name keeps it")
            << QStringList{"a Work P1 Old", "b Work P1 New", "c Work P1 -", "d Work P2 Middle"}
            << "Work[P2(Middle):d P1(New):a,b,c]";
        // Projects are grouped inside their area, so one project key yields a separate group in
        // each area it appears in.
        QTest::newRow("one project in two areas is grouped in each")
            << QStringList{"a Home P1 Launch", "b Work P1 Launch"} << "Home[P1(Launch):a] Work[P1(Launch):b]";
        QTest::newRow("nothing") << QStringList{} << "";
    }

    void groupsByAreaThenProject()
    {
        QFETCH(QStringList, tasks);
        QFETCH(QString, groups);
        QCOMPARE(describe(groupTasks(parseTasks(tasks))), groups);
    }
};

QTEST_GUILESS_MAIN(TestTaskAreaGroup)
#include "tst_taskareagroup.moc"
