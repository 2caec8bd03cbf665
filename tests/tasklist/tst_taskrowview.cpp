/*
 * Tests individual task rows: the drag a row starts, the drag preview image, row heights, the
 * deadline label and the hover highlight. A drag must carry exactly the task's ID and title as
 * JSON under one MIME type, whichever category the row is listed under, and headers must start
 * none. The checks read real pixels from drag pixmaps and grabbed viewport images and compare them
 * with theme colours resolved against the sections view's palette, and compare row heights with
 * TaskListMetrics for the same text scale.
 */
#include "TaskListFixture.h"
#include "TestSupport.h"

#include "style/BlockPalette.h"
#include "style/Theme.h"
#include "sources/TaskDragItem.h"
#include "tasklist/TaskListMetrics.h"
#include "tasklist/TaskRowView.h"

#include <QDrag>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QTest>

#include <memory>

using namespace hourlet;
using hourlet::sources::TaskCategory;
using hourlet::test::AppStateSandbox;
using hourlet::test::task;
using hourlet::test::TaskListFixture;
using Kind = hourlet::tasklist::TaskListItem::Kind;

namespace {

// Long enough to wrap past two lines at the test width, which exercises the two-line cap on rows.
const QString longTitle = QStringLiteral("Write the long overdue summary of every decision the planning group "
                                         "took over the spring, with owners, dates and the open questions that "
                                         "still need an answer before the autumn review");

// makeDrag returns a drag the caller owns, so it is wrapped at once; null results are checked by
// the callers.
std::unique_ptr<QDrag> dragOf(TaskListFixture& list, TaskCategory category, const QString& id)
{
    const int index = list.find(Kind::task, category, id);
    return std::unique_ptr<QDrag>(list.sections().makeDrag(index));
}

// Scans every pixel of the area, including the bottom and right edges that QRect reports
// inclusively, and returns at the first match; each colour channel must lie within the tolerance,
// and alpha is ignored.
bool containsColour(const QImage& image, const QRect& area, const QColor& colour, int tolerance)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) <= tolerance && std::abs(pixel.green() - colour.green()) <= tolerance
                && std::abs(pixel.blue() - colour.blue()) <= tolerance)
                return true;
        }
    }
    return false;
}

} // namespace

