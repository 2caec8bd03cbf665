#include "DesktopSession.h"
#include "PlannerSession.h"
#include "ThingsDatabaseBuilder.h"

#include <QDate>
#include <QSet>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <memory>

using hourlet::e2e::DesktopSession;
using hourlet::e2e::imageStats;
using namespace hourlet::e2e;

class TestE2eWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<PlannerSession> m_run;

private slots:
    void init() { m_run = std::make_unique<PlannerSession>(); }

    void cleanup()
    {
        m_run->keepShotsOfScenario();
        m_run.reset();
    }

    void daysAndSettings()
    {
        QVERIFY2(m_run->start(), qPrintable(m_run->error()));
        m_run->files().writeSettings({{QStringLiteral("showCurrentTimeLine"), false}});
        m_run->things().addTask(hourlet::test::ThingsTaskRow{.title = QStringLiteral("Sort the mail"), .start = 0});
        QVERIFY2(m_run->launch(), qPrintable(m_run->error()));
        QCOMPARE(m_run->grid().lineCount, 9); // 9:00 to 17:00
        const double firstLineY = m_run->grid().firstLineY;

        // Each day key moves the selected day; a block made there carries that day.
        const QDate today = QDate::currentDate();
        auto key = [](QDate day) { return day.toString(QStringLiteral("yyyy-MM-dd")); };
        struct Step {
            const char* keys;
            QDate day;
        };
        const Step steps[] = {
            {"ctrl+Right", today.addDays(1)},
            {"ctrl+Left", today},
            {"ctrl+Left", today.addDays(-1)},
            {"ctrl+t", today},
        };
        QSet<QString> expected;
        qsizetype count = 0;
        QImage shown = m_run->shot(QStringLiteral("today"));
        for (const Step& step : steps) {
            QVERIFY(m_run->desktop().key(m_run->window(), {QString::fromLatin1(step.keys)}));
            // Another day, or the new block of the step before: the window shows something else.
            shown = m_run->settledShot(QString::fromLatin1(step.keys), shown);
            QVERIFY2(!shown.isNull(), qPrintable(m_run->error()));
            if (QString::fromLatin1(step.keys) == QStringLiteral("ctrl+Left") && step.day == today)
                continue; // passing through today; the block of today comes with Ctrl+T
            QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("ctrl+n")}));
            ++count;
            expected.insert(key(step.day));
            QVERIFY2(m_run->waitForStandaloneBlocks([&](const QList<StoredBlock>& blocks) {
                QSet<QString> days;
                for (const StoredBlock& block : blocks)
                    days.insert(block.date);
                return blocks.size() == count && days == expected;
            }),
                     qPrintable(QStringLiteral("after %1: %2").arg(QString::fromLatin1(step.keys), describe(m_run->lastStandaloneBlocks()))));
        }

        // Today's new block is selected; the down arrow takes it to the last half hour,
        // 16:30, whatever the time of day the test runs at.
        const QStringList downs(36, QStringLiteral("Down"));
        QVERIFY(m_run->desktop().key(m_run->window(), downs));
        QVERIFY2(m_run->waitForStandaloneBlocks([&](const QList<StoredBlock>& blocks) {
            return std::any_of(blocks.cbegin(), blocks.cend(), [&](const StoredBlock& block) {
                return block.date == key(today) && block.startTime == 990;
            });
        }),
                 qPrintable(describe(m_run->lastStandaloneBlocks())));

        // Settings opens with the focus on the "Start" hour; the down arrow picks 10:00, the
        // setting is saved and the grid starts an hour later.
        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("ctrl+comma")}));
        const auto settings = m_run->desktop().waitForWindow(QStringLiteral("^Settings$"));
        QVERIFY2(settings, qPrintable(m_run->error()));
        QVERIFY2(!m_run->desktop().settledScreenshot(*settings).isNull(), "the Settings window was not drawn");
        QVERIFY(m_run->desktop().key(*settings, {QStringLiteral("Down")}));
        QVERIFY2(waitFor([&] { return m_run->files().setting(QStringLiteral("startHour")).toInt() == 10; }, 5000),
                 qPrintable(m_run->files().setting(QStringLiteral("startHour")).toString()));
        QVERIFY2(waitFor(
                     [&] {
                         return m_run->relocateGrid(10, 1000) && m_run->grid().lineCount >= 8
                             && m_run->grid().firstLineY == firstLineY;
                     },
                     5000),
                 qPrintable(QStringLiteral("the grid shows %1 hour lines").arg(m_run->grid().lineCount)));
        const QImage tenToFive = m_run->shot(QStringLiteral("start-10"));
        // The block's card moved up with its hour: it lies between 16:30 and 17:00 of the new
        // grid, and nothing is drawn below the last hour line.
        const QRect card = m_run->cardRect(990, 30).adjusted(4, 4, -100, -4);
        QVERIFY2(!inkBands(tenToFive, card.left(), card.right(), card.top(), 40).isEmpty()
                     && inkBands(tenToFive, card.left(), card.right(), card.top(), 40).first().top() < card.bottom(),
                 "no card between 16:30 and 17:00 after the start hour changed");
        const int belowGrid = m_run->grid().pointAt(17 * 60, 0).y() + 4;
        QVERIFY2(inkBands(tenToFive, card.left(), card.right(), belowGrid, 40).isEmpty(),
                 "a card is drawn below the last hour line after the start hour changed");
        QCOMPARE(m_run->grid().lineCount, 8);

        // "Dark", one step back from the first control, turns both windows dark.
        const double lightMain = imageStats(m_run->desktop().screenshot(m_run->window())).meanLuminance;
        const double lightSettings = imageStats(m_run->desktop().screenshot(*settings)).meanLuminance;
        QVERIFY(m_run->desktop().key(*settings, {QStringLiteral("shift+Tab"), QStringLiteral("space")}));
        double darkMain = lightMain;
        double darkSettings = lightSettings;
        const bool dark = waitFor(
            [&] {
                darkMain = imageStats(m_run->desktop().screenshot(m_run->window())).meanLuminance;
                darkSettings = imageStats(m_run->desktop().screenshot(*settings)).meanLuminance;
                return darkMain < lightMain / 2 && darkSettings < lightSettings / 2;
            },
            5000, 30);
        m_run->shot(QStringLiteral("dark"));
        m_run->desktop().shoot(QStringLiteral("settings-dark"), *settings);
        QVERIFY2(dark, qPrintable(QStringLiteral("main %1 -> %2, settings %3 -> %4")
                                      .arg(lightMain).arg(darkMain).arg(lightSettings).arg(darkSettings)));
        QCOMPARE(m_run->files().setting(QStringLiteral("appearanceMode")).toInt(), 2);
        // The grid is still found in the dark and still starts at 10:00.
        QVERIFY2(m_run->relocateGrid(10), qPrintable(m_run->error()));
        QCOMPARE(m_run->grid().lineCount, 8);
    }

    void demoWindowSettingsDarkAndQuit()
    {
        DesktopSession session;
        QVERIFY2(session.start(), qPrintable(session.error()));
        QProcessEnvironment demo;
        demo.insert(QStringLiteral("HOURLET_DEMO"), QStringLiteral("1"));
        QVERIFY2(session.launch(QStringLiteral(HOURLET_BINARY), {}, demo), qPrintable(session.error()));

        const auto main = session.waitForWindow(QStringLiteral("^Hourlet$"));
        QVERIFY2(main, qPrintable(session.error() + session.program().readAllStandardError()));
        // The demo day loaded and painted: the window holds still.
        const QImage light = session.settledScreenshot(*main);
        DesktopSession::keep(light, QStringLiteral("main-light"));
        QVERIFY2(!light.isNull(), qPrintable(session.error()));
        QCOMPARE(light.size(), QSize(1440, 900));
        const auto lightStats = imageStats(light);
        // Drawn, not blank: several colours, mostly light.
        QVERIFY2(lightStats.distinctColours > 8, qPrintable(QString::number(lightStats.distinctColours)));
        QVERIFY2(lightStats.meanLuminance > 150, qPrintable(QString::number(lightStats.meanLuminance)));

        // Settings by its key; the Settings window opens with the focus on its first control,
        // and one step back from there is the last one: the "Dark" segment.
        QVERIFY2(session.key(*main, {QStringLiteral("ctrl+comma")}), qPrintable(session.error()));
        const auto settings = session.waitForWindow(QStringLiteral("^Settings$"));
        QVERIFY2(settings, qPrintable(session.error()));
        QVERIFY2(!session.settledScreenshot(*settings).isNull(), "the Settings window was not drawn");
        QVERIFY2(session.key(*settings, {QStringLiteral("shift+Tab"), QStringLiteral("space")}), qPrintable(session.error()));

        QImage dark;
        double darkLuminance = lightStats.meanLuminance;
        waitFor(
            [&] {
                dark = session.screenshot(*main);
                darkLuminance = imageStats(dark).meanLuminance;
                return darkLuminance < lightStats.meanLuminance / 2;
            },
            10000, 30);
        DesktopSession::keep(dark, QStringLiteral("main-dark"));
        QVERIFY2(darkLuminance < lightStats.meanLuminance / 2,
                 qPrintable(QStringLiteral("light %1, dark %2").arg(lightStats.meanLuminance).arg(darkLuminance)));
        const QImage settingsShot = session.screenshot(*settings);
        DesktopSession::keep(settingsShot, QStringLiteral("settings-dark"));
        QVERIFY(imageStats(settingsShot).meanLuminance < 128);

        QVERIFY2(session.key(*main, {QStringLiteral("ctrl+q")}), qPrintable(session.error()));
        const auto status = session.waitForExit(10000);
        QVERIFY2(status, "the program did not end after Ctrl+Q");
        QCOMPARE(*status, 0);
    }
};

QTEST_GUILESS_MAIN(TestE2eWindow)
#include "tst_e2e_window.moc"
