/*
 * Checks MockTaskProvider's sample data under a fixed clock. It covers the number of projects and
 * tasks, how the tasks fall into categories and in what order, the fields of one sample task and
 * which tasks keep a project or an area. It also checks that a later start shifts the dates and
 * issues new identifiers. A data-driven test then checks how the HOURLET_DEMO environment variable
 * is read, where only the exact value "1" requests demo mode.
 */
#include "TestSupport.h"

#include "platform/Clock.h"
#include "sources/MockTaskProvider.h"
#include "sources/TaskCategory.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace hourlet::sources;
using hourlet::platform::ScopedClock;

class MockTaskProviderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sampleFallsIntoItsCategories()
    {
        const QDateTime now(QDate(2026, 3, 10), QTime(10, 30));
        // The sample dates are set relative to the clock, so the category counts and the exact
        // dates below hold only for this fixed moment.
        ScopedClock clock(now);
        MockTaskProvider provider;
        QVERIFY(provider.tasks().isEmpty() && provider.projects().isEmpty());
        QSignalSpy projects(&provider, &TaskProvider::projectsChanged);
        // The provider is empty until observing starts, and loading emits projectsChanged once.
        hourlet::test::waitFor(provider.startObserving());
        QCOMPARE(projects.count(), 1);
        QCOMPARE(provider.projects().size(), 5);
        QCOMPARE(provider.projects()[0], (ProjectInfo{u"proj-acme-redesign"_qs, u"Acme Website Redesign"_qs, u"Work"_qs}));
        QCOMPARE(provider.tasks().size(), 19);
        QVERIFY(provider.tags().isEmpty());
        QVERIFY(!provider.isLoading());
        QVERIFY(!provider.error());

        // Counts are indexed by category raw value, 0 to 4. No sample task lands in the first
        // index, which the rawValues test elsewhere puts in the first position of allCases.
        QList<int> counts(5, 0);
        for (const TaskItem& task : provider.tasks())
            ++counts[TaskCategory::category(task, now)];
        QCOMPARE(counts, (QList<int>{0, 5, 5, 7, 2}));
        for (int i = 0; i < 19; ++i) {
            // The sample is ordered by category: indexes 0–4 today, 5–9 upcoming, 10–16 anytime
            // and 17–18 someday.
            const TaskCategory expected = i < 5 ? TaskCategory::today : i < 10 ? TaskCategory::upcoming
                                        : i < 17 ? TaskCategory::anytime : TaskCategory::someday;
            QCOMPARE(TaskCategory::category(provider.tasks()[i], now), expected);
        }

        const TaskItem& nine = provider.tasks()[8];
        QCOMPARE(nine.title, u"Get quotes from 3 contractors"_qs);
        QCOMPARE(nine.startDate, std::optional<QDateTime>(QDate(2026, 3, 13).startOfDay()));
        QCOMPARE(nine.deadline, std::optional<QDateTime>(QDate(2026, 3, 18).startOfDay()));
        QCOMPARE(nine.projectUUID, std::optional<QString>(u"proj-home-renovation"_qs));
        QCOMPARE(nine.todayIndex, -1);
        QCOMPARE(nine.creationDate, std::optional<QDateTime>(now));
        // The round trip through QUuid gives back the same text only when the id is an uppercase
        // UUID without braces.
        QVERIFY(QUuid::fromString(nine.id).toString(QUuid::WithoutBraces).toUpper() == nine.id);

        // Tasks 16 to 19 have no project; 18 and 19 keep an area.
        for (int i = 15; i < 19; ++i)
            QVERIFY(!provider.tasks()[i].projectName && !provider.tasks()[i].projectUUID);
        QVERIFY(!provider.tasks()[15].areaName && !provider.tasks()[16].areaName);
        QCOMPARE(provider.tasks()[17].areaName, std::optional<QString>(u"Work"_qs));
        QCOMPARE(provider.tasks()[18].areaName, std::optional<QString>(u"Personal"_qs));
        for (int i : {0, 1, 2, 10})
            QVERIFY(!provider.tasks()[i].title.isEmpty());
        QCOMPARE(provider.tasks()[10].title, u"Refactor checkout component"_qs);
    }

    void laterStartMovesDatesAndIdentifiers()
    {
        ScopedClock clock(QDateTime(QDate(2026, 3, 10), QTime(10, 30)));
        MockTaskProvider provider;
        hourlet::test::waitFor(provider.startObserving());
        const QList<TaskItem> first = provider.tasks();
        // Restarting a day later shifts the first start date by one day, and 38 distinct ids
        // across both loads mean all 19 tasks got new identifiers.
        clock.advance(24 * 3600);
        hourlet::test::waitFor(provider.startObserving());
        QCOMPARE(provider.tasks()[0].startDate, std::optional<QDateTime>(QDate(2026, 3, 11).startOfDay()));
        QSet<QString> ids;
        for (const TaskItem& t : first + provider.tasks())
            ids.insert(t.id);
        QCOMPARE(ids.size(), 38);
    }

    // Empty, "true", "01" and " 1" all leave demo mode off, as does a missing variable. The
    // "missing" and "empty" rows differ only in whether the variable is set.
    void demoModeSwitch_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("set");
        QTest::addColumn<bool>("requested");
        QTest::newRow("1") << QByteArray("1") << true << true;
        QTest::newRow("missing") << QByteArray() << false << false;
        QTest::newRow("empty") << QByteArray() << true << false;
        QTest::newRow("true") << QByteArray("true") << true << false;
        QTest::newRow("leading zero") << QByteArray("01") << true << false;
        QTest::newRow("space") << QByteArray(" 1") << true << false;
    }

    void demoModeSwitch()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, set);
        QFETCH(bool, requested);
        if (set)
            qputenv("HOURLET_DEMO", value);
        else
            qunsetenv("HOURLET_DEMO");
        // Unsets the variable after every row so that it cannot leak into the next row or test.
        auto restore = qScopeGuard([] { qunsetenv("HOURLET_DEMO"); });
        QCOMPARE(isDemoModeRequested(), requested);
    }
};

QTEST_GUILESS_MAIN(MockTaskProviderTest)
#include "tst_mocktaskprovider.moc"
