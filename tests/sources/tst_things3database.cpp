/*
 * Tests for the Things3Database reader, run against small SQLite files that ThingsDatabaseBuilder
 * writes into a fresh temporary directory for each test. Most tests go through readAll, which does
 * the reads in the provider's order: task items, a check against the row-by-row mapping, tags
 * matched by position, then projects and tags. The tests cover decoding packed dates, the fixed
 * SQL texts, mapping every column, which rows count as open tasks, reusing unchanged strings
 * between reads, and per-task tag lookup. They also cover failures from missing tables or
 * non-database files, and finding the database path under a redirected HOME.
 */
#include "ThingsDatabaseBuilder.h"
#include "TestSupport.h"

#include "platform/Error.h"
#include "platform/db/DatabaseError.h"
#include "sources/Things3Database.h"
#include "sources/Things3Error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "TestFiles.h"

using namespace hourlet::sources;
using hourlet::test::ThingsDatabaseBuilder;
using hourlet::test::ThingsTaskRow;
using hourlet::test::setModified;

namespace {

// Only rows whose mapping gives a value end up in projects and tags, so untitled projects and tags
// are absent here.
struct ReadResult {
    QList<TaskItem> tasks;
    QList<ProjectInfo> projects;
    QList<TagInfo> tags;
};

// The tasks as the records of their rows map, without tags.
QList<TaskItem> itemsOfRecords(const Things3Database& db)
{
    QList<TaskItem> items;
    // This is the reference that fetchTaskItems must equal field for field and in the same order,
    // which readAll and the sharing test both check.
    for (const auto& row : hourlet::test::waitFor(db.fetchTasks()))
        items << row.toTaskItem({});
    return items;
}

// The four reads and the mappings, as the provider does them; the tasks also as their records
// map.
ReadResult readAll(const QString& path)
{
    const auto db = Things3Database::open(path);
    ReadResult result;
    result.tasks = hourlet::test::waitFor(db->fetchTaskItems());
    // qFatal aborts the whole run rather than failing one check, so any mismatch between the two
    // task paths stops every test that reads through readAll.
    if (result.tasks != itemsOfRecords(*db))
        qFatal("the tasks read differ from their records");
    // One list comes back per task, in the order asked for, so index i belongs to result.tasks[i];
    // a task without tags gets an empty list.
    const QList<QStringList> tagsAt = hourlet::test::waitFor(db->fetchTagsOfTaskItems(result.tasks));
    for (qsizetype i = 0; i < tagsAt.size(); ++i)
        result.tasks[i].tags = tagsAt[i];
    // Rows whose mapping returns nothing, such as untitled projects, are skipped rather than added
    // as empty entries.
    for (const auto& row : hourlet::test::waitFor(db->fetchProjects()))
        if (auto project = row.toProjectInfo())
            result.projects << *project;
    for (const auto& row : hourlet::test::waitFor(db->fetchTags()))
        if (auto tag = row.toTagInfo())
            result.tags << *tag;
    return result;
}

// Collects the titles in read order, so one comparison checks both which tasks were selected and
// their order.
QStringList titles(const QList<TaskItem>& tasks)
{
    QStringList result;
    for (const auto& t : tasks)
        result << t.title;
    return result;
}


} // namespace

class Things3DatabaseTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString dbPath() const { return dir->filePath(u"main.sqlite"_qs); }

