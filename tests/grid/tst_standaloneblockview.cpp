// What the standalone block card adds to the shared card: its look, renaming in place and the
// rename action.

#include "CardTestHost.h"

#include "style/BlockPalette.h"
#include "grid/StandaloneBlockView.h"
#include "grid/TaskBlockView.h"
#include "style/FormatTime.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

using namespace hourlet;
using namespace hourlet::grid;
using hourlet::test::CardActionLog;
using hourlet::test::CardHost;

namespace {

// The card with its content column open to the test.
class ProbeStandaloneBlockView : public StandaloneBlockView {
public:
    using StandaloneBlockView::contentLines;
    using StandaloneBlockView::contentText;
    using StandaloneBlockView::StandaloneBlockView;
};

// Builds the block that each card here shows, with a fixed id and date; start and duration are
// minutes, as timeRange formats them, and the default title Lunch is where editing starts.
store::StandaloneBlock blockAt(qint64 start, qint64 duration, qint64 colorIndex = 0,
                               const QString& title = QStringLiteral("Lunch"))
{
    return {.id = "S1", .title = title, .date = "2026-03-02", .startTime = start, .duration = duration,
            .colorIndex = colorIndex};
}

QString timeRange(qint64 start, qint64 end)
{
    // Gives the range the way the card's time line and accessible name show it, with two times
    // joined by an en dash.
    return style::formatTime(start, QLocale()) + QStringLiteral(" \u2013 ") + style::formatTime(end, QLocale());
}

// A shown, active host with a card from 540 for an hour, a focusable field and a plain area that
// takes no focus, as the grid's background does not.
struct EditingHost {
    // The log outlives the host: a card still editing when the host goes commits its title.
    CardActionLog log;
    // Declared after the log, so the host is destroyed first; the widgets below are its children
    // and go with it.
    CardHost host;
    // Owned by host; the tests that delete the card themselves track it through a QPointer.
    ProbeStandaloneBlockView* card;
    QLineEdit* elsewhere;
    QWidget* background;

    EditingHost()
    {
        // A plain QWidget takes no focus, so a click on it ends editing without any other widget
        // taking focus.
        background = new QWidget(&host);
        background->setGeometry(0, 700, 600, 300);
        // A QLineEdit accepts focus by tab and by click, so it serves the finishes that move
        // focus.
        elsewhere = new QLineEdit(&host);
        elsewhere->setGeometry(0, 650, 200, 30);
        card = new ProbeStandaloneBlockView(blockAt(540, 60), log.actions(), &host);
        card->setBaseGeometry(CardHost::placeFor(540, 60));
        // Shown and activated so that focus can move, and so that qWaitForWindowActive in each
        // test can succeed.
        host.show();
        host.activateWindow();
    }

    // Null until the first edit makes the field; after that it is the single field the card keeps.
    QLineEdit* field() const { return card->findChild<QLineEdit*>(); }

    // The centre of the first entry of the content text, which is the title.
    QPoint titlePoint() const { return card->contentText().entryRect(0).center().toPoint(); }

    // Sends the event order of a real double-click: a full click, then the double-click press and
    // its release; mouseDClick on its own gives only the second press.
    void doubleClick(QPoint at)
    {
        QTest::mouseClick(card, Qt::LeftButton, {}, at);
        QTest::mouseDClick(card, Qt::LeftButton, {}, at);
        QTest::mouseRelease(card, Qt::LeftButton, {}, at);
    }
};

} // namespace

