/*
 * Writes a Things-style database of a fixed shape through the test builder and returns the counts
 * it used. All content comes from one seeded generator, so each run writes the same rows. Areas
 * are written first, then projects with their headings, then tags and to-dos. Each later row
 * points at an earlier one, and tag links go only to the open to-dos collected along the way.
 */
#include "LargeThingsDatabase.h"

#include "sources/ThingsDatabaseBuilder.h"

#include <QDate>
#include <QRandomGenerator>

#include <iterator>
#include <optional>

namespace hourlet::bench {

namespace {

// Besides plain words, the pool holds accented letters, digits and punctuation, so titles and
// notes are not only ASCII.
const char* const words[] = {"call", "email", "review", "draft", "plan", "book", "buy", "fix", "write", "send",
                             "budget", "report", "garden", "dentist", "invoice", "slides", "meeting", "taxes",
                             "Anna", "Berlin", "quarterly", "notes", "car", "insurance", "flight", "kitchen",
                             "Über", "café", "résumé", "2026", "v2", "#42", "(urgent)", "follow-up", "Q3"};

// Joins `wordCount` picks with spaces and upper-cases the first character; every caller asks for
// at least two words.
QString phrase(QRandomGenerator& random, int wordCount)
{
    QStringList picked;
    for (int i = 0; i < wordCount; ++i)
        picked << QString::fromUtf8(words[random.bounded(int(std::size(words)))]);
    QString text = picked.join(u' ');
    text[0] = text[0].toUpper();
    return text;
}

} // namespace

LargeThingsDatabase LargeThingsDatabase::build(const QString& path, int openTasks)
{
    LargeThingsDatabase made;
    made.openTasks = openTasks;
    made.closedTasks = openTasks / 4;
    // At least one project, so the bound for picking a project below is never zero; 20,000 open
    // to-dos give 400 projects and 30,000 tag links.
    made.projects = std::max(1, openTasks / 50);
    made.tagLinks = openTasks * 3 / 2;

    test::ThingsDatabaseBuilder b(path);
    // A fixed seed, so the same path and count always give the same titles, places and dates.
    QRandomGenerator random(42);
    b.beginBatch();
    QStringList areas, projects, headings, tags;
    for (int i = 0; i < made.areas; ++i)
        areas << b.addArea(phrase(random, 2));
    for (int i = 0; i < made.projects; ++i) {
        // Projects 0, 10, 20 and so on get status 3, the value the closed to-dos get below.
        projects << b.addProject(phrase(random, 3), {.status = i % 10 == 0 ? 3 : 0, .area = areas[i % made.areas]});
        for (int h = 0; h < made.headingsPerProject; ++h)
            headings << b.addHeading(phrase(random, 2), projects.last());
    }
    for (int i = 0; i < made.tags; ++i)
        tags << b.addTag(QStringLiteral("tag-%1").arg(i), i % 5 == 0 ? std::optional<QString>(QString::number(i)) : std::nullopt);
    const QDate base = QDate::currentDate();
    for (int i = 0; i < made.openTasks + made.closedTasks; ++i) {
        test::ThingsTaskRow row;
        row.title = phrase(random, 2 + int(random.bounded(6)));
        if (i % 3 == 0) {
            QStringList lines;
            for (int l = 0, n = 1 + int(random.bounded(4)); l < n; ++l)
                lines << phrase(random, 4 + int(random.bounded(10)));
            row.notes = lines.join(u'\n');
        }
        // By index modulo ten: 0–4 go in a project, 5–6 under a heading, 7 in an area, 8–9
        // nowhere.
        const int place = i % 10;
        if (place < 5)
            row.project = projects[int(random.bounded(made.projects))];
        else if (place < 7)
            row.heading = headings[int(random.bounded(int(headings.size())))];
        else if (place == 7)
            row.area = areas[int(random.bounded(made.areas))];
        if (i % 4 == 0)
            row.startDate = base.addDays(int(random.bounded(60)) - 20);
        if (i % 6 == 0)
            row.deadline = base.addDays(int(random.bounded(90)) - 30);
        row.start = int(random.bounded(3));
        row.todayIndex = i;
        if (i % 5 == 0) {
            row.checklistItemsCount = 1 + i % 7;
            row.openChecklistItemsCount = i % 3;
        }
        // The to-dos after the first `openTasks` are the closed ones, with stop times rising with
        // the index.
        if (i >= made.openTasks) {
            row.status = 3;
            row.stopDate = 1700000000.0 + i;
        }
        const QString uuid = b.addTask(row);
        if (i < made.openTasks)
            made.openTaskUUIDs << uuid;
    }
    for (int i = 0; i < made.tagLinks; ++i)
        b.linkTag(made.openTaskUUIDs[int(random.bounded(made.openTasks))], tags[int(random.bounded(made.tags))]);
    b.endBatch();
    b.close();
    return made;
}

QString LargeThingsDatabase::describe() const
{
    return QStringLiteral("%1 open and %2 closed to-dos, %3 projects with %4 headings each, %5 areas, %6 tags, "
                          "%7 task-tag links")
        .arg(openTasks)
        .arg(closedTasks)
        .arg(projects)
        .arg(headingsPerProject)
        .arg(areas)
        .arg(tags)
        .arg(tagLinks);
}

} // namespace hourlet::bench
