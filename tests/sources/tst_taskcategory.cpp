#include "platform/Clock.h"
#include "sources/TaskCategory.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using namespace hourlet::sources;
using hourlet::platform::ScopedClock;

namespace {

// 15:00 on a Tuesday; days are counted from this day.
const QDate today(2026, 3, 10);
const QDateTime now(today, QTime(15, 0));

constexpr int none = 9999;

std::optional<QDateTime> day(int offset)
{
    if (offset == none)
        return std::nullopt;
    return today.addDays(offset).startOfDay();
}

TaskItem task(const QString& title, int startOffset = none, int deadlineOffset = none, qint64 startValue = 1)
{
    TaskItem t;
    t.id = title;
    t.title = title;
    t.startDate = day(startOffset);
    t.deadline = day(deadlineOffset);
    t.startValue = startValue;
    return t;
}

QStringList titles(const QList<TaskItem>& tasks)
{
    QStringList result;
    for (const TaskItem& t : tasks)
        result << t.title;
    return result;
}

// The grouping as the rules put it, one task and one comparison at a time.
TaskCategory::Groups groupedByTheRules(const QList<TaskItem>& tasks, const QDateTime& at)
{
    QList<TaskItem> lists[5];
    for (const TaskItem& t : tasks)
        lists[TaskCategory::category(t, at)].append(t);
    if (!lists[TaskCategory::today].isEmpty())
        lists[TaskCategory::anytime] = lists[TaskCategory::today] + lists[TaskCategory::anytime];
    TaskCategory::Groups result;
    for (TaskCategory c : TaskCategory::allCases()) {
        if (lists[c].isEmpty())
            continue;
        std::stable_sort(lists[c].begin(), lists[c].end(), &TaskCategory::sortsBefore);
        result.append({c, lists[c]});
    }
    return result;
}

// Many tasks that share titles (in other cases and accents), days and start states, so that
// every step of the order decides somewhere, and ties are left for the stable sort.
QList<TaskItem> mixedTasks(int count, quint32 seed)
{
    const QStringList titleChoices{u"apple"_qs, u"Apple"_qs, u"Äpfel"_qs, u"banana"_qs, u"Zebra"_qs, u""_qs,
                                   u"éclair"_qs, u"eclair"_qs, u"10 items"_qs, u"9 items"_qs, u"zebra"_qs};
    const int offsets[] = {none, none, none, -40, -1, 0, 1, 7, 8};
    QRandomGenerator random(seed);
    QList<TaskItem> tasks;
    for (int i = 0; i < count; ++i) {
        TaskItem t = task(titleChoices[random.bounded(int(titleChoices.size()))],
                          offsets[random.bounded(int(std::size(offsets)))],
                          offsets[random.bounded(int(std::size(offsets)))], qint64(random.bounded(4)));
        t.id = QString::number(i);
        tasks << t;
    }
    return tasks;
}

// A large list as a reader gives it: titles of a few words, in mixed case and with accents,
// many of them shared, about half in text buffers of their own (as a new read makes them), the
// rest sharing one buffer per title; dates spread over a few months, some at an hour other than
// midnight and some given in UTC.
QList<TaskItem> largeTasks(int count, quint32 seed)
{
    const QStringList words{u"call"_qs, u"Call"_qs, u"review"_qs, u"Über"_qs, u"über"_qs, u"café"_qs,
                            u"cafe"_qs, u"Zebra"_qs, u"äpple"_qs, u"2026"_qs, u"#42"_qs, u"(urgent)"_qs,
                            u"follow-up"_qs, u"Q3"_qs, u"résumé"_qs, u"resume"_qs, u"10"_qs, u"9"_qs};
    QRandomGenerator random(seed);
    QStringList shared;
    for (int i = 0; i < count / 4; ++i) {
        QStringList picked;
        for (int w = 0, n = 1 + int(random.bounded(4)); w < n; ++w)
            picked << words[random.bounded(int(words.size()))];
        shared << picked.join(u' ');
    }
    shared << QString();
    QList<TaskItem> tasks;
    tasks.reserve(count);
    for (int i = 0; i < count; ++i) {
        TaskItem t;
        t.id = QString::number(i);
        t.title = shared[random.bounded(int(shared.size()))];
        if (random.bounded(2) == 0)
            t.title = QString(t.title.constData(), t.title.size()); // a buffer of its own
        const auto someDay = [&]() -> std::optional<QDateTime> {
            const int kind = int(random.bounded(10));
            if (kind < 5)
                return std::nullopt;
            QDateTime moment = today.addDays(int(random.bounded(90)) - 30).startOfDay();
            if (kind == 8)
                moment = moment.addSecs(3600 * int(random.bounded(24)));
            if (kind == 9)
                moment = moment.toUTC();
            return moment;
        };
        t.startDate = someDay();
        t.deadline = someDay();
        t.startValue = qint64(random.bounded(4));
        tasks << t;
    }
    return tasks;
}

} // namespace

class TaskCategoryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void categoryRule_data()
    {
        QTest::addColumn<int>("startOffset");
        QTest::addColumn<int>("deadlineOffset");
        QTest::addColumn<qint64>("startValue");
        QTest::addColumn<int>("expected");

        QTest::newRow("inbox wins over a start next week") << 7 << none << qint64(0) << int(TaskCategory::inbox);
        QTest::newRow("inbox wins over an overdue deadline") << none << -3 << qint64(0) << int(TaskCategory::inbox);
        QTest::newRow("start yesterday") << -1 << none << qint64(1) << int(TaskCategory::today);
        QTest::newRow("start today") << 0 << none << qint64(1) << int(TaskCategory::today);
        QTest::newRow("start tomorrow, deadline yesterday") << 1 << -1 << qint64(1) << int(TaskCategory::upcoming);
        QTest::newRow("someday start tomorrow") << 1 << none << qint64(2) << int(TaskCategory::upcoming);
        QTest::newRow("someday, deadline yesterday") << none << -1 << qint64(2) << int(TaskCategory::today);
        QTest::newRow("someday, deadline tomorrow") << none << 1 << qint64(2) << int(TaskCategory::someday);
        QTest::newRow("someday, no dates") << none << none << qint64(2) << int(TaskCategory::someday);
        QTest::newRow("anytime, deadline today") << none << 0 << qint64(1) << int(TaskCategory::today);
        QTest::newRow("anytime, deadline tomorrow") << none << 1 << qint64(1) << int(TaskCategory::anytime);
        QTest::newRow("unknown start value") << none << none << qint64(7) << int(TaskCategory::anytime);
    }

    void categoryRule()
    {
        QFETCH(int, startOffset);
        QFETCH(int, deadlineOffset);
        QFETCH(qint64, startValue);
        QFETCH(int, expected);
        QCOMPARE(int(TaskCategory::category(task(u"t"_qs, startOffset, deadlineOffset, startValue), now)), expected);
    }

    // The day of `now` decides, not the time: a start at any hour of today is today.
    void categoryUsesLocalDays()
    {
        TaskItem t = task(u"t"_qs);
        t.startDate = QDateTime(today, QTime(23, 59));
        QCOMPARE(TaskCategory::category(t, QDateTime(today, QTime(0, 0))), TaskCategory::today);
        t.startDate = QDateTime(today.addDays(1), QTime(0, 0));
        QCOMPARE(TaskCategory::category(t, QDateTime(today, QTime(23, 59))), TaskCategory::upcoming);
    }

    void sortsBefore_data()
    {
        QTest::addColumn<TaskItem>("a");
        QTest::addColumn<TaskItem>("b");
        QTest::addColumn<bool>("aFirst");
        QTest::addColumn<bool>("bFirst");

        QTest::newRow("undated by title, case ignored") << task(u"apple"_qs) << task(u"Banana"_qs) << true << false;
        QTest::newRow("dated before undated, however far") << task(u"z"_qs, 4000) << task(u"a"_qs) << true << false;
        QTest::newRow("earlier key first") << task(u"b"_qs, 1) << task(u"a"_qs, 2) << true << false;
        QTest::newRow("start is the key before the deadline") << task(u"a"_qs, 5, 1) << task(u"b"_qs, 3) << false << true;
        QTest::newRow("same key: deadline-only before start-only")
            << task(u"z"_qs, none, 2) << task(u"a"_qs, 2) << true << false;
        QTest::newRow("same key and deadline: title") << task(u"b"_qs, 1, 4) << task(u"A"_qs, 1, 4) << false << true;
        QTest::newRow("equal in every respect") << task(u"same"_qs, 1) << task(u"Same"_qs, 1) << false << false;
    }

    void sortsBefore()
    {
        QFETCH(TaskItem, a);
        QFETCH(TaskItem, b);
        QFETCH(bool, aFirst);
        QFETCH(bool, bFirst);
        QCOMPARE(TaskCategory::sortsBefore(a, b), aFirst);
        QCOMPARE(TaskCategory::sortsBefore(b, a), bFirst);
    }

    void groupListsTodayAlsoInAnytime()
    {
        const QList<TaskItem> tasks = {task(u"b"_qs, 0), task(u"a"_qs, none, 0)};
        const auto groups = TaskCategory::group(tasks, now);
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].first, TaskCategory::today);
        QCOMPARE(groups[1].first, TaskCategory::anytime);
        QCOMPARE(titles(groups[0].second), (QStringList{u"a"_qs, u"b"_qs}));
        QCOMPARE(groups[1].second, groups[0].second);
    }

    void groupOrdersCategoriesAndSortsInside()
    {
        const QList<TaskItem> tasks = {
            task(u"someday"_qs, none, none, 2), task(u"Zebra"_qs), task(u"later"_qs, 3),
            task(u"inbox"_qs, none, none, 0),   task(u"now"_qs, 0),  task(u"apple"_qs),
            task(u"soon"_qs, none, 5),
        };
        const auto groups = TaskCategory::group(tasks, now);
        QList<TaskCategory> order;
        for (const auto& group : groups)
            order << group.first;
        QCOMPARE(order, (QList<TaskCategory>{TaskCategory::inbox, TaskCategory::today, TaskCategory::upcoming,
                                             TaskCategory::anytime, TaskCategory::someday}));
        // Inside anytime today's copy takes its place by the comparator: dated tasks first.
        QCOMPARE(titles(groups[3].second), (QStringList{u"now"_qs, u"soon"_qs, u"apple"_qs, u"Zebra"_qs}));
    }

    // Tasks that compare equal keep their incoming order (Things 3's own index order), and in
    // anytime today's copies come before anytime's own equal tasks.
    void groupIsStable()
    {
        TaskItem first = task(u"Same"_qs, none, 0);
        first.id = u"1"_qs;
        TaskItem second = task(u"same"_qs, none, 0);
        second.id = u"2"_qs;
        TaskItem third = task(u"SAME"_qs, none, 0);
        third.id = u"3"_qs;
        const auto groups = TaskCategory::group({first, second, third}, now);
        QCOMPARE(groups[0].second, (QList<TaskItem>{first, second, third}));
        QCOMPARE(groups[1].second, (QList<TaskItem>{first, second, third}));
    }

    // However it is reached (made on the spot, made ahead of time by the provider, or made
    // again for the same list), the grouping is the one the rules give, in every locale.
    void groupFollowsTheRules_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<quint32>("seed");
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << 1u;
        QTest::newRow("Swedish") << QLocale(QLocale::Swedish, QLocale::Sweden) << 2u;
        QTest::newRow("C") << QLocale::c() << 3u;
    }

    void groupFollowsTheRules()
    {
        QFETCH(QLocale, locale);
        QFETCH(quint32, seed);
        QLocale::setDefault(locale);
        auto restore = qScopeGuard([] { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); });
        const QList<TaskItem> tasks = mixedTasks(600, seed);
        const TaskCategory::Groups expected = groupedByTheRules(tasks, now);
        QCOMPARE(TaskCategory::group(tasks, now), expected);
        TaskCategory::prepareGroups(tasks, now);
        QCOMPARE(TaskCategory::group(tasks, now), expected);
        QCOMPARE(TaskCategory::group(tasks, now), expected);
    }

    // A list of the size of a large Things 3 database, grouped directly, after grouping ahead of
    // time, and as a filtered copy that shares the tasks' texts (what the task list groups when it
    // hides scheduled tasks): always the grouping the rules give.
    void groupOfALargeListFollowsTheRules()
    {
        const QList<TaskItem> tasks = largeTasks(20000, 7);
        const TaskCategory::Groups expected = groupedByTheRules(tasks, now);
        QCOMPARE(TaskCategory::group(tasks, now), expected);
        TaskCategory::prepareGroups(tasks, now);
        QCOMPARE(TaskCategory::group(tasks, now), expected);

        QList<TaskItem> kept;
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            if (i % 3 != 0)
                kept << tasks[i];
        }
        QCOMPARE(TaskCategory::group(kept, now), groupedByTheRules(kept, now));
        // A new read of the same tasks: equal texts in new buffers.
        QList<TaskItem> reread = tasks;
        for (TaskItem& t : reread)
            t.title = QString(t.title.constData(), t.title.size());
        QCOMPARE(TaskCategory::group(reread, now), expected);
    }

    // Titles are ordered by their collation keys, most often by the keys' first bytes alone:
    // titles that agree that far (a long shared beginning, a difference in case or accent only
    // near the end), short titles, digits, punctuation and other scripts still come out in the
    // collator's order, in each locale.
    void titleOrderMatchesTheCollator_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany);
        QTest::newRow("Swedish") << QLocale(QLocale::Swedish, QLocale::Sweden);
        QTest::newRow("French") << QLocale(QLocale::French, QLocale::France);
        QTest::newRow("Japanese") << QLocale(QLocale::Japanese, QLocale::Japan);
        QTest::newRow("C") << QLocale::c();
    }

    void titleOrderMatchesTheCollator()
    {
        QFETCH(QLocale, locale);
        QLocale::setDefault(locale);
        auto restore = qScopeGuard([] { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); });
        const QStringList titles{
            u"Quarterly report for the board"_qs, u"Quarterly report for the Board"_qs,
            u"Quarterly report for the böard"_qs, u"Quarterly report for the boards"_qs,
            u"Quarterly report for the"_qs, u"Quarterly report, for the board"_qs, u"quarterly-report"_qs,
            u"a"_qs, u"A"_qs, u"á"_qs, u"b"_qs, u"ab"_qs, u"aB"_qs, u""_qs, u" "_qs, u"#42"_qs, u"(urgent)"_qs,
            u"2"_qs, u"10"_qs, u"9 items"_qs, u"10 items"_qs, u"Über"_qs, u"uber"_qs, u"über"_qs, u"Zebra"_qs,
            u"äpple"_qs, u"aeroplane"_qs, u"æble"_qs, u"résumé"_qs, u"resume"_qs, u"Résumé"_qs, u"côte"_qs,
            u"coté"_qs, u"cote"_qs, u"côté"_qs, u"straße"_qs, u"strasse"_qs, u"Ωmega"_qs, u"ωmega"_qs,
            u"Москва"_qs, u"москва"_qs, u"東京"_qs, u"とうきょう"_qs, u"トウキョウ"_qs, u"القاهرة"_qs,
            u"😀 smile"_qs, u"ǅemal"_qs, u"Ĳssel"_qs, u"ijssel"_qs, u"ﬁle"_qs, u"file"_qs};
        QList<TaskItem> tasks;
        for (int round = 0; round < 2; ++round) {
            for (const QString& title : titles) {
                TaskItem t = task(title);
                t.id = QString::number(tasks.size());
                tasks << t;
            }
        }
        std::reverse(tasks.begin(), tasks.end());
        QCOMPARE(TaskCategory::group(tasks, now), groupedByTheRules(tasks, now));
    }

    // Titles met one grouping after another, each sorting between the one before and its
    // neighbour and sharing ever more of its beginning with them: still in title order.
    void titlesAddedOneByOneKeepTheirOrder()
    {
        QList<TaskItem> tasks{task(u"m"_qs), task(u"n"_qs), task(u"zz"_qs)};
        QCOMPARE(TaskCategory::group(tasks, now), groupedByTheRules(tasks, now));
        QString between = u"m"_qs;
        for (int i = 0; i < 40; ++i) {
            between += u'z';
            tasks.prepend(task(between));
            QCOMPARE(TaskCategory::group(tasks, now), groupedByTheRules(tasks, now));
        }
        QCOMPARE(titles(TaskCategory::group(tasks, now).first().second).first(), u"m"_qs);
    }

    // A grouping made ahead of time is of its day and its locale: the next day, or after the
    // locale has changed, the same list is grouped anew.
    void groupMadeAheadIsOfItsDayAndLocale()
    {
        const QList<TaskItem> tasks = mixedTasks(300, 4);
        TaskCategory::prepareGroups(tasks, now);
        const QDateTime nextDay = now.addDays(1);
        QCOMPARE(TaskCategory::group(tasks, nextDay), groupedByTheRules(tasks, nextDay));

        TaskCategory::prepareGroups(tasks, now);
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        auto restore = qScopeGuard([] { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); });
        QCOMPARE(TaskCategory::group(tasks, now), groupedByTheRules(tasks, now));
    }

    // Titles are ordered in the locale current at the time of the comparison, also after a change.
    void titleOrderFollowsTheLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<bool>("umlautFirst");
        // German sorts "ä" with "a"; Swedish sorts it after "z".
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << true;
        QTest::newRow("Swedish") << QLocale(QLocale::Swedish, QLocale::Sweden) << false;
        QTest::newRow("German again") << QLocale(QLocale::German, QLocale::Germany) << true;
    }

    void titleOrderFollowsTheLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(bool, umlautFirst);
        QLocale::setDefault(locale);
        auto restore = qScopeGuard([] { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); });
        QCOMPARE(TaskCategory::sortsBefore(task(u"äpple"_qs), task(u"zebra"_qs)), umlautFirst);
        const QList<TaskItem> tasks{task(u"zebra"_qs), task(u"äpple"_qs)};
        QCOMPARE(titles(TaskCategory::group(tasks, now)[0].second),
                 umlautFirst ? (QStringList{u"äpple"_qs, u"zebra"_qs}) : (QStringList{u"zebra"_qs, u"äpple"_qs}));
    }

    // The deadline phrase in the locale current when it is asked for; in the C locale it is
    // English, with the singular where English has it.
    void deadlineLabelFollowsTheLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<int>("deadlineOffset");
        QTest::addColumn<QString>("label");
        QTest::newRow("C, tomorrow") << QLocale::c() << 1 << u"in 1 day"_qs;
        QTest::newRow("C, 3 days") << QLocale::c() << 3 << u"in 3 days"_qs;
        QTest::newRow("German, tomorrow") << QLocale(QLocale::German, QLocale::Germany) << 1 << u"in 1 Tag"_qs;
        QTest::newRow("English again, tomorrow") << QLocale(QLocale::English, QLocale::UnitedStates) << 1
                                                 << u"in 1 day"_qs;
        QTest::newRow("English again, 8 days") << QLocale(QLocale::English, QLocale::UnitedStates) << 8
                                               << u"Mar 18"_qs;
    }

    void deadlineLabelFollowsTheLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(int, deadlineOffset);
        QFETCH(QString, label);
        QLocale::setDefault(locale);
        auto restore = qScopeGuard([] { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); });
        ScopedClock clock(now);
        QCOMPARE(task(u"t"_qs, none, deadlineOffset).deadlineLabel(), std::optional<QString>(label));
    }

    void groupOfNothingIsEmpty()
    {
        QVERIFY(TaskCategory::group({}, now).isEmpty());
    }

    void rawValues()
    {
        QCOMPARE(TaskCategory::allCases(), (QList<TaskCategory>{TaskCategory::inbox, TaskCategory::today,
                                                                TaskCategory::upcoming, TaskCategory::anytime,
                                                                TaskCategory::someday}));
        for (qint64 raw = 0; raw <= 4; ++raw)
            QCOMPARE(TaskCategory::fromRawValue(raw)->rawValue(), raw);
        QVERIFY(!TaskCategory::fromRawValue(5));
        QVERIFY(!TaskCategory::fromRawValue(-1));
    }

    void deadlineLabel_data()
    {
        QTest::addColumn<int>("deadlineOffset");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("overdue");

        QTest::newRow("today") << 0 << u"Today"_qs << false;
        QTest::newRow("tomorrow") << 1 << u"in 1 day"_qs << false;
        QTest::newRow("6 days ahead") << 6 << u"in 6 days"_qs << false;
        QTest::newRow("7 days ahead") << 7 << u"in 1 wk."_qs << false;
        QTest::newRow("8 days ahead") << 8 << u"Mar 18"_qs << false;
        QTest::newRow("next year") << 300 << u"Jan 4"_qs << false;
        QTest::newRow("yesterday") << -1 << u"1 day ago"_qs << true;
        QTest::newRow("40 days past") << -40 << u"1 mo. ago"_qs << true;
    }

    void deadlineLabel()
    {
        QFETCH(int, deadlineOffset);
        QFETCH(QString, label);
        QFETCH(bool, overdue);
        ScopedClock clock(now);
        const TaskItem t = task(u"t"_qs, none, deadlineOffset);
        QCOMPARE(t.deadlineLabel(), std::optional<QString>(label));
        QCOMPARE(t.isOverdue(), overdue);
    }

    void noDeadlineNoLabel()
    {
        ScopedClock clock(now);
        QVERIFY(!task(u"t"_qs, 3).deadlineLabel());
        QVERIFY(!task(u"t"_qs, -3).isOverdue());
    }

    void equalityAndHashCoverEveryField()
    {
        TaskItem a = task(u"t"_qs, 1, 2);
        a.tags = {u"x"_qs, u"y"_qs};
        TaskItem b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.tags = {u"y"_qs, u"x"_qs};
        QVERIFY(a != b);
        b = a;
        b.notes = QString();
        QVERIFY(a != b); // present but empty differs from absent
        QVERIFY(qHash(a) != qHash(b));
        b = a;
        b.checklistOpen = 1;
        QVERIFY(a != b);
    }
};

QTEST_GUILESS_MAIN(TaskCategoryTest)
#include "tst_taskcategory.moc"
