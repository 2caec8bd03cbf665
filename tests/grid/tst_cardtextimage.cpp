// Cards keep their texts as images. What shows must always be what the card paints from scratch,
// whatever changed since the image was made, and the image must look like the texts drawn directly.

#include "CardTestHost.h"
#include "GridFixture.h"

#include "grid/CalendarEventView.h"
#include "grid/ForegroundImage.h"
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

constexpr qint64 cardStart = 540;
constexpr qint64 cardDuration = 60;

// A change the card follows on its own, applied to the host that shows it.
using Change = std::function<void(CardHost& host, QWidget* card)>;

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
        static CardActionLog log;
        auto* view = new TaskBlockView(block, task, log.actions(), &host);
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
    QImage image(host.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    static_cast<QWidget&>(host).render(&image);
    const QRect place = card->geometry();
    return image.copy(QRect(place.topLeft() * scale, place.size() * scale));
}

qsizetype differingPixels(const QImage& a, const QImage& b)
{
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
    const QRect changed(place.topLeft(), QSize(width, place.height()));
    if (auto* block = qobject_cast<BlockCard*>(card))
        block->setBaseGeometry(changed);
    else
        card->setGeometry(changed);
}

} // namespace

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
        fixture.state->setShowCurrentTimeLine(false);
        fixture.state->setTextScale(1.0);
        store::StandaloneBlock block = fixture.store().addStandaloneBlock("Lunch", fixture.state->selectedDate(), 600, 60, 3);
        const auto paintedPane = [&] {
            auto* view = new ScheduleGridView(fixture.state.get());
            view->resize(700, 900);
            view->show();
            QCoreApplication::processEvents();
            return view;
        };
        std::unique_ptr<ScheduleGridView> shown(paintedPane());
        const QImage before = shown->content()->grab().toImage();

        block.title = title;
        block.startTime = start;
        block.colorIndex = colorIndex;
        fixture.store().updateStandaloneBlock(block);
        QCoreApplication::processEvents();
        const QImage after = shown->content()->grab().toImage();
        // A pane whose cards were never painted before.
        std::unique_ptr<ScheduleGridView> fresh(paintedPane());
        const QImage expected = fresh->content()->grab().toImage();

        QVERIFY(differingPixels(before, expected) > 0);
        QCOMPARE(differingPixels(after, expected), 0);
    }

    void aChangedCardShowsWhatAFreshCardPaints_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("scale");
        QTest::addColumn<Change>("change");
        const QList<std::pair<const char*, Change>> changes{
            {"dark", [](CardHost& host, QWidget*) { host.setPalette(CardHost::appearance(true)); }},
            {"larger text", [](CardHost&, QWidget* card) { CardHost::setTextScale(card, 1.3); }},
            // The title no longer fits one row: laid out again.
            {"narrow", [](CardHost&, QWidget* card) { setWidth(card, 150); }},
            // Every text still fits: the rows stay, the card does not.
            {"wider", [](CardHost&, QWidget* card) { setWidth(card, CardHost::hostWidth - 40); }},
            {"taller", [](CardHost&, QWidget* card) {
                 QRect place = CardHost::placeFor(cardStart, cardDuration + 30);
                 if (auto* block = qobject_cast<BlockCard*>(card))
                     block->setBaseGeometry(place);
                 else
                     card->setGeometry(place);
             }},
        };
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
        change(shown, card);
        QCoreApplication::processEvents();
        const QImage after = cardPixels(shown, card, scale);

        // The same change made before the card was ever painted.
        CardHost fresh;
        QWidget* freshCard = addCard(fresh, kind);
        change(fresh, freshCard);
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        QCoreApplication::processEvents();
        const QImage expected = cardPixels(fresh, freshCard, scale);

        QVERIFY2(differingPixels(before, expected) > 0, "the change must show");
        QCOMPARE(differingPixels(after, expected), 0);
    }

    void theImageLooksLikeTheTextsDrawnDirectly_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<QPointF>("origin");
        QTest::newRow("whole points") << 1 << QPointF(10, 8);
        QTest::newRow("fractional points") << 1 << QPointF(10.3, 7.6);
        QTest::newRow("two pixels per point") << 2 << QPointF(10.3, 7.6);
        QTest::newRow("two pixels per point, half points") << 2 << QPointF(10.5, 7.5);
    }

    void theImageLooksLikeTheTextsDrawnDirectly()
    {
        QFETCH(int, scale);
        QFETCH(QPointF, origin);
        QFont font;
        font.setPointSizeF(12);
        const auto draw = [&](QPainter& painter) {
            painter.setFont(font);
            painter.setPen(QColor(30, 60, 200, 220));
            painter.drawText(origin + QPointF(0, 14), QStringLiteral("Write the report \u2013 9:00"));
            painter.setPen(QColor(20, 20, 20, 160));
            painter.drawText(origin + QPointF(0, 30), QStringLiteral("Finance, gjpqy"));
        };
        const QRectF bounds(4.5, 2.25, 190, 44); // cuts nothing of the texts, starts off the pixel grid
        const auto canvas = [&] {
            QImage image(QSize(210, 50) * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(QColor(180, 200, 170));
            return image;
        };

        QImage direct = canvas();
        {
            QPainter painter(&direct);
            painter.translate(3, 0); // a card placed at a whole point, as the grid places them
            draw(painter);
        }
        ForegroundImage image;
        QImage cached = canvas();
        QImage again = canvas();
        for (QImage* target : {&cached, &again}) {
            QPainter painter(target);
            painter.translate(3, 0);
            image.paint(painter, bounds, QStringLiteral("same"), draw);
        }

        int worst = 0;
        qsizetype inked = 0;
        for (int y = 0; y < direct.height(); ++y) {
            for (int x = 0; x < direct.width(); ++x) {
                const QColor a = direct.pixelColor(x, y);
                const QColor b = cached.pixelColor(x, y);
                worst = std::max(worst, test::colorDistance(a, b));
                inked += a != QColor(180, 200, 170);
            }
        }
        QVERIFY(inked > 100);
        // Blending the texts into a clear image first and then onto the card rounds once more.
        QVERIFY2(worst <= 2, qPrintable(QStringLiteral("largest difference %1").arg(worst)));
        QCOMPARE(again, cached);
    }

    void theImageIsMadeAgainWhenItsKeyChanges()
    {
        ForegroundImage image;
        QColor ink = Qt::red;
        const auto draw = [&](QPainter& painter) { painter.fillRect(QRectF(0, 0, 10, 10), ink); };
        const auto paintWith = [&](const QString& key) {
            QImage target(20, 20, QImage::Format_ARGB32_Premultiplied);
            target.fill(Qt::white);
            QPainter painter(&target);
            image.paint(painter, QRectF(0, 0, 10, 10), key, draw);
            painter.end();
            return target.pixelColor(5, 5);
        };
        QCOMPARE(paintWith("red"), QColor(Qt::red));
        ink = Qt::blue;
        QCOMPARE(paintWith("blue"), QColor(Qt::blue));
        image.clear();
        ink = Qt::green;
        QCOMPARE(paintWith("blue"), QColor(Qt::green));
    }
};

QTEST_MAIN(TestCardTextImage)
#include "tst_cardtextimage.moc"
