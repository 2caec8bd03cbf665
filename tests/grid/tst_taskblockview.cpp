// What the time block card adds to the shared card: its colour, its texts and its label.

#include "CardTestHost.h"

#include "style/BlockPalette.h"
#include "style/Theme.h"
#include "grid/TaskBlockView.h"
#include "style/FormatTime.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>

using namespace hourlet;
using namespace hourlet::grid;
using hourlet::test::CardActionLog;
using hourlet::test::CardHost;

namespace {

// The card with its content column open to the test.
class ProbeTaskBlockView : public TaskBlockView {
public:
    using TaskBlockView::contentLines;
    using TaskBlockView::TaskBlockView;
};

// No colour index by default, so the card falls back to the task's project, then to grey.
store::TimeBlock blockAt(qint64 start, qint64 duration, std::optional<qint64> colorIndex = std::nullopt)
{
    return {.id = "B1", .taskUUID = "T1", .date = "2026-03-02", .startTime = start, .duration = duration,
            .colorIndex = colorIndex};
}

// A task whose id matches the block's taskUUID, with an optional project name and UUID.
sources::TaskItem task(std::optional<QString> projectName = std::nullopt,
                       std::optional<QString> projectUUID = std::nullopt)
{
    sources::TaskItem item;
    item.id = "T1";
    item.title = "Write the report";
    item.projectName = projectName;
    item.projectUUID = projectUUID;
    return item;
}

QString timeRange(qint64 start, qint64 end)
{
    return style::formatTime(start, QLocale()) + QStringLiteral(" \u2013 ") + style::formatTime(end, QLocale());
}

} // namespace

