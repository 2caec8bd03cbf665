// The summary bar: the day header, today's marks, day navigation, the demo badge and the day's
// figures, following every change of the state and the store's lists.

#include "GridFixture.h"
#include "TestSupport.h"
#include "style/Theme.h"
#include "grid/SummaryBarView.h"
#include "platform/Clock.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <limits>

using namespace hourlet;
using grid::SummaryBarView;

namespace {

// Reads the text of the bar's label that has this object name.
QString textOf(const SummaryBarView& bar, const char* name)
{
    return bar.findChild<QLabel*>(name)->text();
}

// The label's text colour, as its palette gives it.
QColor colourOf(const SummaryBarView& bar, const char* name)
{
    return bar.findChild<QLabel*>(name)->palette().color(QPalette::WindowText);
}

// What assistive technology reads for a child of the bar.
QString accessibleName(const SummaryBarView& bar, const char* name)
{
    auto* widget = bar.findChild<QWidget*>(QString::fromLatin1(name));
    QAccessibleInterface* accessible = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    // Empty when the child or its interface is missing, so a wrong name fails the comparison.
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

bool visible(const SummaryBarView& bar, const char* name)
{
    // Visibility is checked relative to the bar, so the bar itself need not be shown.
    return bar.findChild<QWidget*>(name)->isVisibleTo(&bar);
}

} // namespace

class TestSummaryBar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        test::GridFixture::enterSandbox();
        // US English, so dates and numbers come out as the expected strings.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void withoutAStoreEveryVisibleHourIsFree()
    {
        state::AppState state;
        state.setStartHour(9);
        state.setEndHour(17);
        // With only hours and no store, 9 to 17 leaves 8.0 hours free and nothing planned.
        SummaryBarView bar(&state);
        QCOMPARE(textOf(bar, "taskCount"), QString("0 tasks"));
        QCOMPARE(textOf(bar, "plannedHours"), QString("0.0h planned"));
        QCOMPARE(textOf(bar, "freeHours"), QString("8.0h free"));
        // Free hours that are not negative use the secondary text colour.
        QCOMPARE(colourOf(bar, "freeHours"), style::Theme::secondaryText(bar.palette()));
    }

    void figuresOfThePlannedDay_data()
    {
        QTest::addColumn<QList<qint64>>("taskBlocks");      // pairs of task number and duration
        QTest::addColumn<QList<qint64>>("standaloneBlocks"); // durations
        QTest::addColumn<QString>("tasks");
        QTest::addColumn<QString>("planned");
        QTest::addColumn<QString>("free");
        QTest::addColumn<bool>("red");
        // The fixture's day shows 8 hours, so 90 minutes planned leaves 6.5 hours free.
        QTest::newRow("90 minutes") << QList<qint64>{1, 90} << QList<qint64>{} << "1 tasks" << "1.5h planned" << "6.5h free" << false;
        // The task count counts distinct task numbers, while all the durations add up.
        QTest::newRow("same task twice counts once") << QList<qint64>{1, 30, 1, 30} << QList<qint64>{} << "1 tasks" << "1.0h planned" << "7.0h free" << false;
        // Standalone blocks add their 60 minutes to planned time but add no task.
        QTest::newRow("standalone hours, no task") << QList<qint64>{2, 60} << QList<qint64>{45, 15} << "1 tasks" << "2.0h planned" << "6.0h free" << false;
        // Planned time exactly equal to the hours gives 0.0 free, and it is not red.
        QTest::newRow("exactly full is not red") << QList<qint64>{1, 240, 2, 240} << QList<qint64>{} << "2 tasks" << "8.0h planned" << "0.0h free" << false;
        // 600 minutes against 480 gives -2.0 free, shown in red.
        QTest::newRow("overbooked") << QList<qint64>{1, 600} << QList<qint64>{} << "1 tasks" << "10.0h planned" << "-2.0h free" << true;
        QTest::newRow("partly outside the hours counts whole") << QList<qint64>{1, 120} << QList<qint64>{} << "1 tasks" << "2.0h planned" << "6.0h free" << false;
    }

    void figuresOfThePlannedDay()
    {
        QFETCH(QList<qint64>, taskBlocks);
        QFETCH(QList<qint64>, standaloneBlocks);
        QFETCH(QString, tasks);
        QFETCH(QString, planned);
        QFETCH(QString, free);
        QFETCH(bool, red);
        test::GridFixture fixture;
        // Built before the blocks are added.
        SummaryBarView bar(fixture.state.get());
        const QDateTime day = fixture.state->selectedDate();
        // Added while the bar is up: it follows the store's lists.
        for (qsizetype i = 0; i + 1 < taskBlocks.size(); i += 2)
            fixture.store().addTimeBlock(QString::number(taskBlocks[i]), day, 480, taskBlocks[i + 1]);
        for (const qint64 duration : standaloneBlocks)
            fixture.store().addStandaloneBlock("S", day, 600, duration, 0);
        QCOMPARE(textOf(bar, "taskCount"), tasks);
        QCOMPARE(textOf(bar, "plannedHours"), planned);
        QCOMPARE(textOf(bar, "freeHours"), free);
        // Red exactly when the free figure is negative, as the rows give it.
        QCOMPARE(colourOf(bar, "freeHours") == style::Theme::warningRed().resolve(&bar), red);
    }

