/*
 * Drives the main window's content view through its key handling, onboarding, start-up timing and
 * alert dialogs, and checks the results in the schedule store and the app state. Most tests build
 * a RunningState, which brings a store, add blocks through that store, select one, and show a
 * ContentView through ShownContent so that key presses land on a focused pane. The lookup helpers
 * search both the time and the standalone block lists by id, so a test can check a block's start,
 * update time or removal without knowing its kind. The sandbox is entered once per run and reset
 * before each test.
 */
#include "WindowTestSupport.h"

#include "state/CalendarError.h"
#include "window/ContentView.h"
#include "window/OnboardingView.h"
#include "grid/StandaloneBlockView.h"

#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>

using namespace hourlet;
using namespace hourlet::window;
using namespace hourlet::state;
using hourlet::test::AppStateSandbox;
using hourlet::test::RunningState;

namespace {

// Chooses which store call addBlock makes, so one data-driven test can run against both time
// blocks and standalone blocks.
enum class Kind { time, standalone };

// A main window's content, shown, with the keyboard focus where a click would leave it.
struct ShownContent {
    // Sizes and shows the view, then waits until the window system exposes it. It then activates
    // the window so that later key clicks reach a focused widget instead of being dropped.
    explicit ShownContent(AppState* state) : view(state)
    {
        view.resize(1000, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        // Focus goes to the panes only when panes() returns one. Tests that key-click
        // QApplication::focusWidget() rely on this starting focus.
        if (view.panes())
            view.panes()->setFocus();
    }
    // Held by value, so the view and all its children are destroyed when the test's ShownContent
    // goes out of scope.
    ContentView view;
};

// Returns the new block's id. Start and duration are minutes from midnight: with a start hour of
// 9, the first visible minute is 540. Time blocks always get the task id TASK-1 and standalone
// blocks the title Focus.
QString addBlock(store::ScheduleStore& store, const QDateTime& day, Kind kind, qint64 start, qint64 duration)
{
    if (kind == Kind::time)
        return store.addTimeBlock(QStringLiteral("TASK-1"), day, start, duration).id;
    return store.addStandaloneBlock(QStringLiteral("Focus"), day, start, duration, 2).id;
}

// Searches time blocks first, then standalone blocks, and returns the first match's start. A
// nullopt result means the id is in neither list, which the deletion tests use to prove a block
// was removed.
std::optional<qint64> startOf(store::ScheduleStore& store, const QString& id)
{
    for (const auto& block : store.timeBlocks())
        if (block.id == id)
            return block.startTime;
    for (const auto& block : store.standaloneBlocks())
        if (block.id == id)
            return block.startTime;
    return std::nullopt;
}

// Searches in the same order as startOf. Returns -1 when no block has the id.
double updatedAtOf(store::ScheduleStore& store, const QString& id)
{
    for (const auto& block : store.timeBlocks())
        if (block.id == id)
            return block.updatedAt;
    for (const auto& block : store.standaloneBlocks())
        if (block.id == id)
            return block.updatedAt;
    return -1;
}

// Returns a copy of the whole standalone block, so a test can check its title and its start from a
// single lookup.
std::optional<store::StandaloneBlock> standaloneOf(store::ScheduleStore& store, const QString& id)
{
    for (const auto& block : store.standaloneBlocks())
        if (block.id == id)
            return block;
    return std::nullopt;
}

// The card the grid shows for a standalone block.
grid::StandaloneBlockView* cardOf(const ContentView& view, const QString& id)
{
    // Only visible cards count. Until the grid has laid out the card this returns nullptr, which
    // is why callers poll it with QTRY_VERIFY.
    for (auto* card : view.findChildren<grid::StandaloneBlockView*>())
        if (card->isVisible() && card->block().id == id)
            return card;
    return nullptr;
}

// Tolerates a null box by returning an empty string, so a comparison fails cleanly once the alert
// is gone.
QString informativeText(QMessageBox* box)
{
    return box ? box->informativeText() : QString();
}

} // namespace

// Each private slot runs as a Qt Test function. A slot ending in _data supplies the rows for the
// slot of the same name without that suffix.
class TestContentView : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first test function.
    void initTestCase() { AppStateSandbox::enter(); }
    // Runs before every test function and before every data row, so each test starts from a
    // freshly reset sandbox.
    void init() { AppStateSandbox::reset(); }