class TestTaskBlockView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::enterCardSandbox(); }

    void theCardTakesItsColourFromIndexThenProjectThenGrey_data()
    {
        QTest::addColumn<std::optional<qint64>>("colorIndex");
        QTest::addColumn<bool>("hasTask");
        QTest::addColumn<std::optional<QString>>("projectUUID");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("expected");
        // The project colour is taken from this UUID.
        const std::optional<QString> project = QStringLiteral("P-42");
        for (bool dark : {false, true}) {
            const QByteArray a = dark ? "dark, " : "light, ";
            const QColor grey = style::Theme::systemGrey(CardHost::appearance(dark));
            QTest::newRow(a + "index 4") << std::optional<qint64>(4) << true << project << dark
                                         << style::blockPalette()[4].resolve(dark);
            // Indexes wrap into the 12 entries: -1 gives 11, 12 gives 0.
            QTest::newRow(a + "index -1 is the last colour") << std::optional<qint64>(-1) << true << project << dark
                                                             << style::blockPalette()[11].resolve(dark);
            QTest::newRow(a + "index 12 is the first colour") << std::optional<qint64>(12) << true << project << dark
                                                              << style::blockPalette()[0].resolve(dark);
            // -25 leaves a remainder of -1 and so gives 11; there is no task here, so the index
            // alone decides.
            QTest::newRow(a + "index -25 wraps too") << std::optional<qint64>(-25) << false << std::optional<QString>() << dark
                                                     << style::blockPalette()[11].resolve(dark);
            // Without an index, the card takes the colour of the project UUID.
            QTest::newRow(a + "no index: the project's colour") << std::optional<qint64>() << true << project << dark
                                                                << style::projectColor(*project).resolve(dark);
            QTest::newRow(a + "no index, no project: grey") << std::optional<qint64>() << true
                                                            << std::optional<QString>() << dark << grey;
            // With no task at all, the card also falls back to grey.
            QTest::newRow(a + "no index, unknown task: grey") << std::optional<qint64>() << false
                                                              << std::optional<QString>() << dark << grey;
        }
    }

    void theCardTakesItsColourFromIndexThenProjectThenGrey()
    {
        QFETCH(std::optional<qint64>, colorIndex);
        QFETCH(bool, hasTask);
        QFETCH(std::optional<QString>, projectUUID);
        QFETCH(bool, dark);
        QFETCH(QColor, expected);
        CardHost host;
        host.setPalette(CardHost::appearance(dark));
        CardActionLog log;
        std::optional<sources::TaskItem> item;
        if (hasTask)
            item = task(QStringLiteral("Launch"), projectUUID);
        auto* card = new TaskBlockView(blockAt(540, 60, colorIndex), item, log.actions(), &host);
        card->setBaseGeometry(CardHost::placeFor(540, 60));
        host.show();

        // The colour dot of the hover controls is drawn in the card's colour at full strength.
        CardHost::enter(card, QPoint(100, 48));
        const QImage image = host.render();
        // The dot's place: 25 in from the right edge, halfway down.
        const QPoint dot = card->mapTo(&host, QPoint(card->width() - 25, card->height() / 2));
        // The message names both colours when they differ by 8 or more.
        QVERIFY2(test::colorDistance(image.pixelColor(dot), expected) < 8,
                 qPrintable(image.pixelColor(dot).name() + " is not " + expected.name()));
        // The fill shows the same colour at a quarter strength over the background.
        const QColor background = CardHost::appearance(dark).color(QPalette::Window);
        // A point near the top edge, inside the fill.
        const QPoint inside = card->mapTo(&host, QPoint(card->width() - 60, 4));
        QVERIFY2(test::colorDistance(image.pixelColor(inside), test::blend(expected, 0.25, background)) < 8,
                 qPrintable(image.pixelColor(inside).name()));
    }

    void theTextsFollowTheBlockAndTask_data()
    {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("hasTask");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("titleLines");
        QTest::newRow("15 min: one title line") << qint64(15) << true
                                                << QStringList{"Write the report", timeRange(540, 555)} << 1;
        QTest::newRow("16 min: two title lines") << qint64(16) << true
                                                 << QStringList{"Write the report", timeRange(540, 556)} << 2;
        // The project line appears only above 30 minutes.
        QTest::newRow("30 min: no project line yet")
            << qint64(30) << true << QStringList{"Write the report", timeRange(540, 570)} << 2;
        QTest::newRow("31 min: the project line")
            << qint64(31) << true << QStringList{"Write the report", "Launch", timeRange(540, 571)} << 2;
        // Without a task the title reads Unknown Task and there is no project line.
        QTest::newRow("unknown task") << qint64(60) << false << QStringList{"Unknown Task", timeRange(540, 600)} << 2;
    }

    void theTextsFollowTheBlockAndTask()
    {
        QFETCH(qint64, duration);
        QFETCH(bool, hasTask);
        QFETCH(QStringList, texts);
        QFETCH(int, titleLines);
        CardHost host;
        CardActionLog log;
        std::optional<sources::TaskItem> item;
        if (hasTask)
            item = task(QStringLiteral("Launch"), QStringLiteral("P-42"));
        ProbeTaskBlockView card(blockAt(540, duration), item, log.actions(), &host);

        const QList<BlockCardLine> lines = card.contentLines();
        QStringList shown;
        for (const BlockCardLine& line : lines)
            shown.append(line.text);
        QCOMPARE(shown, texts);
        // The line limit of the title in each row.
        QCOMPARE(lines.first().maxLines, titleLines);
        QCOMPARE(lines.last().maxLines, 0); // the time range may wrap
    }

    void fontsFollowTheTextScale()
    {
        CardHost host;
        CardActionLog log;
        ProbeTaskBlockView card(blockAt(540, 60), task("Launch", "P-42"), log.actions(), &host);
        auto sizes = [&] {
            QList<int> result;
            for (const BlockCardLine& line : card.contentLines())
                result.append(line.font.pixelSize());
            return result;
        };
        // Title 12, project 10, time 10.
        QCOMPARE(sizes(), (QList<int>{12, 10, 10}));
        // The title is medium weight.
        QCOMPARE(card.contentLines().first().font.weight(), QFont::Medium);
        CardHost::setTextScale(&card, 1.5);
        // Each size is scaled by 1.5: 18, 15, 15.
        QCOMPARE(sizes(), (QList<int>{18, 15, 15}));
    }

    void aScreenReaderSeesOneButtonWithTheCardsActions()
    {
        CardHost host;
        CardActionLog log;
        auto* known = new TaskBlockView(blockAt(540, 90), task(), log.actions(), &host);
        // A block with no task.
        auto* unknown = new TaskBlockView(blockAt(660, 30), std::nullopt, log.actions(), &host);

        QAccessibleInterface* knownElement = QAccessible::queryAccessibleInterface(known);
        QVERIFY(knownElement);
        QCOMPARE(knownElement->role(), QAccessible::Button);
        // The name is the title and the time range, joined by a comma.
        QCOMPARE(knownElement->text(QAccessible::Name), "Write the report, " + timeRange(540, 630));
        // The card's inner parts are not offered as children.
        QCOMPARE(knownElement->childCount(), 0);
        // The unknown task's name uses a lower-case task, unlike the visible title.
        QCOMPARE(QAccessible::queryAccessibleInterface(unknown)->text(QAccessible::Name),
                 "Unknown task, " + timeRange(660, 690));

        QAccessibleActionInterface* actions = knownElement->actionInterface();
        QVERIFY(actions);
        // Only Delete and Change color; Rename belongs to the standalone card.
        QCOMPARE(actions->actionNames(), (QStringList{"Delete", "Change color"}));
        actions->doAction("Change color");
        actions->doAction("Delete");
        actions->doAction("Rename"); // not offered here: nothing happens
        QCOMPARE(log.calls, (QStringList{"color", "delete"}));
    }
};

QTEST_MAIN(TestTaskBlockView)
#include "tst_taskblockview.moc"
