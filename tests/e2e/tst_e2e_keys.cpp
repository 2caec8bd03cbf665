#include "PlannerSession.h"
#include "ThingsDatabaseBuilder.h"

#include <QTest>

#include <memory>

using namespace hourlet::e2e;
using hourlet::test::ThingsTaskRow;

// Keys on the real program with real X input: while a block's title is being typed, every key
// belongs to the title, the arrows included.
class TestE2eKeys : public QObject {
    Q_OBJECT

    std::unique_ptr<PlannerSession> m_run;

private slots:
    void init() { m_run = std::make_unique<PlannerSession>(); }

    void cleanup()
    {
        m_run->keepShotsOfScenario();
        m_run.reset();
    }

    void renameInPlaceWithArrowKeysPressed()
    {
        QVERIFY2(m_run->start(), qPrintable(m_run->error()));
        m_run->files().writeSettings({{QStringLiteral("showCurrentTimeLine"), false}});
        m_run->things().addTask(ThingsTaskRow{.title = QStringLiteral("Book the flights"), .start = 0});
        QVERIFY2(m_run->launch(), qPrintable(m_run->error()));

        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("ctrl+n")}));
        QVERIFY2(m_run->waitForStandaloneBlocks([](const QList<StoredBlock>& blocks) { return blocks.size() == 1; }),
                 qPrintable(m_run->files().lastError()));
        const StoredBlock made = m_run->lastStandaloneBlocks()[0];
        QCOMPARE(made.title, QStringLiteral("Untitled"));

        // The new block's card drawn at its time, then nothing selected, then a double click on
        // the title: the first click selects the block, the second opens its title field.
        const QRect card = m_run->cardRect(made.startTime, made.duration);
        const QRect cardInside = card.adjusted(4, 4, -100, -4);
        QVERIFY2(waitFor(
                     [&] {
                         const QList<QRect> ink = inkBands(m_run->desktop().screenshot(m_run->window()), cardInside.left(),
                                                           cardInside.right(), cardInside.top(), 40);
                         return !ink.isEmpty() && ink.first().top() < cardInside.bottom();
                     },
                     5000, 30),
                 "no card drawn for the new block");
        const QImage selected = m_run->settledShot(QStringLiteral("new-block"));
        QVERIFY(m_run->desktop().click(m_run->toScreen(m_run->grid().pointAt(17 * 60 + 5, 300))));
        const QImage unselected = m_run->settledShot(QStringLiteral("unselected"), selected, card);
        QVERIFY2(!unselected.isNull(), "the selection stayed after a click beside the grid");
        const QPoint title(card.left() + 8 + 12, card.center().y() - 7);
        QVERIFY(m_run->desktop().click(m_run->toScreen(title), 2));
        const QImage editing = m_run->settledShot(QStringLiteral("editing"), unselected, card);
        QVERIFY2(!editing.isNull(), "no title editor opened on the card");
        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("End")}));
        QVERIFY(m_run->desktop().type(QStringLiteral("Break")));
        // The line edit has no use for these; they must not move or delete the selected block.
        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("Up"), QStringLiteral("Down"), QStringLiteral("Up"),
                                                       QStringLiteral("BackSpace")}));
        // The editor shows the typed title once the keys were handled (more than the text cursor
        // changed); a block moved or deleted by one of them would be stored by then.
        const QRect titleLine(card.left(), card.top(), card.width() - 100, card.height() / 2);
        QVERIFY2(waitFor(
                     [&] {
                         const QImage now = m_run->desktop().screenshot(m_run->window());
                         return changedShare(editing, now, titleLine, 30) * titleLine.width() * titleLine.height() > 40;
                     },
                     5000, 30),
                 "the typed title did not show");
        QVERIFY2(!m_run->settledShot(QStringLiteral("after-arrows"), editing, titleLine).isNull(), "the typed title did not settle");
        QVERIFY2(m_run->waitForStandaloneBlocks(
                     [&](const QList<StoredBlock>& blocks) {
                         return blocks.size() == 1 && blocks[0].startTime == made.startTime && blocks[0].title == made.title;
                     },
                     1000),
                 qPrintable(describe(m_run->lastStandaloneBlocks())));

        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("Return")}));
        QVERIFY2(m_run->waitForStandaloneBlocks([&](const QList<StoredBlock>& blocks) {
            return blocks.size() == 1 && blocks[0].title == QStringLiteral("UntitledBrea");
        }),
                 qPrintable(describe(m_run->lastStandaloneBlocks()) + QStringLiteral(" titled ")
                            + (m_run->lastStandaloneBlocks().isEmpty() ? QString() : m_run->lastStandaloneBlocks()[0].title)));
        QCOMPARE(m_run->lastStandaloneBlocks()[0].startTime, made.startTime);
        QCOMPARE(m_run->lastStandaloneBlocks()[0].duration, made.duration);
    }

    void menuKeysFromTheSettingsWindow()
    {
        QVERIFY2(m_run->start(), qPrintable(m_run->error()));
        m_run->things().addTask(ThingsTaskRow{.title = QStringLiteral("Book the flights"), .start = 0});
        QVERIFY2(m_run->launch(false), qPrintable(m_run->error()));
        const auto openSettings = [&]() -> QString {
            if (!m_run->desktop().key(m_run->window(), {QStringLiteral("ctrl+comma")}))
                return {};
            return m_run->desktop().waitForWindow(QStringLiteral("^Settings$")).value_or(QString());
        };
        const auto settingsShown = [&] {
            const auto found = m_run->desktop().xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                         QStringLiteral("--name"), QStringLiteral("^Settings$")});
            return found && !found->trimmed().isEmpty();
        };

        // Escape and Ctrl+W close Settings.
        for (const QString& close : {QStringLiteral("Escape"), QStringLiteral("ctrl+w")}) {
            const QString settings = openSettings();
            QVERIFY2(!settings.isEmpty(), qPrintable(m_run->error()));
            QVERIFY(m_run->desktop().key(settings, {close}));
            QVERIFY2(waitFor([&] { return !settingsShown(); }, 5000), qPrintable(close));
        }

        // The menu commands answer with Settings in front.
        const QString settings = openSettings();
        QVERIFY2(!settings.isEmpty(), qPrintable(m_run->error()));
        QVERIFY(m_run->desktop().key(settings, {QStringLiteral("ctrl+n")}));
        QVERIFY2(m_run->waitForStandaloneBlocks([](const QList<StoredBlock>& blocks) { return blocks.size() == 1; }),
                 qPrintable(m_run->files().lastError()));
        QVERIFY(m_run->desktop().key(settings, {QStringLiteral("ctrl+q")}));
        const auto status = m_run->desktop().waitForExit(10000);
        QVERIFY2(status == 0, qPrintable(m_run->error()));
    }
};

QTEST_GUILESS_MAIN(TestE2eKeys)
#include "tst_e2e_keys.moc"