    void extremeDurationsDoNotWrapAround()
    {
        test::GridFixture fixture;
        const QDateTime day = fixture.state->selectedDate();
        // Two blocks of the largest duration would overflow if summed as qint64; the figures must
        // stay huge and positive, with free hours negative.
        fixture.store().addTimeBlock("a", day, 600, std::numeric_limits<qint64>::max());
        fixture.store().addStandaloneBlock("b", day, 600, std::numeric_limits<qint64>::max(), 0);
        SummaryBarView bar(fixture.state.get());
        QVERIFY(bar.summary().plannedHours > 1e14);
        QVERIFY(bar.summary().freeHours < 0);
        // The label shows the negative value with its minus sign.
        QVERIFY(textOf(bar, "freeHours").startsWith("-"));
    }

    void followsTheHoursAndTheStore()
    {
        test::GridFixture fixture;
        SummaryBarView bar(fixture.state.get());
        fixture.store().addTimeBlock("a", fixture.state->selectedDate(), 600, 60);
        fixture.state->setEndHour(20);
        // 9 to 20 is 11 hours, less the one hour planned, which leaves 10 free.
        QCOMPARE(textOf(bar, "freeHours"), QString("10.0h free"));
        fixture.state->setStartHour(8);
        // 8 to 20 is 12 hours, which leaves 11 free.
        QCOMPARE(textOf(bar, "freeHours"), QString("11.0h free"));
        // Another store: its (empty) lists count.
        test::waitFor(fixture.state->selectDate(fixture.state->selectedDate().addDays(1)));
        test::waitFor(fixture.state->loadSchedule());
        QCOMPARE(textOf(bar, "plannedHours"), QString("0.0h planned"));
        fixture.store().addStandaloneBlock("b", fixture.state->selectedDate(), 600, 30, 0);
        // The bar follows changes to the new store as well.
        QCOMPARE(textOf(bar, "plannedHours"), QString("0.5h planned"));
    }

    void todayIsMarkedAndOtherDaysOfferAWayBack()
    {
        // The clock is held fixed, so today is the day the header shows.
        const platform::ScopedClock clock(QDateTime(QDate(2026, 3, 6), QTime(10, 0)));
        test::GridFixture fixture;
        test::waitFor(fixture.state->selectDate(platform::Clock::now()));
        SummaryBarView bar(fixture.state.get());
        QCOMPARE(textOf(bar, "dateHeader"), QString("Friday, March 6"));
        QCOMPARE(accessibleName(bar, "daySymbol"), QString("Today"));
        // On today the way back is hidden.
        QVERIFY(!visible(bar, "todayButton"));

        bar.findChild<QToolButton*>("nextDayButton")->click();
        // The change of day may finish after the click, so QTRY polls for it.
        QTRY_COMPARE(fixture.state->selectedDate().date(), QDate(2026, 3, 7));
        QCOMPARE(textOf(bar, "dateHeader"), QString("Saturday, March 7"));
        QCOMPARE(accessibleName(bar, "daySymbol"), QString("Another day"));
        // On another day the today button appears.
        QVERIFY(visible(bar, "todayButton"));

        bar.findChild<QToolButton*>("previousDayButton")->click();
        QTRY_COMPARE(fixture.state->selectedDate().date(), QDate(2026, 3, 6));
        bar.findChild<QToolButton*>("previousDayButton")->click();
        QTRY_COMPARE(fixture.state->selectedDate().date(), QDate(2026, 3, 5));
        // The today button returns to today from the day before.
        bar.findChild<QPushButton*>("todayButton")->click();
        QTRY_COMPARE(fixture.state->selectedDate().date(), QDate(2026, 3, 6));
        QVERIFY(!visible(bar, "todayButton"));
        QCOMPARE(bar.findChild<QToolButton*>("previousDayButton")->accessibleName(), QString("Previous day"));
        QCOMPARE(bar.findChild<QToolButton*>("nextDayButton")->accessibleName(), QString("Next day"));
        // The statistics' symbols read as words beside their figures.
        QCOMPARE(accessibleName(bar, "taskCountIcon"), QString("Tasks"));
        QCOMPARE(accessibleName(bar, "plannedHoursIcon"), QString("Planned"));
        QCOMPARE(accessibleName(bar, "freeHoursIcon"), QString("Free"));
    }

    void theDemoBadgeShowsOnlyInDemoMode()
    {
        test::GridFixture fixture;
        SummaryBarView bar(fixture.state.get());
        QVERIFY(!visible(bar, "demoBadge"));
        QVERIFY(!visible(bar, "exitDemoButton"));
        // Waits until demo mode has been entered.
        test::waitFor(fixture.state->enterDemoMode());
        QVERIFY(visible(bar, "demoBadge"));
        QCOMPARE(bar.findChild<QPushButton*>("exitDemoButton")->text(), QString("Exit Demo"));
        // The demo schedule is seeded, and the bar counts it.
        QVERIFY(bar.summary().plannedHours > 0);
        QVERIFY(textOf(bar, "plannedHours") != QString("0.0h planned"));
        bar.findChild<QPushButton*>("exitDemoButton")->click();
        // Leaving demo mode may finish after the click, so QTRY polls.
        QTRY_VERIFY(!fixture.state->isDemoMode());
        QVERIFY(!visible(bar, "demoBadge"));
        QVERIFY(!visible(bar, "exitDemoButton"));
    }
};

QTEST_MAIN(TestSummaryBar)
#include "tst_summarybar.moc"