class TestTaskRowView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppStateSandbox::enter(); }
    void init() { AppStateSandbox::reset(); }

    void aDragCarriesExactlyTheTask_data()
    {
        QTest::addColumn<QString>("title");
        // Titles the JSON must escape or keep intact: quotes, backslashes, characters beyond
        // ASCII, an empty string, and control characters.
        QTest::newRow("quotes, backslash and letters beyond ASCII")
            << QStringLiteral("Ask \"Zoë\" about C:\\plans\\räksmörgås — 東京 ✓");
        QTest::newRow("empty title") << QString();
        QTest::newRow("line break and tab") << QStringLiteral("first\nsecond\tthird");
    }

    void aDragCarriesExactlyTheTask()
    {
        QFETCH(QString, title);
        TaskListFixture list;
        list.setTasks({task("T-1").titled(title).today()});
        // Listed under Today and under Anytime: either row drags the same task.
        list.click(list.find(Kind::categoryHeader, TaskCategory::anytime));
        list.click(list.find(Kind::areaHeader, TaskCategory::anytime, "__no_area__"));

        for (TaskCategory category : {TaskCategory::today, TaskCategory::anytime}) {
            const auto drag = dragOf(list, category, "T-1");
            QVERIFY(drag);
            const QMimeData* data = drag->mimeData();
            // One format only, and the JSON holds exactly two keys, so nothing beyond the ID and
            // title travels with the drag.
            QCOMPARE(data->formats(), QStringList{sources::TaskDragItem::mimeType()});
            const QJsonObject json = QJsonDocument::fromJson(data->data(sources::TaskDragItem::mimeType())).object();
            QCOMPARE(json.value("taskUUID").toString(), QStringLiteral("T-1"));
            QCOMPARE(json.value("title").toString(), title);
            QCOMPARE(json.size(), 2);
            // The round trip through fromMimeData must give back the same ID and title.
            QCOMPARE(sources::TaskDragItem::fromMimeData(data), (sources::TaskDragItem{"T-1", title}));
            QVERIFY(!drag->pixmap().isNull());
        }
        // Headers start no drag.
        QVERIFY(!list.sections().makeDrag(list.find(Kind::categoryHeader, TaskCategory::today)));
    }

    void thePreviewShowsTheProjectDotOnlyWithAProject()
    {
        TaskListFixture list;
        // A and B share a title, so their previews can differ only by the project dot.
        list.setTasks({task("A").titled("Same title").today().inProject("P-1", "Launch"),
                       task("B").titled("Same title").today(),
                       task("C").titled("Other title").today().inProject("P-1", "Launch")});
        const auto withProject = dragOf(list, TaskCategory::today, "A");
        const auto without = dragOf(list, TaskCategory::today, "B");
        QVERIFY(withProject && without);

        // Dot (8) and spacing (8) are all that differ.
        QCOMPARE(withProject->pixmap().width() - without->pixmap().width(), 16);
        const QImage image = withProject->pixmap().toImage();
        const int margin = tasklist::TaskRowView::previewShadowMargin;
        const QColor dot = style::projectColor("P-1").resolve(list.sections().palette());
        // Past the shadow margin and the 12 of left padding, 4 more reaches the middle of the
        // 8-wide dot, sampled at half height.
        QCOMPARE(image.pixelColor(margin + 12 + 4, image.height() / 2).rgb(), dot.rgb());
        const QImage plain = without->pixmap().toImage();
        // A tolerance of 2 allows for rounding but no shape tinted like the dot.
        QVERIFY(!containsColour(plain, plain.rect(), dot, 2));
        // Tasks of one project share the colour.
        const QImage other = dragOf(list, TaskCategory::today, "C")->pixmap().toImage();
        // C has a different title but the same project, and its dot has the same colour.
        QCOMPARE(other.pixelColor(margin + 12 + 4, other.height() / 2).rgb(), dot.rgb());
    }

    void longTitlesAreCut()
    {
        TaskListFixture list;
        list.setTasks({task("Short").today(), task("Long").titled(longTitle).today(),
                       task("Two").titled("Prepare the slides for Thursday's review meeting with design").today()});
        // Metrics at scale 1.0 give the expected heights for one- and two-line rows.
        const tasklist::TaskListMetrics metrics(1.0);
        auto height = [&](const QString& id) {
            return list.sections().itemRect(list.find(Kind::task, TaskCategory::today, id)).height();
        };
        QCOMPARE(height("Short"), metrics.rowHeight(1, false));
        QCOMPARE(height("Two"), metrics.rowHeight(2, false));
        // The long title would need more than two lines but its row is capped at two.
        QCOMPARE(height("Long"), metrics.rowHeight(2, false));

        // The preview keeps one line, however long the title.
        QCOMPARE(dragOf(list, TaskCategory::today, "Long")->pixmap().height(),
                 dragOf(list, TaskCategory::today, "Short")->pixmap().height());
        // The preview width is capped: at most the title maximum plus padding and shadow margin on
        // both sides plus 16 for a dot and its spacing.
        QVERIFY(dragOf(list, TaskCategory::today, "Long")->pixmap().width()
                <= tasklist::TaskRowView::previewTitleMaxWidth + 2 * (12 + tasklist::TaskRowView::previewShadowMargin) + 16);

        // Rows follow the text scale.
        list.state->setTextScale(1.5);
        // After setting the text scale, row heights match metrics built for 1.5.
        QCOMPARE(height("Short"), tasklist::TaskListMetrics(1.5).rowHeight(1, false));
    }

    void theDeadlineLabelFollowsTheSetting_data()
    {
        QTest::addColumn<int>("dueIn");
        QTest::addColumn<bool>("showDates");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("red");

        QTest::newRow("due today") << 0 << true << "Today" << false;
        // An empty label column skips the text check; overdue labels are checked only for presence
        // and colour.
        QTest::newRow("overdue") << -3 << true << "" << true;
        QTest::newRow("overdue, dates hidden") << -3 << false << "" << false;
        QTest::newRow("due later, dates hidden") << 20 << false << "" << false;
    }

    void theDeadlineLabelFollowsTheSetting()
    {
        QFETCH(int, dueIn);
        QFETCH(bool, showDates);
        QFETCH(QString, label);
        QFETCH(bool, red);

        TaskListFixture list;
        list.state->setShowDates(showDates);
        list.setTasks({task("Due").today().dueIn(dueIn), task("Undated").today()});
        const int index = list.find(Kind::task, TaskCategory::today, "Due");
        const tasklist::TaskListItem& item = list.sections().items().at(index);
        // A deadline label exists only when dates are shown.
        QCOMPARE(item.deadlineLabel.has_value(), showDates);
        if (!label.isEmpty())
            QCOMPARE(*item.deadlineLabel, label);
        // A task without a deadline never gets a label, whatever the setting.
        QVERIFY(!list.sections().items().at(list.find(Kind::task, TaskCategory::today, "Undated")).deadlineLabel);

        const QImage shown = list.sections().viewport()->grab().toImage();
        const QRect row = list.sections().itemRect(index);
        const QColor warning = style::Theme::warningRed().resolve(list.sections().palette());
        // The tolerance of 40 allows for antialiased text edges drawn in the warning colour.
        QCOMPARE(containsColour(shown, row, warning, 40), red);
    }

    void theRowUnderThePointerIsHighlighted()
    {
        TaskListFixture list;
        list.setTasks({task("Hover me").today()});
        QWidget* viewport = list.sections().viewport();
        const int row = list.find(Kind::task, TaskCategory::today, "Hover me");
        const QRect rect = list.sections().itemRect(row);
        const QColor background = style::Theme::sidebarBackground().resolve(list.sections().palette());
        auto highlighted = [&] {
            // Sampled 8 inside the row's left edge, where a highlight would replace the plain
            // sidebar background.
            return viewport->grab().toImage().pixelColor(rect.left() + 8, rect.center().y()) != background;
        };
        QVERIFY(!highlighted());

        // The outer margin, outside the highlight itself, already counts.
        QTest::mouseMove(viewport, QPoint(rect.left() + 2, rect.center().y()));
        // Hover follows mouse events, so the check polls until hoveredItem reports the row.
        QTRY_COMPARE(list.sections().hoveredItem(), row);
        QVERIFY(highlighted());

        QTest::mouseMove(viewport, list.sections().itemRect(list.find(Kind::categoryHeader, TaskCategory::today)).center());
        // Over a category header no row is hovered, hoveredItem is -1 and the highlight is gone.
        QTRY_COMPARE(list.sections().hoveredItem(), -1);
        QVERIFY(!highlighted());
    }
};

QTEST_MAIN(TestTaskRowView)
#include "tst_taskrowview.moc"