class TestStandaloneBlockView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::enterCardSandbox(); }

    void aDoubleClickOnTheTitleBeginsEditing()
    {
        EditingHost h;
        QVERIFY(QTest::qWaitForWindowActive(&h.host));
        // The field may not exist yet, or it may exist but be hidden.
        QVERIFY(!h.field() || !h.field()->isVisible());

        // Beside the title the two clicks are two clicks: selected, then not.
        h.doubleClick(QPoint(h.card->width() - 100, 48));
        QVERIFY(!h.card->isEditing());
        // Each single click reaches selection, so two selects are counted and editing does not
        // start.
        QCOMPARE(h.log.selects, 2);

        h.doubleClick(h.titlePoint());
        QVERIFY(h.card->isEditing());
        QVERIFY(h.field()->isVisible());
        QVERIFY(h.field()->hasFocus());
        QCOMPARE(h.field()->text(), "Lunch");
        QCOMPARE(h.field()->placeholderText(), "Title");
        // The field's text is upright, even though the title line is italic.
        QVERIFY(!h.field()->font().italic());
        // While editing, the field takes the place of the title and the times.
        QVERIFY(h.card->contentLines().isEmpty());
        // Starting an edit reports nothing to the grid.
        QVERIFY(h.log.calls.isEmpty());
    }

    // The field is made on the first edit; made later than the card, it still takes the card's
    // text scale and place, and follows them while it lives.
    void theTitleFieldIsMadeOnTheFirstEditAndFollowsTheCard()
    {
        EditingHost h;
        QVERIFY(QTest::qWaitForWindowActive(&h.host));
        QVERIFY(!h.field());
        // The scale and size change before the field exists, so the field must pick them up when
        // it is made.
        CardHost::setTextScale(h.card, 1.25);
        h.card->setBaseGeometry(CardHost::placeFor(540, 90));

        h.doubleClick(h.titlePoint());
        QVERIFY(h.card->isEditing());
        QLineEdit* field = h.field();
        QVERIFY(field && field->isVisible() && field->hasFocus());
        // 12 scaled by 1.25 is 15.
        QCOMPARE(field->font().pixelSize(), 15);
        const auto centredInCard = [&] {
            // Within a pixel of the card's vertical centre, inside its right edge and wider than
            // half of it.
            return std::abs(field->geometry().center().y() - h.card->height() / 2) <= 1
                   && field->geometry().right() < h.card->width() && field->width() > h.card->width() / 2;
        };
        QVERIFY(centredInCard());
        // The typed text is appended to Lunch, so the title reported is Lunch break.
        QTest::keyClicks(field, " break");
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!h.card->isEditing());

        // The same field for the next edit, after the card changed size and scale.
        CardHost::setTextScale(h.card, 1.0);
        h.card->setBaseGeometry(CardHost::placeFor(540, 30));
        h.doubleClick(h.titlePoint());
        QCOMPARE(h.card->findChildren<QLineEdit*>().size(), 1);
        // The field is kept and reused, not made again.
        QCOMPARE(h.field(), field);
        // Back at scale 1.0, so the size is 12 again.
        QCOMPARE(field->font().pixelSize(), 12);
        QVERIFY(centredInCard());
        // The field starts from the card's block, which is still Lunch, because no new block came
        // after the first report.
        QCOMPARE(field->text(), "Lunch");
        QTest::keyClicks(field, "!");
        QTest::keyClick(field, Qt::Key_Enter);
        // Return and Enter both finish an edit, with one report each.
        QCOMPARE(h.log.calls, (QStringList{"title Lunch break", "title Lunch!"}));
    }

    void editingEndsWithTheTrimmedTitleReportedOnce_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pasted"); // put into the field whole, as a paste does; else typed
        QTest::addColumn<QString>("finish");
        QTest::addColumn<QStringList>("reports");
        QTest::newRow("spaces around are trimmed")
            << "  Deep work  " << false << "return" << QStringList{"title Deep work"};
        QTest::newRow("line ends at either end are removed")
            << "\nDeep work\r\n" << true << "return" << QStringList{"title Deep work"};
        QTest::newRow("tabs too") << "\t Deep work \t" << true << "return" << QStringList{"title Deep work"};
        QTest::newRow("inner spaces stay") << " Deep  work " << false << "return" << QStringList{"title Deep  work"};
        // Blank results are dropped instead of being reported as an empty title.
        QTest::newRow("only spaces: not reported") << "   " << false << "return" << QStringList{};
        QTest::newRow("cleared: not reported") << "" << false << "return" << QStringList{};
        QTest::newRow("only line ends: not reported") << "\n\n" << true << "return" << QStringList{};
        // Escape cancels the edit.
        QTest::newRow("escape reports nothing") << "Deep work" << false << "escape" << QStringList{};
        QTest::newRow("focus moving elsewhere reports")
            << " Deep work " << false << "focus elsewhere" << QStringList{"title Deep work"};
        QTest::newRow("clicking a focusable widget reports")
            << "Deep work " << false << "click field" << QStringList{"title Deep work"};
        QTest::newRow("clicking what takes no focus reports")
            << "Deep work " << false << "click background" << QStringList{"title Deep work"};
        QTest::newRow("blank, then focus elsewhere: not reported")
            << "  " << false << "focus elsewhere" << QStringList{};
        // A title equal to the old one is still reported.
        QTest::newRow("the same title is still reported, once") << "Lunch" << false << "return"
                                                                << QStringList{"title Lunch"};
        // A null text on the pasted path leaves the field as editing opened it, so the unchanged
        // title is reported.
        QTest::newRow("nothing typed, focus elsewhere: reported once")
            << QString() << true << "focus elsewhere" << QStringList{"title Lunch"};
    }

    void editingEndsWithTheTrimmedTitleReportedOnce()
    {
        QFETCH(QString, text);
        QFETCH(bool, pasted);
        QFETCH(QString, finish);
        QFETCH(QStringList, reports);
        EditingHost h;
        QVERIFY(QTest::qWaitForWindowActive(&h.host));
        h.doubleClick(h.titlePoint());
        QVERIFY(h.card->isEditing());
        QLineEdit* field = h.field();

        // Pasted rows set the text whole, since typing line ends or tabs would send Return, Enter
        // or Tab keys that end the edit or move focus.
        if (pasted) {
            // A null text means the field is left untouched; the empty row goes through the typed
            // path instead, which clears the field.
            if (!text.isNull())
                field->setText(text);
        } else {
            // Select all and Backspace clear the field first, so the typed text replaces the
            // title.
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Backspace);
            QTest::keyClicks(field, text);
        }
        // click field clicks a widget that takes focus; the last branch clicks the background,
        // which takes none, so ending the edit cannot depend on another widget taking focus.
        if (finish == "return")
            QTest::keyClick(field, Qt::Key_Return);
        else if (finish == "escape")
            QTest::keyClick(field, Qt::Key_Escape);
        else if (finish == "focus elsewhere")
            h.elsewhere->setFocus(Qt::TabFocusReason);
        else if (finish == "click field")
            QTest::mouseClick(h.elsewhere, Qt::LeftButton);
        else
            QTest::mouseClick(h.background, Qt::LeftButton);

        // Each finish, Escape included, ends editing and hides the field.
        QVERIFY(!h.card->isEditing());
        QVERIFY(!field->isVisible());
        // Whatever comes after does not report again.
        h.elsewhere->setFocus(Qt::TabFocusReason);
        QTest::mouseClick(h.background, Qt::LeftButton);
        // Only the finish itself may have reported.
        QCOMPARE(h.log.calls, reports);
        // The card keeps showing the block it was given until the grid gives it a new one.
        QCOMPARE(h.card->contentLines().first().text, "Lunch");
    }

    void theGridMayRemoveTheCardWhenTheTitleIsReported_data()
    {
        QTest::addColumn<QString>("finish");
        QTest::newRow("return") << "return";
        QTest::newRow("focus elsewhere") << "focus elsewhere";
        QTest::newRow("click field") << "click field";
        QTest::newRow("click background") << "click background";
    }

    // The grid replaces the card as soon as the store has the new title, which may be while the
    // card's field is still handling the key, the focus change or the click.
    void theGridMayRemoveTheCardWhenTheTitleIsReported()
    {
        QFETCH(QString, finish);
        EditingHost h;
        QVERIFY(QTest::qWaitForWindowActive(&h.host));
        // The QPointer turns null once the card is deleted, which h.card does not.
        QPointer<StandaloneBlockView> card = h.card;
        // The log runs this after each action it records, so the card is deleted inside its own
        // report, while its field is still in the key, focus or click handler.
        h.log.afterEach = [&] { delete card.data(); };
        h.doubleClick(h.titlePoint());
        QTest::keyClicks(h.field(), "s");

        if (finish == "return")
            QTest::keyClick(h.field(), Qt::Key_Return);
        else if (finish == "focus elsewhere")
            h.elsewhere->setFocus(Qt::TabFocusReason);
        else if (finish == "click field")
            QTest::mouseClick(h.elsewhere, Qt::LeftButton);
        else
            QTest::mouseClick(h.background, Qt::LeftButton);

        // The card is gone, and it reported exactly once before going.
        QVERIFY(!card);
        QCOMPARE(h.log.calls, QStringList{"title Lunchs"});
        // Keys still reach other widgets after the card went away in the middle of an event.
        QTest::keyClicks(h.elsewhere, "still works");
        QCOMPARE(h.elsewhere->text(), "still works");
    }

    void aCardReplacedWhileEditingReportsNoTitle_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("report");
        // Each row expects only the change's own report, with no title after it.
        QTest::newRow("moved") << "move" << "move 555";
        QTest::newRow("recoloured") << "color" << "color";
    }

    // Each action of a card writes into the block as it was when the card was made. Once the grid
    // has replaced the card after one change, a title from the old card would undo that change.
    void aCardReplacedWhileEditingReportsNoTitle()
    {
        QFETCH(QString, change);
        QFETCH(QString, report);
        EditingHost h;
        QVERIFY(QTest::qWaitForWindowActive(&h.host));
        QPointer<StandaloneBlockView> card = h.card;
        // The card is hidden now and deleted later, so it stays alive until the event loop runs;
        // QTRY_VERIFY below waits for that.
        h.log.afterEach = [&] {
            if (card) {
                card->hide();
                card->deleteLater();
            }
        };
        h.doubleClick(h.titlePoint());
        // The typed s makes a title that the card would report if it still could.
        QTest::keyClicks(h.field(), "s");

        if (change == "move") {
            // Drags from a point beside the title, not on it.
            CardHost::drag(card, QPoint(card->width() - 100, 48), {24});
        } else {
            // Hovering shows the controls, and the click lands on the colour dot, at the spot the
            // colour tests sample.
            CardHost::enter(card, QPoint(100, 48));
            CardHost::click(card, QPoint(card->width() - 25, card->height() / 2));
        }
        QTRY_VERIFY(!card);
        // The typed s never reaches the log.
        QCOMPARE(h.log.calls, QStringList{report});
    }

    void theRenameActionBeginsEditingAgainFromTheBlocksTitle()
    {
        EditingHost h;
        QVERIFY(QTest::qWaitForWindowActive(&h.host));
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(h.card);
        QVERIFY(element);
        // The card reads as a single button.
        QCOMPARE(element->role(), QAccessible::Button);
        QCOMPARE(element->text(QAccessible::Name), "Lunch, " + timeRange(540, 600));
        QCOMPARE(element->childCount(), 0); // the title field is not offered on its own
        QAccessibleActionInterface* actions = element->actionInterface();
        QVERIFY(actions);
        // Three actions, with Rename among them, unlike the time block card.
        QCOMPARE(actions->actionNames(), (QStringList{"Delete", "Change color", "Rename"}));

        actions->doAction("Rename");
        QVERIFY(h.card->isEditing());
        QVERIFY(h.field()->hasFocus());
        QTest::keyClicks(h.field(), " typed");
        // Escape ends the edit with no report.
        QTest::keyClick(h.field(), Qt::Key_Escape);
        QVERIFY(!h.card->isEditing());

        // The text typed before Escape is gone; editing starts from the block's title again.
        actions->doAction("Rename");
        QCOMPARE(h.field()->text(), "Lunch");
        // Enter with the title unchanged still reports it once.
        QTest::keyClick(h.field(), Qt::Key_Enter);

        actions->doAction("Change color");
        actions->doAction("Delete");
        // The actions report in the order they were done, each one once.
        QCOMPARE(h.log.calls, (QStringList{"title Lunch", "color", "delete"}));
    }

    void theTitleIsItalicAndNotLimitedToLines()
    {
        CardHost host;
        CardActionLog log;
        // A short 15-minute block with a long title.
        ProbeStandaloneBlockView card(blockAt(540, 15, 0, "A long title that wraps"),
                                      log.actions(), &host);
        const QList<BlockCardLine> lines = card.contentLines();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].text, "A long title that wraps");
        // maxLines 0 lets the title take as many lines as it needs.
        QCOMPARE(lines[0].maxLines, 0);
        QVERIFY(lines[0].font.italic());
        // The title is 12 and the time is 10 before any scaling.
        QCOMPARE(lines[0].font.pixelSize(), 12);
        QCOMPARE(lines[1].text, timeRange(540, 555));
        QCOMPARE(lines[1].font.pixelSize(), 10);

        CardHost::setTextScale(&card, 1.25);
        // 12 × 1.25 = 15.
        QCOMPARE(card.contentLines()[0].font.pixelSize(), 15);
        // beginEditing starts an edit directly, without a click, and the field made then takes the
        // scale too.
        card.beginEditing();
        QCOMPARE(card.findChild<QLineEdit*>()->font().pixelSize(), 15);
    }

    void theColourIndexWrapsIntoThePalette_data()
    {
        QTest::addColumn<qint64>("colorIndex");
        QTest::addColumn<int>("entry");
        QTest::addColumn<bool>("dark");
        // Light and dark get the same rows; each index from 0 to 11 maps to itself.
        for (bool dark : {false, true}) {
            const QByteArray a = dark ? "dark, " : "light, ";
            for (int index = 0; index < 12; ++index)
                QTest::newRow(a + QByteArray::number(index)) << qint64(index) << index << dark;
            // Indexes outside the range wrap to the non-negative remainder of 12: -1 gives 11, 12
            // gives 0, and the lowest qint64, whose C++ remainder is -8, gives 4.
            QTest::newRow(a + "-1 is the last colour") << qint64(-1) << 11 << dark;
            QTest::newRow(a + "12 is the first colour") << qint64(12) << 0 << dark;
            QTest::newRow(a + "the lowest index") << std::numeric_limits<qint64>::min() << 4 << dark;
        }
    }

    void theColourIndexWrapsIntoThePalette()
    {
        QFETCH(qint64, colorIndex);
        QFETCH(int, entry);
        QFETCH(bool, dark);
        CardHost host;
        host.setPalette(CardHost::appearance(dark));
        CardActionLog log;
        // The card belongs to host, which frees it.
        auto* card = new StandaloneBlockView(blockAt(540, 60, colorIndex), log.actions(), &host);
        card->setBaseGeometry(CardHost::placeFor(540, 60));
        host.show();
        // The palette entry resolved for the appearance under test.
        const QColor expected = style::blockPalette()[entry].resolve(dark);

        // Hover so that the colour dot is drawn.
        CardHost::enter(card, QPoint(100, 48));
        const QImage image = host.render();
        const QPoint dot = card->mapTo(&host, QPoint(card->width() - 25, card->height() / 2));
        // A distance under 8 allows for antialiasing; the message shows the colour that was found.
        QVERIFY2(test::colorDistance(image.pixelColor(dot), expected) < 8, qPrintable(image.pixelColor(dot).name()));
        // A lighter fill than the time block card's.
        const QColor background = CardHost::appearance(dark).color(QPalette::Window);
        // A point near the card's top edge, inside its fill.
        const QPoint inside = card->mapTo(&host, QPoint(card->width() - 60, 4));
        // Lighter here means the colour at 0.12 over the window colour.
        QVERIFY2(test::colorDistance(image.pixelColor(inside), test::blend(expected, 0.12, background)) < 8,
                 qPrintable(image.pixelColor(inside).name()));
    }

    void onlyTheStandaloneCardHasADashedBorder()
    {
        CardHost host;
        host.setPalette(CardHost::appearance(true));
        CardActionLog log;
        auto* standalone = new StandaloneBlockView(blockAt(540, 60, 1), log.actions(), &host);
        standalone->setBaseGeometry(CardHost::placeFor(540, 60));
        // Same colour index 1 as the standalone card, so both fills can be checked against one
        // colour.
        store::TimeBlock timeBlock{.id = "B1", .taskUUID = "T1", .date = "2026-03-02", .startTime = 660,
                                   .duration = 60, .colorIndex = 1};
        // No task is given.
        auto* task = new TaskBlockView(timeBlock, std::nullopt, log.actions(), &host);
        task->setBaseGeometry(CardHost::placeFor(660, 60));
        host.show();
        const QImage image = host.render();

        // Along the straight part of the left edge, count the pixels the border line covers.
        auto borderPixels = [&](QWidget* card, double fillOpacity) {
            const QColor fill = test::blend(style::blockPalette()[1].resolve(true), fillOpacity,
                                            CardHost::appearance(true).color(QPalette::Window));
            int covered = 0;
            // Rows 10 to 85, 76 in all, stay on the straight part of the edge.
            for (int y = 10; y < 86; ++y) {
                // A pixel more than 20 away from the plain fill counts as border.
                if (test::colorDistance(image.pixelColor(card->mapTo(&host, QPoint(0, y))), fill) > 20)
                    ++covered;
            }
            return covered;
        };
        const int dashed = borderPixels(standalone, 0.12);
        // 4 points drawn, 3 left out, over 76 points.
        QVERIFY2(dashed > 38 && dashed < 50, qPrintable(QString::number(dashed)));
        // The time block card's solid border covers every row.
        QCOMPARE(borderPixels(task, 0.25), 76);
    }
};

QTEST_MAIN(TestStandaloneBlockView)
#include "tst_standaloneblockview.moc"
