#include "PlannerSession.h"
#include "ThingsDatabaseBuilder.h"

#include <QDate>
#include <QStringList>
#include <QTest>

#include <memory>

using namespace hourlet::e2e;
using hourlet::test::ThingsTaskRow;

// The program meeting a Things 3 database: chosen on the first start through the folder
// chooser, and followed while Things 3 writes to it.
class TestE2eFirstRun : public QObject {
    Q_OBJECT

    std::unique_ptr<PlannerSession> m_run;

    // Inbox: one task without area. Today: a task of the area Home without a project and a task
    // of the project Launch in the area Work. Anytime lists the Today tasks again, closed.
    void writeTasks(hourlet::test::ThingsDatabaseBuilder& things)
    {
        const QString home = things.addArea(QStringLiteral("Home"));
        const QString work = things.addArea(QStringLiteral("Work"));
        const QString launch = things.addProject(QStringLiteral("Launch"), ThingsTaskRow{.area = work});
        const QDate today = QDate::currentDate();
        things.addTask(ThingsTaskRow{.title = QStringLiteral("Sort the mail"), .start = 0});
        things.addTask(ThingsTaskRow{.title = QStringLiteral("Draft the slides"), .start = 1, .startDate = today, .project = launch});
        things.addTask(ThingsTaskRow{.title = QStringLiteral("Water the plants"), .start = 1, .startDate = today, .area = home});
    }

    // The lines of the list above by where they end: a category header with its chevron 16
    // points before the list's right edge, a project header with its chevron 32 points before
    // it; area headers and rows end with their (short) text.
    QString outline(const QList<QRect>& lines) const
    {
        QStringList kinds;
        for (const QRect& line : lines) {
            if (line.right() >= m_run->taskListRight() - 22)
                kinds.append(QStringLiteral("category"));
            else if (line.right() >= m_run->taskListRight() - 45)
                kinds.append(QStringLiteral("project"));
            else
                kinds.append(QStringLiteral("row"));
        }
        return kinds.join(u' ');
    }

private slots:
    void init() { m_run = std::make_unique<PlannerSession>(); }

    void cleanup()
    {
        m_run->keepShotsOfScenario();
        m_run.reset();
    }

    void onboardingChoosesFolder()
    {
        QVERIFY2(m_run->start(), qPrintable(m_run->error()));
        writeTasks(m_run->things(false));
        QVERIFY2(m_run->launch(false), qPrintable(m_run->error()));

        // The onboarding screen's buttons are the two tall framed lines at the bottom of its
        // centred column: "Select Things 3 Database", then "Preview with Sample Data".
        QList<QRect> buttons;
        QString seen;
        const bool shown = waitFor(
            [&] {
                const QImage image = m_run->desktop().screenshot(m_run->window());
                buttons.clear();
                seen.clear();
                for (const QRect& band : inkBands(image, image.width() / 2 - 200, image.width() / 2 + 200, 40, 30)) {
                    seen += QStringLiteral(" %1x%2@%3").arg(band.width()).arg(band.height()).arg(band.top());
                    if (band.height() >= 25 && band.width() >= 120)
                        buttons.append(band);
                }
                return buttons.size() >= 2;
            },
            10000, 30);
        m_run->shot(QStringLiteral("onboarding"));
        QVERIFY2(shown, qPrintable(QStringLiteral("no onboarding screen with its two buttons; lines:") + seen));
        QVERIFY(m_run->desktop().click(m_run->toScreen(buttons[buttons.size() - 2].center())));

        const auto chooser = m_run->desktop().waitForWindow(QStringLiteral("^Select Things 3 Database Folder$"), 10000);
        QVERIFY2(chooser, "the folder chooser did not open");
        QVERIFY2(!m_run->desktop().settledScreenshot(*chooser).isNull(), "the folder chooser was not drawn");
        m_run->desktop().shoot(QStringLiteral("chooser"), *chooser);
        QVERIFY(m_run->desktop().focus(*chooser));
        QVERIFY(m_run->desktop().key(*chooser, {QStringLiteral("ctrl+a")}));
        QVERIFY(m_run->desktop().type(m_run->thingsFolder()));
        m_run->desktop().shoot(QStringLiteral("chooser-typed"), *chooser);
        QVERIFY(m_run->desktop().key(*chooser, {QStringLiteral("Return")}));

        QVERIFY2(m_run->relocateGrid(9, 15000), qPrintable(m_run->error()));
        QVERIFY2(m_run->desktop().waitForWindow(QStringLiteral("^Select Things 3 Database Folder$"), 100) == std::nullopt,
                 "the folder chooser is still open");

        // Inbox (header, "UNASSIGNED", the row), Today (header, "HOME", its row, "WORK", the
        // project "Launch", its row), Anytime closed.
        const QList<QRect> lines = m_run->settledTaskListLines(QStringLiteral("connected"));
        QCOMPARE(outline(lines), QStringLiteral("category row row category row row row project row category"));
        // The folder is remembered for the next start.
        QCOMPARE(m_run->files().setting(QStringLiteral("things3DatabaseDirBookmark")).toByteArray(), m_run->thingsFolder().toUtf8());
    }

    void taskWrittenByThingsShowsUp()
    {
        QVERIFY2(m_run->start(), qPrintable(m_run->error()));
        auto& things = m_run->things();
        writeTasks(things);
        QVERIFY2(m_run->launch(), qPrintable(m_run->error()));
        const QList<QRect> before = m_run->settledTaskListLines(QStringLiteral("before"));
        QCOMPARE(before.size(), 10);

        // Things 3 adds a to-do to its Inbox through its own open connection; the list follows
        // within the file monitor's delay, long before the periodic re-read.
        things.addTask(ThingsTaskRow{.title = QStringLiteral("Renew the passport"), .start = 0});
        QList<QRect> after;
        const bool shown = waitFor(
            [&] {
                after = m_run->taskListLines(m_run->desktop().screenshot(m_run->window()));
                return after.size() == 11;
            },
            10000, 30);
        m_run->shot(QStringLiteral("after"));
        QVERIFY2(shown, qPrintable(QStringLiteral("the list has %1 lines, not 11, 10 s after the task was written").arg(after.size())));
        // The new row joins the Inbox under "UNASSIGNED", by title before "Sort the mail".
        QCOMPARE(outline(after), QStringLiteral("category row row row category row row row project row category"));
    }
};

QTEST_GUILESS_MAIN(TestE2eFirstRun)
#include "tst_e2e_firstrun.moc"
