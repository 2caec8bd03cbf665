// Cards keep their texts laid out (and the grid keeps them in its layer images). What shows must
// always be what the card paints from scratch, whatever changed since the texts were laid out.

#include "CardTestHost.h"
#include "GridFixture.h"

#include "grid/CalendarEventView.h"
#include "grid/ScheduleGridContent.h"
#include "grid/ScheduleGridView.h"
#include "grid/TaskBlockView.h"

#include <QPainter>
#include <QTest>

#include <functional>

using namespace hourlet;
using namespace hourlet::grid;
using hourlet::test::CardActionLog;
using hourlet::test::CardHost;

namespace {

enum class Kind { task, event };

// Selects which card addCard builds: a task time block card or a calendar event card.
constexpr qint64 cardStart = 540;
// Both kinds of card cover the same start and duration, so placeFor gives them the same rectangle,
// and the width and height changes below start from it.
constexpr qint64 cardDuration = 60;

// A change the card follows on its own, applied to the host that shows it.
using Change = std::function<void(CardHost& host, QWidget* card)>;

// Builds the card as a child of the host and shows it. The titles are long enough that a 150-wide
// card can no longer fit them on one row.
QWidget* addCard(CardHost& host, Kind kind)
{
    QWidget* card = nullptr;
    if (kind == Kind::task) {
        sources::TaskItem task;
        task.id = "T1";
        task.title = "Write the quarterly report for the board";
        task.projectName = "Finance";
        task.projectUUID = "P-1";
        const store::TimeBlock block{.id = "B1", .taskUUID = "T1", .date = "2026-03-02", .startTime = cardStart,
                                     .duration = cardDuration, .colorIndex = 3};
        // Static, so the log whose actions the view keeps outlives every card made in the run, and
        // all cards share it.
        static CardActionLog log;
        auto* view = new TaskBlockView(block, task, log.actions(), &host);
        // Task cards are placed with setBaseGeometry and event cards with setGeometry. setWidth
        // and the "taller" change use the same split through qobject_cast<BlockCard*>.
        view->setBaseGeometry(CardHost::placeFor(cardStart, cardDuration));
        card = view;
    } else {
        const sources::CalendarEvent event{"E1", "Budget review with the whole team", cardStart, cardDuration,
                                           Qt::blue, false};
        card = new CalendarEventView(event, std::nullopt, std::nullopt, &host);
        card->setGeometry(CardHost::placeFor(cardStart, cardDuration));
    }
    card->show();
    return card;
}

// The card's pixels as the host shows them at the scale, on the host's own background.
QImage cardPixels(CardHost& host, QWidget* card, int scale)
{
    // The image is in device pixels and its ratio is the scale, so render paints in logical
    // coordinates. For example, a 400x300 host at scale 2 gives an 800x600 image.
    QImage image(host.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // The transparent fill leaves anything the host does not paint identical in both images.
    image.fill(Qt::transparent);
    // The cast makes name lookup start at QWidget, so QWidget::render is the one called.
    static_cast<QWidget&>(host).render(&image);
    const QRect place = card->geometry();
    // Geometry is logical, so it is multiplied by the scale. A card at (10,20) sized 100x50 at
    // scale 2 copies the device rectangle (20,40,200,100).
    return image.copy(QRect(place.topLeft() * scale, place.size() * scale));
}

qsizetype differingPixels(const QImage& a, const QImage& b)
{
    // Images of different sizes count as the largest value, which never compares equal to 0.
    if (a.size() != b.size())
        return std::numeric_limits<qsizetype>::max();
    qsizetype count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    }
    return count;
}

void setWidth(QWidget* card, int width)
{
    const QRect place = CardHost::placeFor(cardStart, cardDuration);
    // Keeps the card's top left and height from placeFor and changes only the width.
    const QRect changed(place.topLeft(), QSize(width, place.height()));
    if (auto* block = qobject_cast<BlockCard*>(card))
        block->setBaseGeometry(changed);
    else
        card->setGeometry(changed);
}

} // namespace

// These declarations let Kind and Change serve as QTest column types and be read with QFETCH.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Change)