private Q_SLOTS:
    // init runs before each test function, so every test starts from an empty directory; replacing
    // the old QTemporaryDir deletes it and the files it held.
    void init() { dir = std::make_unique<QTemporaryDir>(); }

    void decodeThingsDate_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QDate>("expected");
        // Packs the year into bits 16 and up, the month into bits 12–15 and the day into bits
        // 7–11. For example, month 3 becomes 3 << 12 = 12288.
        auto pack = [](int y, int m, int d) { return (qint64(y) << 16) | (qint64(m) << 12) | (qint64(d) << 7); };

        QTest::newRow("ordinary day") << pack(2026, 3, 10) << QDate(2026, 3, 10);
        // 0x7F fills exactly bits 0–6, below the day field, which the decoder must ignore.
        QTest::newRow("low bits ignored") << (pack(2026, 3, 10) | 0x7F) << QDate(2026, 3, 10);
        // A year below 2048 fits in 11 bits, spanning bits 16–26, so bit 27 lies above the year
        // and the test expects it to be masked off.
        QTest::newRow("bits above the year ignored") << (pack(2026, 3, 10) | (qint64(1) << 27)) << QDate(2026, 3, 10);
        QTest::newRow("leap day") << pack(2024, 2, 29) << QDate(2024, 2, 29);
        // Zero yields no value at all, not an invalid QDateTime.
        QTest::newRow("zero") << qint64(0) << QDate();
        QTest::newRow("day 0") << pack(2026, 3, 0) << QDate();
        QTest::newRow("month 0") << pack(2026, 0, 10) << QDate();
        // The month field has 4 bits, so 13 and 15 can be packed and must be rejected as out of
        // range.
        QTest::newRow("month 13") << pack(2026, 13, 10) << QDate();
        QTest::newRow("month 15") << pack(2026, 15, 10) << QDate();
        QTest::newRow("year 0") << pack(0, 3, 10) << QDate();
        // Each field is in range here, yet the combination is not a calendar day, so the decoder
        // must still give no value.
        QTest::newRow("30 February") << pack(2026, 2, 30) << QDate();
        QTest::newRow("29 February of a common year") << pack(2025, 2, 29) << QDate();
        QTest::newRow("31 April") << pack(2026, 4, 31) << QDate();
    }

    void decodeThingsDate()
    {
        QFETCH(qint64, value);
        QFETCH(QDate, expected);
        const std::optional<QDateTime> decoded = Things3Database::decodeThingsDate(value);
        // An invalid expected QDate marks the rows that must decode to nothing.
        if (!expected.isValid()) {
            QVERIFY(!decoded);
            return;
        }
        QVERIFY(decoded);
        // A decoded value is the start of that day, in local time by QDate::startOfDay's default.
        QCOMPARE(*decoded, expected.startOfDay());
    }

    void queryTexts()
    {
        // Only key fragments of the task query are pinned: ordering by the quoted index column,
        // and excluding rows that carry a recurrence rule.
        QVERIFY(QByteArray(Things3Database::tasksQuery).endsWith("\nORDER BY TASK.\"index\""));
        QVERIFY(QByteArray(Things3Database::tasksQuery).contains("    AND TASK.rt1_recurrenceRule IS NULL\n"));
        // taskTagsQuery(n) emits one placeholder per identifier, so 3 gives (?,?,?), and it
        // filters out tags without a title.
        QCOMPARE(Things3Database::taskTagsQuery(3),
                 u"SELECT TT.tasks, TAG.title AS tags\nFROM TMTaskTag TT\nJOIN TMTag TAG ON TT.tags = TAG.uuid\n"
                 "WHERE TT.tasks IN (?,?,?) AND TAG.title IS NOT NULL"_qs);
        QCOMPARE(QByteArray(Things3Database::tagsQuery), QByteArray("SELECT uuid, title, shortcut, parent, \"index\"\nFROM TMTag\nORDER BY \"index\""));
    }

    void mapsEveryField()
    {
        ThingsDatabaseBuilder b(dbPath());
        const QString work = b.addArea(u"Work"_qs);
        const QString home = b.addArea(u"Home"_qs);
        const QString project = b.addProject(u"Launch"_qs, {.area = work});
        const QString heading = b.addHeading(u"Phase 1"_qs, project);
        const QString urgent = b.addTag(u"urgent"_qs, u"u"_qs);
        const QString errand = b.addTag(u"errand"_qs);
        const QString full = b.addTask({.title = u"Write plan"_qs, .notes = u"draft first"_qs, .start = 2,
                                        .startDate = QDate(2026, 3, 12), .deadline = QDate(2026, 3, 20),
                                        .todayIndex = 4, .project = project, .heading = heading,
                                        .checklistItemsCount = 5, .openChecklistItemsCount = 2,
                                        .creationDate = 1700000000.5});
        // Linking urgent twice is deliberate; the mapping must keep both links, as the tag count
        // checks.
        b.linkTag(full, urgent);
        b.linkTag(full, errand);
        b.linkTag(full, urgent);
        // Every optional column is null here; the test expects an empty title, startValue 1 and
        // zeros for the counts.
        b.addTask({.title = std::nullopt, .start = std::nullopt, .todayIndex = std::nullopt, .area = home,
                   .checklistItemsCount = std::nullopt, .openChecklistItemsCount = std::nullopt,
                   .creationDate = std::nullopt});

        const ReadResult read = readAll(dbPath());
        QCOMPARE(read.tasks.size(), 2);
        // Tasks come back in index order, and the full task is expected first.
        const TaskItem& t = read.tasks[0];
        QCOMPARE(t.id, full);
        QCOMPARE(t.title, u"Write plan"_qs);
        QCOMPARE(t.notes, std::optional<QString>(u"draft first"_qs));
        QCOMPARE(t.projectName, std::optional<QString>(u"Launch"_qs));
        QCOMPARE(t.projectUUID, std::optional<QString>(project));
        QCOMPARE(t.areaName, std::optional<QString>(u"Work"_qs)); // the project's area
        QCOMPARE(t.headingName, std::optional<QString>(u"Phase 1"_qs));
        QCOMPARE(t.tags.size(), 3); // a tag linked twice is listed twice
        QCOMPARE(t.tags.count(u"urgent"_qs), 2);
        QCOMPARE(t.startDate, std::optional<QDateTime>(QDate(2026, 3, 12).startOfDay()));
        QCOMPARE(t.deadline, std::optional<QDateTime>(QDate(2026, 3, 20).startOfDay()));
        // The creation date is read as seconds since the epoch with a fraction: 1700000000.5 s
        // gives 1700000000500 ms.
        QCOMPARE(t.creationDate, std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(1700000000500)));
        QCOMPARE(t.todayIndex, 4);
        QCOMPARE(t.startValue, 2);
        QCOMPARE(t.checklistTotal, 5);
        QCOMPARE(t.checklistOpen, 2);

        const TaskItem& bare = read.tasks[1];
        QCOMPARE(bare.title, QString(u""_qs));
        QCOMPARE(bare.areaName, std::optional<QString>(u"Home"_qs)); // its own area
        QVERIFY(!bare.projectName && !bare.projectUUID && !bare.creationDate && bare.tags.isEmpty());
        QCOMPARE(bare.startValue, 1);
        QCOMPARE(bare.todayIndex, 0);
        QCOMPARE(bare.checklistTotal, 0);
        QCOMPARE(bare.checklistOpen, 0);

        // The third field of a project is its area's name.
        QCOMPARE(read.projects, (QList<ProjectInfo>{{project, u"Launch"_qs, u"Work"_qs}}));
        QCOMPARE(read.tags, (QList<TagInfo>{{urgent, u"urgent"_qs, u"u"_qs}, {errand, u"errand"_qs, std::nullopt}}));
    }

    // Which rows are open tasks: trash, completion, type, and the repeating to-do's template.
    void selectsOpenTasks()
    {
        ThingsDatabaseBuilder b(dbPath());
        const QString live = b.addProject(u"Live"_qs);
        const QString trashedProject = b.addProject(u"Binned"_qs, {.trashed = 1});
        const QString doneProject = b.addProject(u"Done project"_qs, {.status = 3});
        // A project with a null title must be left out of the project list.
        b.addProject(QString(), {.title = std::nullopt});
        const QString trashedHeading = b.addHeading(u"Binned heading"_qs, trashedProject);
        const QString liveHeading = b.addHeading(u"Live heading"_qs, live);
        // The repeating template carries a recurrence rule, so the query drops it whatever its
        // deadline.
        const QString templ = b.addTask({.title = u"Water plants (template)"_qs, .deadline = QDate(4001, 1, 1),
                                         .recurrenceRule = QByteArray("<plist>weekly</plist>")});

        b.addTask({.title = u"open"_qs});
        b.addTask({.title = u"completed"_qs, .status = 3});
        b.addTask({.title = u"cancelled"_qs, .status = 2});
        b.addTask({.title = u"trashed"_qs, .trashed = 1});
        b.addTask({.title = u"in binned project"_qs, .project = trashedProject});
        b.addTask({.title = u"under binned heading"_qs, .heading = trashedHeading});
        b.addTask({.title = u"under live heading"_qs, .heading = liveHeading});
        b.addTask({.title = u"in done project"_qs, .project = doneProject});
        // An instance that points at the template has no recurrence rule of its own and stays.
        b.addTask({.title = u"Water plants"_qs, .startDate = QDate(2026, 3, 10), .repeatingTemplate = templ});

        const ReadResult read = readAll(dbPath());
        // Completed (status 3), cancelled (status 2), trashed rows and those in a trashed project
        // or under a trashed heading drop out. A task in a completed project stays.
        QCOMPARE(titles(read.tasks), (QStringList{u"open"_qs, u"under live heading"_qs, u"in done project"_qs,
                                                  u"Water plants"_qs}));
        // A task filed under a heading without its own project column has no project.
        QCOMPARE(read.tasks[1].headingName, std::optional<QString>(u"Live heading"_qs));
        QVERIFY(!read.tasks[1].projectName && !read.tasks[1].projectUUID);
        // Projects: not trashed, whatever their status; untitled ones left out.
        QStringList projectTitles;
        for (const auto& p : read.projects)
            projectTitles << p.title;
        QCOMPARE(projectTitles, (QStringList{u"Live"_qs, u"Done project"_qs}));
    }

    // The reader makes each repeated text once per read; with a few hundred distinct names,
    // interleaved and some differing only at the end or in accents, every task still gets its own.
    void repeatedNamesStayWithTheirTasks()
    {
        ThingsDatabaseBuilder b(dbPath());
        b.beginBatch();
        QStringList areaTitles, projectTitles, projects;
        for (int i = 0; i < 40; ++i) {
            // Odd and even i share the same number, so pairs differ only by an accent: i = 0 gives
            // "Area 0" and i = 1 gives "Área 0".
            areaTitles << (i % 2 ? u"Área %1"_qs : u"Area %1"_qs).arg(i / 2);
            const QString area = b.addArea(areaTitles.last());
            for (int j = 0; j < 5; ++j) {
                // Five projects per area, so project p belongs to area p / 5; for example, p = 37
                // is in area 7.
                projectTitles << u"Project %1"_qs.arg(i * 5 + j);
                projects << b.addProject(projectTitles.last(), {.area = area});
            }
        }
        for (int round = 0; round < 3; ++round) {
            for (int p = 0; p < projects.size(); ++p)
                b.addTask({.title = u"t %1 %2"_qs.arg(round).arg(p), .project = projects[(p * 7 + round) % projects.size()]});
        }
        b.endBatch();
        const ReadResult read = readAll(dbPath());
        QCOMPARE(read.tasks.size(), 3 * projects.size());
        for (const TaskItem& task : read.tasks) {
            // Every task here has a project, so dereferencing projectUUID is expected to succeed.
            const qsizetype p = projects.indexOf(*task.projectUUID);
            QVERIFY(p >= 0);
            QCOMPARE(task.projectName, std::optional<QString>(projectTitles[p]));
            QCOMPARE(task.areaName, std::optional<QString>(areaTitles[p / 5]));
        }
    }

    // A read given the tasks read before takes each text that stayed the same from the task of
    // the same identifier, wherever it moved, and makes the others: the tasks come out as a read
    // without them makes them, and as their records map.
    void taskItemsShareTheTextsThatStayed()
    {
        ThingsDatabaseBuilder b(dbPath());
        const QString area = b.addArea(u"Home"_qs);
        const QString project = b.addProject(u"Launch"_qs, {.area = area});
        const QString heading = b.addHeading(u"Phase 1"_qs, project);
        const QString same = b.addTask({.title = u"Same"_qs, .notes = u"kept"_qs, .project = project,
                                        .heading = heading, .creationDate = 1700000000.25});
        const QString retitled = b.addTask({.title = u"Plan"_qs, .notes = u""_qs, .area = area});
        const QString accented = b.addTask({.title = u"Café ☕ 日本"_qs, .notes = std::nullopt});
        // The UTF-8 bytes of "é" read one by one as characters: as many units as those bytes.
        const QString lookalike = b.addTask({.title = u"Ã©"_qs});
        const QString gone = b.addTask({.title = u"Gone"_qs});
        const auto db = Things3Database::open(dbPath());
        const QList<TaskItem> before = hourlet::test::waitFor(db->fetchTaskItems());
        QCOMPARE(before, itemsOfRecords(*db));

        // The title and notes change together, so the reuse has to be decided per field, not per
        // task.
        b.exec(u"UPDATE TMTask SET title = 'Plot', notes = NULL, creationDate = 1700000001 WHERE uuid = '%1'"_qs.arg(retitled));
        // Only the last character differs, and notes go from null to empty.
        b.exec(u"UPDATE TMTask SET title = 'Café ☕ 日元', notes = '' WHERE uuid = '%1'"_qs.arg(accented));
        // The new title's two UTF-8 bytes match the old title's two UTF-16 units in count, so
        // reuse must compare content, not sizes.
        b.exec(u"UPDATE TMTask SET title = 'é' WHERE uuid = '%1'"_qs.arg(lookalike));
        // A deleted task must vanish even though the earlier read still holds it.
        b.exec(u"DELETE FROM TMTask WHERE uuid = '%1'"_qs.arg(gone));
        const QString added = b.addTask({.title = u"Same"_qs, .index = -5}); // first: the others move down

        // Reading with the earlier list must give exactly what a fresh read and the row mapping
        // give.
        const QList<TaskItem> after = hourlet::test::waitFor(db->fetchTaskItems(before));
        QCOMPARE(after, hourlet::test::waitFor(db->fetchTaskItems()));
        QCOMPARE(after, itemsOfRecords(*db));
        QCOMPARE(titles(after), (QStringList{u"Same"_qs, u"Same"_qs, u"Plot"_qs, u"Café ☕ 日元"_qs, u"é"_qs}));
        QCOMPARE(after[0].id, added);

        // Finds a task by identifier; the callers only ask for identifiers known to be present.
        auto of = [](const QList<TaskItem>& tasks, const QString& id) {
            return *std::find_if(tasks.begin(), tasks.end(), [&](const TaskItem& task) { return task.id == id; });
        };
        const TaskItem kept = of(after, same);
        const TaskItem keptBefore = of(before, same);
        // isSharedWith is true only when both strings point at the same implicitly shared data, so
        // these checks prove the text was taken over, not made anew.
        QVERIFY(kept.id.isSharedWith(keptBefore.id));
        QVERIFY(kept.title.isSharedWith(keptBefore.title));
        QVERIFY(kept.notes->isSharedWith(*keptBefore.notes));
        QVERIFY(kept.projectName->isSharedWith(*keptBefore.projectName));
        QVERIFY(kept.areaName->isSharedWith(*keptBefore.areaName));
        QVERIFY(kept.headingName->isSharedWith(*keptBefore.headingName));
        // The area's name is unchanged although the title changed, so that field alone is still
        // shared.
        QVERIFY(of(after, retitled).areaName->isSharedWith(*of(before, retitled).areaName));
        // The added task has the title "Same" but another identifier, so it must not borrow text
        // from the unchanged task.
        QVERIFY(!after[0].title.isSharedWith(keptBefore.title)); // a new task makes its own
        // Null and empty notes stay distinct: '' to NULL gives nullopt, and NULL to '' gives an
        // empty string.
        QCOMPARE(of(after, retitled).notes, std::nullopt);
        QCOMPARE(of(after, accented).notes, std::optional<QString>(u""_qs));
    }

    void tagsWithoutTitleNeverShow()
    {
        ThingsDatabaseBuilder b(dbPath());
        const QString untitled = b.addTag(QString());
        const QString named = b.addTag(u"home"_qs);
        const QString t = b.addTask({.title = u"t"_qs});
        b.linkTag(t, untitled);
        b.linkTag(t, named);
        const ReadResult read = readAll(dbPath());
        // The untitled tag is dropped from the task's tags and from the tag list alike.
        QCOMPARE(read.tasks[0].tags, QStringList{u"home"_qs});
        QCOMPARE(read.tags.size(), 1);
    }

    // The tags of each task at its place in the list asked for: in the order the rows arrive, a
    // tag linked twice listed twice, a task named twice given its tags twice, none for a task
    // without tags; the same lists as the map form gives.
    void tagsOfTasksFollowTheListAskedFor()
    {
        ThingsDatabaseBuilder b(dbPath());
        const QString home = b.addTag(u"home"_qs);
        const QString work = b.addTag(u"work"_qs);
        const QString untitled = b.addTag(QString());
        const QString a = b.addTask({.title = u"a"_qs});
        const QString plain = b.addTask({.title = u"plain"_qs});
        const QString twice = b.addTask({.title = u"twice"_qs});
        const QString accented = b.addTask({.uuid = u"täsk-ü"_qs, .title = u"accented"_qs});
        // Links are added in this order, and the expected lists follow it: task a gets work then
        // home once the untitled tag is dropped.
        b.linkTag(accented, work);
        b.linkTag(a, work);
        b.linkTag(twice, home);
        b.linkTag(a, untitled);
        b.linkTag(a, home);
        b.linkTag(twice, home);
        const auto db = Things3Database::open(dbPath());
        // An identifier that is not ASCII is bound as UTF-8 beside the others.
        const QStringList asked{a, plain, accented, twice, a, u"not-a-täsk"_qs};
        const QList<QStringList> tagsAt = hourlet::test::waitFor(db->fetchTagsOfTasks(asked));
        QCOMPARE(tagsAt, (QList<QStringList>{{u"work"_qs, u"home"_qs}, {}, {u"work"_qs}, {u"home"_qs, u"home"_qs},
                                             {u"work"_qs, u"home"_qs}, {}}));
        const QHash<QString, QStringList> byTask = hourlet::test::waitFor(db->fetchTaskTags(asked));
        // Only tasks that have tags get a key (a, accented and twice); value() gives an empty list
        // for the others, which matches their empty slots.
        QCOMPARE(byTask.size(), 3);
        for (qsizetype i = 0; i < asked.size(); ++i)
            QCOMPARE(byTask.value(asked[i]), tagsAt[i]);
        // Items carrying only an identifier are enough; the lookup reads no other field.
        QList<TaskItem> tasks;
        for (const QString& id : asked) {
            TaskItem task;
            task.id = id;
            tasks << task;
        }
        QCOMPARE(hourlet::test::waitFor(db->fetchTagsOfTaskItems(tasks)), tagsAt);
        // An empty request gives an empty result.
        QVERIFY(hourlet::test::waitFor(db->fetchTagsOfTasks(QStringList())).isEmpty());
        QVERIFY(hourlet::test::waitFor(db->fetchTagsOfTaskItems({})).isEmpty());
    }

    // Without open tasks the task-tags read is skipped, so a missing TMTaskTag does not matter;
    // with one it fails the read.
    void taskTagsReadOnlyWithOpenTasks()
    {
        // The builder's second argument lists tables to leave out, here the task-tag table.
        ThingsDatabaseBuilder b(dbPath(), {u"TMTaskTag"_qs});
        const auto db = Things3Database::open(dbPath());
        QVERIFY(hourlet::test::waitFor(db->fetchTasks()).isEmpty());
        // With no identifiers the query is not run, so the missing table causes no error.
        QVERIFY(hourlet::test::waitFor(db->fetchTaskTags({})).isEmpty());
        b.addTask({.title = u"t"_qs});
        // Once there is an identifier to look up, the query runs against the missing table and
        // throws DatabaseError.
        QVERIFY_THROWS_EXCEPTION(hourlet::platform::db::DatabaseError, hourlet::test::waitFor(db->fetchTaskTags({u"task-0001"_qs})));
    }

    void missingTableFailsTheRead()
    {
        // The task and project reads depend on TMArea and throw; the tag read does not use it and
        // returns an empty list.
        ThingsDatabaseBuilder b(dbPath(), {u"TMArea"_qs});
        const auto db = Things3Database::open(dbPath());
        QVERIFY_THROWS_EXCEPTION(hourlet::platform::db::DatabaseError, hourlet::test::waitFor(db->fetchTasks()));
        QVERIFY_THROWS_EXCEPTION(hourlet::platform::db::DatabaseError, hourlet::test::waitFor(db->fetchProjects()));
        QVERIFY(hourlet::test::waitFor(db->fetchTags()).isEmpty());
    }

    void openingFailsForWhatIsNoDatabase_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("missing file") << QByteArray();
        QTest::newRow("not a database") << QByteArray("this is not an SQLite file at all, just text").repeated(100);
    }

    void openingFailsForWhatIsNoDatabase()
    {
        QFETCH(QByteArray, contents);
        // An empty row writes no file, so the path does not exist, and open must throw rather than
        // create a database.
        if (!contents.isEmpty()) {
            QFile f(dbPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents);
        }
        QVERIFY_THROWS_EXCEPTION(hourlet::platform::db::DatabaseError, Things3Database::open(dbPath()));
    }

    void locateDatabasePath()
    {
        // HOME is pointed at the temporary directory so the search stays inside it; the scope
        // guard restores it even when a check returns early.
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", dir->path().toUtf8());
        auto restore = qScopeGuard([&] { qputenv("HOME", savedHome); });
        const QString container = dir->filePath(u"Library/Group Containers/JLMPQHK86H.com.culturedcode.ThingsMac"_qs);

        // No container: the listing error, not a Things 3 error.
        QVERIFY_THROWS_EXCEPTION(hourlet::FileError, Things3Database::locateDatabasePath());

        // The container exists but holds no ThingsData-* folder, which yields databaseNotFound
        // with the container path in its text.
        QVERIFY(QDir().mkpath(container + u"/Other"_qs));
        try {
            Things3Database::locateDatabasePath();
            QFAIL("no error");
        } catch (const Things3Error& e) {
            QCOMPARE(e.kind(), Things3Error::Kind::databaseNotFound);
            QCOMPARE(e.description(), u"Things 3 database not found: No ThingsData-* directory found in "_qs + container);
        }

        const QString older = container + u"/ThingsData-OLD"_qs;
        const QString newer = container + u"/ThingsData-NEW"_qs;
        const QString olderFile = older + u"/Things Database.thingsdatabase/main.sqlite"_qs;
        QVERIFY(QDir().mkpath(older + u"/Things Database.thingsdatabase"_qs));
        // The file is created empty; the test expects that to be enough to be found.
        QFile(olderFile).open(QIODevice::WriteOnly);
        // Modification times order the candidate folders, so each one gets an explicit time.
        QVERIFY(setModified(older, 1600000000));
        QCOMPARE(Things3Database::locateDatabasePath(), olderFile);

        // Only the newest folder is tried.
        QVERIFY(QDir().mkpath(newer));
        // The newer folder has a later time but no database file, so the search fails there rather
        // than falling back to the older one.
        QVERIFY(setModified(newer, 1700000000));
        try {
            Things3Database::locateDatabasePath();
            QFAIL("no error");
        } catch (const Things3Error& e) {
            QCOMPARE(e.description(), u"Things 3 database not found: Database file not found at "_qs + newer
                                          + u"/Things Database.thingsdatabase/main.sqlite"_qs);
        }
    }

    void errorTexts()
    {
        QCOMPARE(Things3Error::readFailed().description(),
                 u"Couldn't read the Things 3 database. Things 3 may have updated its data format \u2014 check for a "
                 "Hourlet update, or re-select the database in case it moved."_qs);
        QCOMPARE(Things3Error::databaseNotFound(u"x"_qs).description(), u"Things 3 database not found: x"_qs);
    }
};

QTEST_GUILESS_MAIN(Things3DatabaseTest)
#include "tst_things3database.moc"
