// The grid keeps what its layers paint as images and paints again only the rows a change touches.
// Whatever changes, the pane must show exactly what a pane built afresh shows: a stale row, a row
// not repainted, or an image kept across a change of colours, fonts or scale would differ.
// Run once as it is and once at two device pixels per point (QT_SCALE_FACTOR=2, see CMakeLists).

#include "CardTestHost.h"
#include "GridFixture.h"
#include "TestSupport.h"

#include "grid/ScheduleGridContent.h"
#include "grid/ScheduleGridView.h"
#include "grid/StandaloneBlockView.h"
#include "grid/TaskBlockView.h"
#include "platform/Clock.h"
#include "platform/LocaleChangeNotifier.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QMouseEvent>
#include <QBackingStore>
#include <QTest>

#include <functional>

using namespace hourlet;
using grid::ScheduleGridView;

namespace {

struct Pane {
    test::GridFixture& fixture;
    ScheduleGridView& view;
    grid::ScheduleGridContent* content() const { return view.content(); }
};

// A change made to the state the panes show, or to one pane.
using Change = std::function<void(Pane& pane)>;

const QSize paneSize(720, 900);

// What the window shows now: the pixels Qt's repaints left in its backing store, at its pixel
// scale. (A grab of the screen would show only a part of it at two pixels per point.)
QImage onScreen(const QWidget& window)
{
    // Queued reactions (a new time format) post their repaints in turn.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    const auto* pixels = dynamic_cast<const QImage*>(window.backingStore()->paintDevice());
    // A copy of its own: the store goes on painting into the image it holds.
    return pixels ? pixels->copy().convertToFormat(QImage::Format_RGB32) : QImage();
}

// A crowded day: blocks and events over one another, a dashed standalone block among them.
void fillDay(test::GridFixture& fixture)
{
    fixture.tasks->setTaskIDs({"a", "b", "c", "d", "e", "f"});
    store::ScheduleStore& store = fixture.store();
    const QDateTime day = fixture.state->selectedDate();
    const QDateTime next = day.addDays(1);
    // The next day's blocks first: the store lists what is added whatever its day.
    store.addTimeBlock("a", next, 600, 90);
    store.addStandaloneBlock("Tomorrow", next, 660, 45, 5);
    auto reload = store.loadBlocks(day);
    test::waitFor(std::move(reload));

    const QList<std::pair<qint64, qint64>> times{{540, 60}, {570, 90}, {600, 30}, {615, 120}, {660, 15}, {700, 45},
                                                 {720, 60}, {780, 30}, {800, 75}, {900, 45}};
    for (qsizetype i = 0; i < times.size(); ++i) {
        store::TimeBlock block = store.addTimeBlock(QStringLiteral("abcdef").at(i % 6), day, times[i].first, times[i].second);
        if (i % 3 == 0) {
            block.colorIndex = i;
            store.updateTimeBlock(block);
        }
    }
    store.addStandaloneBlock("Lunch with the whole team", day, 585, 60, 2);
    store.addStandaloneBlock("Call", day, 705, 30, 8);
    store.addStandaloneBlock("Review", day, 840, 90, 11);
    fixture.state->calendarProvider()->setEvents({
        {"x1", "Standup", 550, 30, Qt::blue, false},
        {"x2", "Planning for the next quarter", 600, 120, Qt::red, false},
        {"x3", "One to one", 690, 45, Qt::green, false},
        {"x4", "Early", 500, 70, Qt::blue, false},
    });
}

store::TimeBlock timeBlock(test::GridFixture& fixture, qsizetype index)
{
    return fixture.store().timeBlocks().at(index);
}

store::StandaloneBlock standalone(test::GridFixture& fixture, qsizetype index)
{
    return fixture.store().standaloneBlocks().at(index);
}

grid::TaskBlockView* cardOf(Pane& pane, const QString& id)
{
    for (grid::TaskBlockView* card : pane.content()->timeBlockCards()) {
        if (card->blockID() == id)
            return card;
    }
    return nullptr;
}

void restoreLook()
{
    QApplication::setPalette(test::CardHost::appearance(false));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

} // namespace

Q_DECLARE_METATYPE(Change)

class TestGridLayers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        test::GridFixture::enterSandbox();
        restoreLook();
    }

    void cleanup() { restoreLook(); }

    // The change is made to the state, and also to each pane where "pane" says so (the pointer,
    // the editor, the pane's width); then the shown pane is compared with one built afresh.
    void aChangeShowsWhatAFreshPaneShows_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("pane");
        QTest::addColumn<bool>("shows"); // the pane looks otherwise than before the change

        const auto store = [](const std::function<void(test::GridFixture&)>& edit) {
            return Change([edit](Pane& pane) { edit(pane.fixture); });
        };
        QTest::newRow("block moved") << store([](test::GridFixture& f) {
            store::TimeBlock block = timeBlock(f, 3);
            block.startTime = 870;
            f.store().updateTimeBlock(block);
        }) << false << true;
        QTest::newRow("block resized") << store([](test::GridFixture& f) {
            store::TimeBlock block = timeBlock(f, 1);
            block.duration = 30;
            f.store().updateTimeBlock(block);
        }) << false << true;
        QTest::newRow("block recoloured") << store([](test::GridFixture& f) {
            store::TimeBlock block = timeBlock(f, 4);
            block.colorIndex = 7;
            f.store().updateTimeBlock(block);
        }) << false << true;
        QTest::newRow("standalone block retitled") << store([](test::GridFixture& f) {
            store::StandaloneBlock block = standalone(f, 0);
            block.title = "Lunch";
            f.store().updateStandaloneBlock(block);
        }) << false << true;
        QTest::newRow("block deleted") << store([](test::GridFixture& f) {
            f.store().deleteTimeBlock(timeBlock(f, 2).id);
        }) << false << true;
        QTest::newRow("block added") << store([](test::GridFixture& f) {
            f.store().addTimeBlock("f", f.state->selectedDate(), 630, 45);
        }) << false << true;
        QTest::newRow("events changed") << store([](test::GridFixture& f) {
            f.state->calendarProvider()->setEvents({
                {"x1", "Standup", 550, 30, Qt::blue, false},
                {"x3", "One to one", 690, 45, Qt::green, false},
                {"x5", "Dentist", 960, 30, Qt::blue, false},
            });
        }) << false << true;
        QTest::newRow("events in another order") << store([](test::GridFixture& f) {
            QList<sources::CalendarEvent> events = f.state->calendarProvider()->events();
            std::reverse(events.begin(), events.end());
            f.state->calendarProvider()->setEvents(events);
        }) << false << true;
        QTest::newRow("another day") << store([](test::GridFixture& f) {
            f.state->calendarProvider()->setEvents({{"y1", "Workshop", 780, 60, Qt::blue, false}});
            test::waitFor(f.state->changeDay(1));
        }) << false << true;
        QTest::newRow("earlier start hour") << store([](test::GridFixture& f) { f.state->setStartHour(8); }) << false << true;
        QTest::newRow("larger text") << store([](test::GridFixture& f) { f.state->setTextScale(1.3); }) << false << true;
        QTest::newRow("selected") << store([](test::GridFixture& f) {
            f.state->setSelectedBlockID(timeBlock(f, 3).id);
        }) << false << true;
        QTest::newRow("dark") << Change([](Pane&) { QApplication::setPalette(test::CardHost::appearance(true)); })
                              << false << true;
        QTest::newRow("time format") << Change([](Pane&) {
            QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
            Q_EMIT platform::LocaleChangeNotifier::instance()->localeChanged();
        }) << false << true;
        QTest::newRow("narrower") << Change([](Pane& pane) { pane.view.resize(paneSize - QSize(53, 0)); }) << true << true;
        // The rows both heights share are kept, the new ones painted.
        QTest::newRow("taller") << Change([](Pane& pane) { pane.view.resize(paneSize + QSize(0, 70)); }) << true << true;
        QTest::newRow("shorter, then taller") << Change([](Pane& pane) {
            pane.view.resize(paneSize - QSize(0, 120));
            onScreen(pane.view);
            pane.view.resize(paneSize + QSize(0, 40));
        }) << true << true;
        QTest::newRow("hovered") << Change([](Pane& pane) {
            test::CardHost::enter(cardOf(pane, timeBlock(pane.fixture, 3).id), QPoint(30, 30));
        }) << true << true;
        QTest::newRow("hovered, then left") << Change([](Pane& pane) {
            QWidget* card = cardOf(pane, timeBlock(pane.fixture, 3).id);
            test::CardHost::enter(card, QPoint(30, 30));
            QCoreApplication::processEvents();
            test::CardHost::leave(card);
        }) << true << false;
        QTest::newRow("title being edited") << Change([](Pane& pane) {
            pane.content()->standaloneBlockCards().first()->beginEditing();
        }) << true << true;
        QTest::newRow("block being dragged") << Change([](Pane& pane) {
            QWidget* card = cardOf(pane, timeBlock(pane.fixture, 1).id);
            QWidget* window = card->window();
            const QPoint start = card->mapTo(window, card->rect().center());
            QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, start);
            for (int dy = 20; dy <= 120; dy += 20)
                QTest::mouseMove(window->windowHandle(), start + QPoint(0, dy));
        }) << true << true;
    }

    void aChangeShowsWhatAFreshPaneShows()
    {
        QFETCH(Change, change);
        QFETCH(bool, pane);
        QFETCH(bool, shows);
        const platform::ScopedClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 10)));
        test::GridFixture fixture;
        fillDay(fixture);

        ScheduleGridView shownView(fixture.state.get());
        shownView.resize(paneSize);
        shownView.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shownView));
        Pane shown{fixture, shownView};
        const QImage before = onScreen(shownView);

        change(shown);
        const QImage after = onScreen(shownView);

        ScheduleGridView freshView(fixture.state.get());
        freshView.resize(shownView.size());
        freshView.show();
        QVERIFY(QTest::qWaitForWindowExposed(&freshView));
        Pane fresh{fixture, freshView};
        if (pane) {
            onScreen(freshView);
            change(fresh);
        }
        const QImage expected = onScreen(freshView);
        if (pane) {
            // A drag still running ends here, so neither pane reports it after the comparison.
            for (ScheduleGridView* view : {&shownView, &freshView})
                QTest::mouseRelease(view->windowHandle(), Qt::LeftButton, {}, QPoint(1, 1));
        }

        QVERIFY(!after.isNull());
        QCOMPARE(after.size(), expected.size());
        if (shows && after.size() == before.size())
            QVERIFY2(after != before, "the change must show");
        if (after != expected) {
            qsizetype differing = 0;
            QRect where;
            for (int y = 0; y < after.height(); ++y) {
                for (int x = 0; x < after.width(); ++x) {
                    if (after.pixel(x, y) != expected.pixel(x, y)) {
                        ++differing;
                        where |= QRect(x, y, 1, 1);
                    }
                }
            }
            QFAIL(qPrintable(QStringLiteral("%1 pixels differ within (%2, %3) %4 x %5")
                                 .arg(differing)
                                 .arg(where.x())
                                 .arg(where.y())
                                 .arg(where.width())
                                 .arg(where.height())));
        }
    }
};

// The offscreen screen is 800 by 800 pixels unless told otherwise: one large enough for the pane at
// two pixels per point, so that it is painted whole.
int main(int argc, char** argv)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({"screens": [{"name": "large", "x": 0, "y": 0, "width": 2000, "height": 2000,
                   "logicalDpi": 96, "logicalBaseDpi": 96}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", QStringLiteral("offscreen:configfile=%1").arg(config).toUtf8());
    QApplication application(argc, argv);
    TestGridLayers test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_gridlayers.moc"