    // Times are minutes from midnight, and the visible hours span startHour*60 to endHour*60, here
    // 540 to 1020. Up and Down move a block by 15 minutes, so 600 becomes 585 or 615. At 540 the
    // block cannot go up. Starting at 975 with 45 minutes it already ends at 1020. Starting at
    // 965, a move to 980 would end at 1025, so the block stops at 975. A 180-minute block in a 9
    // to 11 window of 120 minutes is placed at the first hour, 540.
    void arrowKeysMoveTheSelectedBlockInsideTheVisibleHours_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("startHour");
        QTest::addColumn<qint64>("endHour");
        QTest::addColumn<int>("key");
        QTest::addColumn<qint64>("expectedStart");
        QTest::newRow("up") << Kind::time << qint64(600) << qint64(30) << qint64(9) << qint64(17) << int(Qt::Key_Up)
                            << qint64(585);
        QTest::newRow("down") << Kind::standalone << qint64(600) << qint64(30) << qint64(9) << qint64(17)
                              << int(Qt::Key_Down) << qint64(615);
        QTest::newRow("at the first hour, up") << Kind::time << qint64(540) << qint64(60) << qint64(9) << qint64(17)
                                               << int(Qt::Key_Up) << qint64(540);
        QTest::newRow("ending at the last hour, down")
            << Kind::time << qint64(975) << qint64(45) << qint64(9) << qint64(17) << int(Qt::Key_Down) << qint64(975);
        QTest::newRow("stops at the last hour") << Kind::standalone << qint64(965) << qint64(45) << qint64(9)
                                                << qint64(17) << int(Qt::Key_Down) << qint64(975);
        QTest::newRow("longer than the hours") << Kind::standalone << qint64(700) << qint64(180) << qint64(9)
                                               << qint64(11) << int(Qt::Key_Down) << qint64(540);
    }

    // One key press, then several checks: the block's new start, that the block was written even
    // if it did not move, and that it is still selected.
    void arrowKeysMoveTheSelectedBlockInsideTheVisibleHours()
    {
        QFETCH(Kind, kind);
        QFETCH(qint64, start);
        QFETCH(qint64, duration);
        QFETCH(qint64, startHour);
        QFETCH(qint64, endHour);
        QFETCH(int, key);
        QFETCH(qint64, expectedStart);

        RunningState running;
        running.state->setStartHour(startHour);
        running.state->setEndHour(endHour);
        const QString id = addBlock(running.store(), running.state->selectedDate(), kind, start, duration);
        const double updatedBefore = updatedAtOf(running.store(), id);
        running.state->setSelectedBlockID(id);
        ShownContent content(running.state.get());
        // The spies are attached after the view is shown, so they count only the change caused by
        // the key press.
        QSignalSpy timeChanges(&running.store(), &store::ScheduleStore::timeBlocksChanged);
        QSignalSpy standaloneChanges(&running.store(), &store::ScheduleStore::standaloneBlocksChanged);

        QTest::qWait(5); // a later update time
        // Sent to whatever ShownContent left focused, normally the panes, so the key takes the
        // same route as a real press.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));

        QCOMPARE(startOf(running.store(), id), expectedStart);
        // Stored even when it stays put: the block carries a new update time and the change is told.
        QVERIFY(updatedAtOf(running.store(), id) > updatedBefore);
        // Exactly one emission across both signals, so a move must neither skip the write nor
        // write twice.
        QCOMPARE(timeChanges.count() + standaloneChanges.count(), 1);
        QCOMPARE(running.state->selectedBlockID(), std::optional<QString>(id));
    }

    // With a block selected, the arrow keys reach the block even while a scroll area has focus. A
    // line edit keeps the keys it uses itself. Without a selection, the scroll area scrolls again.
    void aSelectedBlockTakesTheKeysBeforeAScrollingPaneButNotBeforeATextField()
    {
        RunningState running;
        const QString id = addBlock(running.store(), running.state->selectedDate(), Kind::time, 600, 30);
        running.state->setSelectedBlockID(id);
        ShownContent content(running.state.get());
        // A pane that scrolls with the arrow keys, as the grid does, and a title being edited.
        auto* scroller = new QScrollArea;
        auto* tall = new QWidget;
        tall->setMinimumSize(200, 5000);
        scroller->setWidget(tall);
        auto* title = new QLineEdit(QStringLiteral("Focus"));
        auto* pane = new QWidget;
        auto* layout = new QVBoxLayout(pane);
        layout->addWidget(scroller);
        layout->addWidget(title);
        // Added into the panes, so both widgets sit inside the view whose key handling is under
        // test.
        content.view.panes()->addWidget(pane);
        // Lets the new widgets be laid out and shown before they take focus.
        QCoreApplication::processEvents();

        scroller->setFocus();
        QTest::keyClick(scroller, Qt::Key_Down);
        // The block moved from 600 to 615 and the scroll bar stayed at the top. The press was
        // therefore consumed before the scroll area could use it.
        QCOMPARE(startOf(running.store(), id), qint64(615));
        QCOMPARE(scroller->verticalScrollBar()->value(), 0);

        title->setFocus();
        QTest::keyClick(title, Qt::Key_Backspace);
        // Backspace edited the field's text rather than deleting the block, which is still
        // selected.
        QCOMPARE(title->text(), QStringLiteral("Focu"));
        QCOMPARE(running.state->selectedBlockID(), std::optional<QString>(id));

        // Without a selection the scrolling pane scrolls.
        running.state->setSelectedBlockID(std::nullopt);
        scroller->setFocus();
        QTest::keyClick(scroller, Qt::Key_Down);
        QVERIFY(scroller->verticalScrollBar()->value() > 0);
        // The block keeps the 615 it reached earlier.
        QCOMPARE(startOf(running.store(), id), qint64(615));
    }

    // Each row starts from a title already extended to LunchBreak, with the cursor at the end.
    // fieldText is what the field must still hold after the keys. storedTitle is what Return then
    // saves.
    void keysTypedIntoABlockTitleStayInTheTitle_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("fieldText");
        QTest::addColumn<QString>("storedTitle"); // after Return
        // A line edit leaves Up and Down to its parents; they must not reach the selected block.
        QTest::newRow("up") << QKeySequence(Qt::Key_Up) << "LunchBreak"
                            << "LunchBreak";
        QTest::newRow("down") << QKeySequence(Qt::Key_Down) << "LunchBreak" << "LunchBreak";
        // Up leaves the cursor at the end, so Backspace removes the last letter, giving LunchBrea.
        QTest::newRow("up, then backspace")
            << QKeySequence(Qt::Key_Up, Qt::Key_Backspace) << "LunchBrea" << "LunchBrea";
        // Delete with the cursor at the end of the text removes nothing.
        QTest::newRow("down, then delete") << QKeySequence(Qt::Key_Down, Qt::Key_Delete) << "LunchBreak"
                                           << "LunchBreak";
        // Home moves the cursor to the start, where Backspace has nothing to remove.
        QTest::newRow("page down, up, home, backspace")
            << QKeySequence(Qt::Key_PageDown, Qt::Key_Up, Qt::Key_Home, Qt::Key_Backspace) << "LunchBreak"
            << "LunchBreak";
        // Ctrl+N must leave the focus in the field and the field's text unchanged.
        QTest::newRow("ctrl+n") << QKeySequence(Qt::ControlModifier | Qt::Key_N) << "LunchBreak" << "LunchBreak";
        // The keypad modifier must not carry Up past the field either.
        QTest::newRow("keypad up") << QKeySequence(Qt::KeypadModifier | Qt::Key_Up) << "LunchBreak"
                                   << "LunchBreak";
    }

    void keysTypedIntoABlockTitleStayInTheTitle()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, fieldText);
        QFETCH(QString, storedTitle);

        RunningState running;
        const QString id = running.store()
                               .addStandaloneBlock(QStringLiteral("Lunch"), running.state->selectedDate(), 720, 60, 2)
                               .id;
        running.state->setSelectedBlockID(id);
        ShownContent content(running.state.get());
        grid::StandaloneBlockView* card = nullptr;
        // Polls until the grid shows a visible card for the block. The double parentheses mark the
        // assignment inside the condition as intended.
        QTRY_VERIFY((card = cardOf(content.view, id)));
        card->beginEditing();
        // beginEditing must have moved focus to a QLineEdit. The cast yields null, and the test
        // fails, if focus is anywhere else.
        auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(field);
        // End puts the cursor after Lunch, so the typed Break is appended and the field reads
        // LunchBreak.
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClicks(field, QStringLiteral("Break"));

        // Each key goes to the current focus widget. If a key moved focus, the later keys would go
        // elsewhere, and the focus check below would catch it.
        for (int i = 0; i < keys.count(); ++i)
            QTest::keyClick(QApplication::focusWidget(), keys[i].key(), keys[i].keyboardModifiers());
        // Delivers pending events before the store and the field are inspected.
        QCoreApplication::processEvents();

        // The block stays where it was, the field stays open with what was typed.
        const auto stored = standaloneOf(running.store(), id);
        QVERIFY(stored);
        QCOMPARE(stored->startTime, qint64(720));
        // The store still holds Lunch: typing alone saves nothing until Return.
        QCOMPARE(stored->title, QStringLiteral("Lunch"));
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->text(), fieldText);
        QVERIFY(card->isEditing());

        // Return commits the field. The unchanged start of 720 shows that none of the keys moved
        // the block.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(standaloneOf(running.store(), id)->title, storedTitle);
        QCOMPARE(standaloneOf(running.store(), id)->startTime, qint64(720));
    }

    // Escape after typing and an Up key must end the edit without saving the title or moving the
    // block. Once focus is back on the panes, Down moves the block by 15 minutes again, from 720
    // to 735.
    void escapeInABlockTitleKeepsTheBlockAsItWas()
    {
        RunningState running;
        const QString id = running.store()
                               .addStandaloneBlock(QStringLiteral("Lunch"), running.state->selectedDate(), 720, 60, 2)
                               .id;
        running.state->setSelectedBlockID(id);
        ShownContent content(running.state.get());
        grid::StandaloneBlockView* card = nullptr;
        QTRY_VERIFY((card = cardOf(content.view, id)));
        card->beginEditing();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Break"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!card->isEditing());
        QCOMPARE(standaloneOf(running.store(), id)->title, QStringLiteral("Lunch"));
        QCOMPARE(standaloneOf(running.store(), id)->startTime, qint64(720));
        // Back on the block, the keys act on it again.
        content.view.panes()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(standaloneOf(running.store(), id)->startTime, qint64(735));
    }

    // When the time block update fails, the block stays at 600, no error is set on the state and
    // no alert appears in the view.
    void aFailedMoveIsDroppedQuietly()
    {
        RunningState running;
        const QString id = addBlock(running.store(), running.state->selectedDate(), Kind::time, 600, 30);
        running.state->setSelectedBlockID(id);
        // Set before the view is shown, so the very first key press already meets the failing
        // write.
        test::failWrites(running.store(), QStringLiteral("timeBlock"), QStringLiteral("UPDATE"));
        ShownContent content(running.state.get());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(startOf(running.store(), id), qint64(600));
        QVERIFY(!running.state->error());
        QVERIFY(!content.view.errorAlert());
    }

    // Covers both delete keys for both block kinds.
    void deleteKeysRemoveTheSelectedBlock_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("key");
        QTest::newRow("time block, backspace") << Kind::time << int(Qt::Key_Backspace);
        QTest::newRow("standalone, backspace") << Kind::standalone << int(Qt::Key_Backspace);
        QTest::newRow("time block, delete") << Kind::time << int(Qt::Key_Delete);
        QTest::newRow("standalone, delete") << Kind::standalone << int(Qt::Key_Delete);
    }

    // Two blocks share the day, and only the selected one at 600 goes. The block at 540 proves the
    // deletion is by id, not a clearing of the whole day.
    void deleteKeysRemoveTheSelectedBlock()
    {
        QFETCH(Kind, kind);
        QFETCH(int, key);
        RunningState running;
        const QString kept = addBlock(running.store(), running.state->selectedDate(), kind, 540, 30);
        const QString id = addBlock(running.store(), running.state->selectedDate(), kind, 600, 30);
        running.state->setSelectedBlockID(id);
        ShownContent content(running.state.get());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(startOf(running.store(), id), std::nullopt);
        QCOMPARE(startOf(running.store(), kept), qint64(540));
        // A deletion also clears the selection.
        QCOMPARE(running.state->selectedBlockID(), std::nullopt);
    }

    // When standalone deletes fail, Backspace leaves the block in the store but still clears the
    // selection, and no error is set.
    void aFailedDeletionStillClearsTheSelection()
    {
        RunningState running;
        const QString id = addBlock(running.store(), running.state->selectedDate(), Kind::standalone, 600, 30);
        running.state->setSelectedBlockID(id);
        test::failWrites(running.store(), QStringLiteral("standaloneBlock"), QStringLiteral("DELETE"));
        ShownContent content(running.state.get());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QCOMPARE(startOf(running.store(), id), qint64(600));
        QCOMPARE(running.state->selectedBlockID(), std::nullopt);
        QVERIFY(!running.state->error());
    }

    void keysWithoutAMatchingBlockAreIgnored_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("up") << int(Qt::Key_Up);
        QTest::newRow("down") << int(Qt::Key_Down);
        QTest::newRow("backspace") << int(Qt::Key_Backspace);
    }

    // The selection names an id that has no block on this day. Each key must then be left
    // unaccepted, with the selection and the other block unchanged.
    void keysWithoutAMatchingBlockAreIgnored()
    {
        QFETCH(int, key);
        RunningState running;
        const QString other = addBlock(running.store(), running.state->selectedDate(), Kind::time, 600, 30);
        running.state->setSelectedBlockID(QStringLiteral("NOT-ON-THIS-DAY"));
        ShownContent content(running.state.get());
        // Sent directly rather than through keyClick, so that isAccepted can be read afterwards.
        // An unaccepted key event goes on to the parent widgets.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(content.view.panes(), &press);
        QVERIFY(!press.isAccepted()); // travels on
        QCOMPARE(running.state->selectedBlockID(), std::optional<QString>(QStringLiteral("NOT-ON-THIS-DAY")));
        QCOMPARE(startOf(running.store(), other), qint64(600));
    }

    // During onboarding there is no store. The keys, sent to the view itself, must stay unaccepted
    // and must leave the selection alone.
    void keysDoNothingWithoutAStoreOrOnOnboarding()
    {
        // A state whose start-up found no saved folder: onboarding, no store.
        test::FakeFolderChooser chooser;
        auto state = test::makeAppState(chooser);
        state->setSelectedBlockID(QStringLiteral("ANY"));
        ShownContent content(state.get());
        // Polled, because onboarding is decided by the start-up that begins only once the view is
        // shown.
        QTRY_VERIFY(content.view.showsOnboarding());
        QVERIFY(!state->scheduleStore());
        // A fresh event for each key, so one key's accepted flag cannot affect the next check.
        for (const int key : {int(Qt::Key_Up), int(Qt::Key_Down), int(Qt::Key_Backspace)}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(&content.view, &press);
            QVERIFY(!press.isAccepted());
        }
        QCOMPARE(state->selectedBlockID(), std::optional<QString>(QStringLiteral("ANY")));
    }

    // An event filter records hasInitialized at the first Paint event. That value must be false,
    // and initialization, demo mode and the store must all arrive after it.
    void theStartUpBeginsOnceTheFirstFrameIsPainted()
    {
        // Demo mode: its start-up fills a whole day and the task list, none of which may hold
        // back the first frame.
        qputenv("HOURLET_DEMO", "1");
        // Unsets the variable on every exit from the test, including a failed check, so later
        // tests do not start in demo mode.
        auto restore = qScopeGuard([] { qunsetenv("HOURLET_DEMO"); });
        test::FakeFolderChooser chooser;
        auto state = test::makeAppState(chooser);
        ContentView view(state.get());
        // Records the state at the first Paint only. Returning false lets every event reach the
        // view unchanged.
        struct FirstPaint : QObject {
            AppState* state = nullptr;
            std::optional<bool> initializedAtFirstPaint;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint && !initializedAtFirstPaint)
                    initializedAtFirstPaint = state->hasInitialized();
                return false;
            }
        } firstPaint;
        firstPaint.state = state.get();
        view.installEventFilter(&firstPaint);
        view.resize(1000, 700);
        view.show();
        // Calling show() alone has not run the start-up.
        QVERIFY(!state->hasInitialized());
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(firstPaint.initializedAtFirstPaint.has_value());
        // False here proves the first frame was painted before initialization finished.
        QCOMPARE(*firstPaint.initializedAtFirstPaint, false);
        QTRY_VERIFY(state->hasInitialized());
        QTRY_VERIFY(state->isDemoMode());
        QTRY_VERIFY(state->scheduleStore());
    }

    // Showing the view starts the start-up, which reaches onboarding. The preview button then
    // switches to demo mode, hides onboarding, shows the panes and opens a store.
    void showingTheContentStartsTheStartUpAndOnboardingLeadsToTheDemo()
    {
        test::FakeFolderChooser chooser;
        auto state = test::makeAppState(chooser);
        QVERIFY(!state->hasInitialized());
        ShownContent content(state.get());
        QTRY_VERIFY(state->needsOnboarding());
        QVERIFY(content.view.showsOnboarding());
        QVERIFY(content.view.onboardingView()->isVisible());

        // Looked up by object name, so the button's object name must not change.
        auto* preview = content.view.findChild<QPushButton*>(QStringLiteral("previewDemoButton"));
        QVERIFY(preview);
        QTest::mouseClick(preview, Qt::LeftButton);
        QTRY_VERIFY(state->isDemoMode());
        QTRY_VERIFY(!content.view.showsOnboarding());
        QVERIFY(content.view.panes()->isVisible());
        QTRY_VERIFY(state->scheduleStore());
    }

    // One click on the select button must ask the fake chooser exactly once, leave onboarding and
    // open a store without demo mode.
    void grantAccessConnectsTheChosenFolder()
    {
        test::FakeFolderChooser chooser;
        // The folder, holding a single task, that the fake chooser hands back when asked.
        chooser.answer = AppStateSandbox::makeThingsFolder(QStringLiteral("granted"), {QStringLiteral("Write report")});
        auto state = test::makeAppState(chooser);
        ShownContent content(state.get());
        QTRY_VERIFY(content.view.showsOnboarding());
        auto* select = content.view.findChild<QPushButton*>(QStringLiteral("selectDatabaseButton"));
        QVERIFY(select);
        QTest::mouseClick(select, Qt::LeftButton);
        QTRY_COMPARE(chooser.calls, 1);
        QTRY_VERIFY(!content.view.showsOnboarding());
        QTRY_VERIFY(state->scheduleStore());
        QVERIFY(!state->isDemoMode());
    }

    // The same date in two locales: month-name style for US English, day.month.year for German.
    void clearDayTitleFollowsTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("title");
        QTest::newRow("US English") << "en_US" << "Clear all blocks on Dec 13, 2026?";
        QTest::newRow("German") << "de_DE" << "Clear all blocks on 13.12.2026?";
    }

    void clearDayTitleFollowsTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, title);
        // The locale applies for this test's scope only.
        test::ScopedLocale scoped{QLocale(locale)};
        RunningState running;
        // The selected day, not today.
        test::waitFor(running.state->selectDate(QDateTime(QDate(2026, 12, 13), QTime(8, 0))));
        ShownContent content(running.state.get());
        // The dialog is opened by setting the state flag, not by calling the view.
        running.state->setClearDayConfirmationPending(true);
        QTRY_VERIFY(content.view.clearDayDialog() && content.view.clearDayDialog()->isVisible());
        QCOMPARE(content.view.clearDayDialog()->text(), title);
        QCOMPARE(content.view.clearDayDialog()->informativeText(),
                 QStringLiteral("This removes every task block and standalone block on this day. Your Things 3 tasks "
                                "are not affected."));
    }

    void clearDayDialogClearsOnlyOnItsButton_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("Clear Day") << true;
        QTest::newRow("escape") << false;
    }

    // Confirming clicks the dialog's Clear Day button, otherwise Escape is pressed. Either way the
    // pending flag drops and the dialog goes away. Only confirming empties both block lists.
    void clearDayDialogClearsOnlyOnItsButton()
    {
        QFETCH(bool, confirm);
        RunningState running;
        const QString id = addBlock(running.store(), running.state->selectedDate(), Kind::time, 600, 30);
        // A standalone block as well, so both lists are checked.
        addBlock(running.store(), running.state->selectedDate(), Kind::standalone, 700, 30);
        ShownContent content(running.state.get());
        running.state->setClearDayConfirmationPending(true);
        QTRY_VERIFY(content.view.clearDayDialog() && content.view.clearDayDialog()->isVisible());
        QMessageBox* dialog = content.view.clearDayDialog();
        if (confirm)
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("clearDayButton")), Qt::LeftButton);
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!running.state->clearDayConfirmationPending());
        QTRY_VERIFY(!content.view.clearDayDialog());
        QCOMPARE(running.store().timeBlocks().isEmpty(), confirm);
        QCOMPARE(running.store().standaloneBlocks().isEmpty(), confirm);
        // The time block's id is gone only when the clear was confirmed.
        QCOMPARE(startOf(running.store(), id).has_value(), !confirm);
    }

    void alertsFitASentencePerLine_data()
    {
        QTest::addColumn<bool>("clearDay"); // else the error alert
        QTest::newRow("clear-day dialog") << true;
        QTest::newRow("error alert") << false;
    }

    // Opens either the clear-day dialog or the error alert and checks the same layout rules on
    // both: consistent button icons, a width between 400 and 460, and a message label at least 300
    // wide.
    void alertsFitASentencePerLine()
    {
        QFETCH(bool, clearDay);
        RunningState running;
        ShownContent content(running.state.get());
        if (clearDay)
            running.state->setClearDayConfirmationPending(true);
        else
            running.state->setError(std::make_shared<CalendarError>(CalendarError::accessDenied));
        // A lambda, so each polling attempt reads the view's current dialog pointer.
        const auto shown = [&] { return clearDay ? content.view.clearDayDialog() : content.view.errorAlert(); };
        QTRY_VERIFY(shown() && shown()->isVisible());
        QMessageBox* alert = shown();
        // The buttons show an icon each, or none do.
        QSet<bool> withIcon;
        for (QAbstractButton* button : alert->buttons())
            withIcon.insert(button->icon().isNull());
        QCOMPARE(withIcon.size(), 1);
        QVERIFY2(alert->width() >= 400 && alert->width() <= 460, qPrintable(QString::number(alert->width())));
        // The message has the width beside the icon, not the title's narrow column.
        auto* message = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        QVERIFY(message);
        QVERIFY2(message->width() >= 300, qPrintable(QString::number(message->width())));
    }

    // The description must be shown as plain text. A newer error replaces the text of the open
    // alert, Escape clears the error, and a later error reopens the alert.
    void theErrorAlertShowsTheDescriptionAndEscapeClearsIt()
    {
        RunningState running;
        ShownContent content(running.state.get());
        // Contains markup and an ampersand, so a literal display proves the text is not read as
        // rich text.
        const QString text = QStringLiteral("<b>Not bold</b> & not a key");
        running.state->setError(std::make_shared<Error>(text));
        QTRY_VERIFY(content.view.errorAlert() && content.view.errorAlert()->isVisible());
        QMessageBox* alert = content.view.errorAlert();
        QCOMPARE(alert->text(), QStringLiteral("Something Went Wrong"));
        QCOMPARE(informativeText(alert), text);
        auto* label = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::PlainText);

        // A newer error replaces the text of the open alert.
        running.state->setError(std::make_shared<CalendarError>(CalendarError::accessDenied));
        // Compared right away, without polling, so the open alert must update its text at once.
        QCOMPARE(informativeText(content.view.errorAlert()), CalendarError::message(CalendarError::accessDenied));

        QTest::keyClick(content.view.errorAlert(), Qt::Key_Escape);
        QTRY_VERIFY(!running.state->error());
        QTRY_VERIFY(!content.view.errorAlert());

        // A later error opens the alert again.
        running.state->setError(std::make_shared<Error>(QStringLiteral("Again")));
        QTRY_VERIFY(content.view.errorAlert() && content.view.errorAlert()->isVisible());
        // Clicks OK when the alert has that button, otherwise its first button. Either must clear
        // the error.
        QTest::mouseClick(content.view.errorAlert()->button(QMessageBox::Ok) ? content.view.errorAlert()->button(QMessageBox::Ok)
                                                                             : content.view.errorAlert()->buttons().first(),
                          Qt::LeftButton);
        QTRY_VERIFY(!running.state->error());
    }
};

// Creates the application object the widgets need, then runs every test slot.
QTEST_MAIN(TestContentView)
#include "tst_contentview.moc"
