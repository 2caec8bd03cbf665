#include "PlannerSession.h"
#include "ThingsDatabaseBuilder.h"

#include <QTest>

#include <cstdlib>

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

        StoredBlock made;
        QRect card;
        QImage editing;
        openTitleEditorOfANewBlock(made, card, editing);
        if (QTest::currentTestFailed())
            return;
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

    // A title being typed is stored when Ctrl+T shows another day, as a click elsewhere would
    // store it, and shows on the card when the day comes back. (Ctrl+Left and Ctrl+Right move
    // the field's cursor by words while it has the focus; the day stays.)
    void aTitleBeingTypedIsKeptWhenTodayIsShown()
    {
        QVERIFY2(m_run->start(), qPrintable(m_run->error()));
        m_run->files().writeSettings({{QStringLiteral("showCurrentTimeLine"), false}});
        m_run->things();
        QVERIFY2(m_run->launch(), qPrintable(m_run->error()));
        const QImage today = m_run->shot(QStringLiteral("today"));
        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("ctrl+Right")}));
        QVERIFY2(!m_run->settledShot(QStringLiteral("tomorrow"), today).isNull(), qPrintable(m_run->error()));

        StoredBlock made;
        QRect card;
        QImage editing;
        openTitleEditorOfANewBlock(made, card, editing);
        if (QTest::currentTestFailed())
            return;
        // Left of the hover controls, on the title's line.
        const QRect titleLine(card.left() + 4, card.top() + 4, card.width() - 100, card.height() / 2 - 4);
        const auto inkEnd = [&](const QImage& image) {
            const int background = qGray(image.pixel(titleLine.right() + 1, titleLine.bottom()));
            for (int x = titleLine.right(); x >= titleLine.left(); --x)
                for (int y = titleLine.top(); y <= titleLine.bottom(); ++y)
                    if (std::abs(qGray(image.pixel(x, y)) - background) > 80)
                        return x;
            return -1;
        };
        const int untitledEnd = inkEnd(editing);
        QVERIFY(untitledEnd > titleLine.left());

        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("End")}));
        QVERIFY(m_run->desktop().type(QStringLiteral(" Lunch")));
        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("ctrl+t")}));
        QVERIFY2(m_run->waitForStandaloneBlocks([&](const QList<StoredBlock>& blocks) {
            return blocks.size() == 1 && blocks[0].title == QStringLiteral("Untitled Lunch");
        }),
                 qPrintable(describe(m_run->lastStandaloneBlocks()) + QStringLiteral(" titled ")
                            + (m_run->lastStandaloneBlocks().isEmpty() ? QString() : m_run->lastStandaloneBlocks()[0].title)));
        const StoredBlock stored = m_run->lastStandaloneBlocks()[0];
        QCOMPARE(stored.id, made.id);
        QCOMPARE(stored.date, made.date);
        QCOMPARE(stored.startTime, made.startTime);
        QCOMPARE(stored.duration, made.duration);
        const QImage away = m_run->settledShot(QStringLiteral("away"), editing, card);
        QVERIFY2(!away.isNull(), qPrintable(m_run->error()));

        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("ctrl+Right")}));
        int titleEnd = -1;
        const bool longer = waitFor(
            [&] {
                titleEnd = inkEnd(m_run->desktop().screenshot(m_run->window()));
                return titleEnd > untitledEnd + 20;
            },
            5000, 30);
        m_run->shot(QStringLiteral("back"));
        QVERIFY2(longer, qPrintable(QStringLiteral("the title ends at x %1, \"Untitled\" at %2").arg(titleEnd).arg(untitledEnd)));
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

private:
    // Ctrl+N makes a block; a double click on its title opens the title field: the block as
    // stored, its card's place and a shot of the window with the field open.
    void openTitleEditorOfANewBlock(StoredBlock& made, QRect& card, QImage& editing)
    {
        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("ctrl+n")}));
        QVERIFY2(m_run->waitForStandaloneBlocks([](const QList<StoredBlock>& blocks) { return blocks.size() == 1; }),
                 qPrintable(m_run->files().lastError()));
        made = m_run->lastStandaloneBlocks()[0];
        QCOMPARE(made.title, QStringLiteral("Untitled"));

        // The new block's card drawn at its time, then nothing selected, then a double click on
        // the title: the first click selects the block, the second opens its title field.
        card = m_run->cardRect(made.startTime, made.duration);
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
        editing = m_run->settledShot(QStringLiteral("editing"), unselected, card);
        QVERIFY2(!editing.isNull(), "no title editor opened on the card");
    }
};

QTEST_GUILESS_MAIN(TestE2eKeys)
#include "tst_e2e_keys.moc"