class TestCardTextImage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        test::enterCardSandbox();
        test::GridFixture::enterSandbox();
    }

    // The grid makes a new card for a block that changed; what shows is the new block's texts.
    void aBlockChangedInTheStoreShowsItsNewTexts_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("colorIndex");
        QTest::newRow("title") << "Dentist appointment" << qint64(600) << qint64(3);
        QTest::newRow("time") << "Lunch" << qint64(630) << qint64(3);
        QTest::newRow("colour") << "Lunch" << qint64(600) << qint64(7);
    }

    void aBlockChangedInTheStoreShowsItsNewTexts()
    {
        QFETCH(QString, title);
        QFETCH(qint64, start);
        QFETCH(qint64, colorIndex);
        test::GridFixture fixture;
        // The time line is turned off and the text scale fixed, so panes grabbed at different
        // moments should differ only through the block.
        fixture.state->setShowCurrentTimeLine(false);
        fixture.state->setTextScale(1.0);
        store::StandaloneBlock block = fixture.store().addStandaloneBlock("Lunch", fixture.state->selectedDate(), 600, 60, 3);
        // Shows a new pane and processes events so its cards are laid out and painted before any
        // grab. The caller owns the returned view.
        const auto paintedPane = [&] {
            auto* view = new ScheduleGridView(fixture.state.get());
            view->resize(700, 900);
            view->show();
            QCoreApplication::processEvents();
            return view;
        };
        std::unique_ptr<ScheduleGridView> shown(paintedPane());
        const QImage before = shown->content()->grab().toImage();

        // The block is the copy returned by addStandaloneBlock. Each row changes one of its title,
        // start or colour, and updateStandaloneBlock writes it back.
        block.title = title;
        block.startTime = start;
        block.colorIndex = colorIndex;
        fixture.store().updateStandaloneBlock(block);
        QCoreApplication::processEvents();
        const QImage after = shown->content()->grab().toImage();
        // A pane whose cards were never painted before.
        std::unique_ptr<ScheduleGridView> fresh(paintedPane());
        const QImage expected = fresh->content()->grab().toImage();

        // Without this check, a change that never showed would pass the comparison below.
        QVERIFY(differingPixels(before, expected) > 0);
        QCOMPARE(differingPixels(after, expected), 0);
    }

    void aChangedCardShowsWhatAFreshCardPaints_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("scale");
        QTest::addColumn<Change>("change");
        // Each change is paired with the name used in the row names.
        const QList<std::pair<const char*, Change>> changes{
            {"dark", [](CardHost& host, QWidget*) { host.setPalette(CardHost::appearance(true)); }},
            {"larger text", [](CardHost&, QWidget* card) { CardHost::setTextScale(card, 1.3); }},
            // The title no longer fits one row: laid out again.
            {"narrow", [](CardHost&, QWidget* card) { setWidth(card, 150); }},
            // Every text still fits: the rows stay, the card does not.
            {"wider", [](CardHost&, QWidget* card) { setWidth(card, CardHost::hostWidth - 40); }},
            {"taller", [](CardHost&, QWidget* card) {
                 // The same start as the other changes, but 30 minutes longer.
                 QRect place = CardHost::placeFor(cardStart, cardDuration + 30);
                 if (auto* block = qobject_cast<BlockCard*>(card))
                     block->setBaseGeometry(place);
                 else
                     card->setGeometry(place);
             }},
        };
        // Each change runs for both kinds at scales 1 and 2. The selected and hovered rows are
        // added for time blocks only, giving 12 rows per scale.
        for (int scale : {1, 2}) {
            for (const auto& [name, change] : changes) {
                QTest::addRow("time block, %s, scale %d", name, scale) << Kind::task << scale << change;
                QTest::addRow("event, %s, scale %d", name, scale) << Kind::event << scale << change;
            }
            QTest::addRow("time block, selected, scale %d", scale)
                << Kind::task << scale << Change([](CardHost&, QWidget* card) { qobject_cast<BlockCard*>(card)->setSelected(true); });
            QTest::addRow("time block, hovered, scale %d", scale)
                << Kind::task << scale << Change([](CardHost&, QWidget* card) { CardHost::enter(card, QPoint(20, 20)); });
        }
    }

    void aChangedCardShowsWhatAFreshCardPaints()
    {
        QFETCH(Kind, kind);
        QFETCH(int, scale);
        QFETCH(Change, change);

        CardHost shown;
        QWidget* card = addCard(shown, kind);
        shown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown));
        const QImage before = cardPixels(shown, card, scale);
        // This card was painted before the change, so what shows after it must not come from texts
        // laid out earlier.
        change(shown, card);
        QCoreApplication::processEvents();
        const QImage after = cardPixels(shown, card, scale);

        // The same change made before the card was ever painted.
        CardHost fresh;
        QWidget* freshCard = addCard(fresh, kind);
        // Here the change is applied before the first show, so the first paint already includes
        // it.
        change(fresh, freshCard);
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        QCoreApplication::processEvents();
        const QImage expected = cardPixels(fresh, freshCard, scale);

        QVERIFY2(differingPixels(before, expected) > 0, "the change must show");
        QCOMPARE(differingPixels(after, expected), 0);
    }
};

QTEST_MAIN(TestCardTextImage)
#include "tst_cardtextimage.moc"
