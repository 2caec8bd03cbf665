/*
 * Tests the main window's menu bar and the commands behind it: menu order, mnemonics, shortcuts,
 * and what each command changes in AppState and UserDefaults. Each test builds a fresh initialised
 * state on the sandbox with a new fake task source and shows it through ShownApp, which waits for
 * the window to become active so QTest key clicks reach its shortcuts. Commands are found by their
 * menu text without ampersands through HourletCommands::action. The help-page tests divert file
 * URLs from the desktop to the test's openUrl slot, which collects them in m_opened.
 */
#include "WindowTestSupport.h"

#include "state/CalendarError.h"
#include "window/ContentView.h"
#include "window/DayslabApp.h"
#include "window/HourletCommands.h"
#include "window/MainWindow.h"
#include "platform/HelpPages.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace hourlet;
using namespace hourlet::window;
using namespace hourlet::state;
using hourlet::test::AppStateSandbox;
using hourlet::test::RunningState;

namespace {

// Separators appear as "---"; other items keep their text with its ampersand.
QStringList menuItems(QMenu* menu)
{
    QStringList items;
    for (QAction* action : menu->actions())
        items.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    return items;
}

// Matches the exact text, ampersand included, of a top-level action that has a submenu; returns
// nullptr when none matches.
QMenu* menuTitled(QMenuBar* bar, const QString& title)
{
    for (QAction* action : bar->actions())
        if (action->menu() && action->text() == title)
            return action->menu();
    return nullptr;
}

// A main window on a running state, shown and active, so its shortcuts work.
struct ShownApp {
    explicit ShownApp(std::unique_ptr<AppState> state) : app(std::move(state))
    {
        app.showMainWindow();
        app.mainWindow()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app.mainWindow()));
    }
    // The commands belong to the main window, so this reference is valid only while the app lives.
    HourletCommands& commands() const { return *app.mainWindow()->commands(); }
    DayslabApp app;
};

// Shares the test's provider with the state, so the test keeps a handle on the same task source.
std::unique_ptr<AppState> runningState(test::FakeFolderChooser& chooser, std::shared_ptr<test::FakeTaskProvider> provider)
{
    auto state = test::makeAppState(chooser);
    state->setTaskProvider(provider);
    test::waitFor(state->initialize());
    return state;
}

} // namespace

class TestCommands : public QObject {
    Q_OBJECT

    test::FakeFolderChooser m_chooser;
    // Replaced in init(), so no test sees tasks another test left in it.
    std::shared_ptr<test::FakeTaskProvider> m_provider;

private slots:
    void initTestCase() { AppStateSandbox::enter(); }
    void init()
    {
        AppStateSandbox::reset();
        m_provider = std::make_shared<test::FakeTaskProvider>();
    }
    // Removes the calendar folder that calendarItemRefusedTurnsItselfOff creates in the sandbox
    // home, so later tests start without a calendar.
    void cleanup() { QDir(QDir(AppStateSandbox::home()).filePath(".local/share/evolution")).removeRecursively(); }

    void menusInOrder()
    {
        ShownApp shown(runningState(m_chooser, m_provider));
        QMenuBar* bar = shown.app.mainWindow()->menuBar();
        QStringList titles;
        for (QAction* action : bar->actions())
            titles.append(action->text());
        // Titles are compared with their ampersands, so the mnemonic letters are part of the
        // expected order.
        QCOMPARE(titles, (QStringList{"&File", "&Go", "&View", "&Help"}));
        QCOMPARE(menuItems(menuTitled(bar, "&File")),
                 (QStringList{"&New Time Block", "&Clear This Day…", "---", "C&hange Things 3 Database…", "---",
                              "&Settings…", "---", "&Quit"}));
        QCOMPARE(menuItems(menuTitled(bar, "&Go")), (QStringList{"&Today", "---", "&Previous Day", "&Next Day"}));
        QCOMPARE(menuItems(menuTitled(bar, "&View")),
                 (QStringList{"Show &Calendar Events", "Show Current &Time Line", "&Hide Scheduled Tasks", "---",
                              "&Increase Text Size", "&Decrease Text Size"}));
        QCOMPARE(menuItems(menuTitled(bar, "&Help")), (QStringList{"Hourlet &Help", "&Privacy Policy"}));
        // Every item of a menu has a letter of its own, and so has every menu of the bar.
        QList<QList<QAction*>> groups{bar->actions()};
        for (QAction* menu : bar->actions())
            groups.append(menu->menu()->actions());
        for (const QList<QAction*>& group : groups) {
            QSet<QChar> letters;
            for (QAction* action : group) {
                if (action->isSeparator())
                    continue;
                // Empty when the text has no ampersand at all.
                const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
                QVERIFY2(!mnemonic.isEmpty(), qPrintable(action->text()));
                // The letter after the first ampersand, lowercased so that "&T" and "&t" count as
                // the same key. For "C&hange Things 3 Database…" it is 'h'.
                const QChar letter = action->text().at(action->text().indexOf(u'&') + 1).toLower();
                QVERIFY2(!letters.contains(letter), qPrintable(action->text()));
                letters.insert(letter);
            }
        }
        for (QAction* action : bar->findChildren<QAction*>())
            QVERIFY2(action->isEnabled(), qPrintable(action->text()));
    }

    void shortcuts_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QList<QKeySequence>>("keys");
        QTest::newRow("new") << "New Time Block" << QList<QKeySequence>{QKeySequence("Ctrl+N")};
        QTest::newRow("settings") << "Settings…" << QList<QKeySequence>{QKeySequence("Ctrl+,")};
        QTest::newRow("quit") << "Quit" << QList<QKeySequence>{QKeySequence("Ctrl+Q")};
        QTest::newRow("today") << "Today" << QList<QKeySequence>{QKeySequence("Ctrl+T")};
        QTest::newRow("previous") << "Previous Day" << QList<QKeySequence>{QKeySequence("Ctrl+Left")};
        QTest::newRow("next") << "Next Day" << QList<QKeySequence>{QKeySequence("Ctrl+Right")};
        // The order matters: the list of shortcuts is compared whole, primary shortcut first.
        QTest::newRow("larger") << "Increase Text Size" << QList<QKeySequence>{QKeySequence("Ctrl++"), QKeySequence("Ctrl+=")};
        QTest::newRow("smaller") << "Decrease Text Size" << QList<QKeySequence>{QKeySequence("Ctrl+-")};
        QTest::newRow("help") << "Hourlet Help" << QList<QKeySequence>{QKeySequence("Ctrl+?"), QKeySequence("F1")};
        // An empty list means the command has no shortcut.
        QTest::newRow("clear day") << "Clear This Day…" << QList<QKeySequence>{};
        QTest::newRow("privacy") << "Privacy Policy" << QList<QKeySequence>{};
    }

    void shortcuts()
    {
        QFETCH(QString, item);
        QFETCH(QList<QKeySequence>, keys);
        ShownApp shown(runningState(m_chooser, m_provider));
        QAction* action = shown.commands().action(item);
        QVERIFY(action);
        QCOMPARE(action->shortcuts(), keys);
    }

    void newTimeBlockByItsKey()
    {
        ShownApp shown(runningState(m_chooser, m_provider));
        AppState* state = shown.app.appState();
        QTest::keyClick(shown.app.mainWindow(), Qt::Key_N, Qt::ControlModifier);
        // One Ctrl+N adds exactly one standalone block, and that new block becomes the selection.
        QCOMPARE(state->scheduleStore()->standaloneBlocks().size(), 1);
        QCOMPARE(state->selectedBlockID(), std::optional<QString>(state->scheduleStore()->standaloneBlocks().first().id));
    }

    void dayNavigationStartsAndReturns()
    {
        ShownApp shown(runningState(m_chooser, m_provider));
        AppState* state = shown.app.appState();
        const QDate today = state->selectedDate().date();
        QTest::keyClick(shown.app.mainWindow(), Qt::Key_Right, Qt::ControlModifier);
        // Retried, because the day change may complete after the key event returns.
        QTRY_COMPARE(state->selectedDate().date(), today.addDays(1));
        shown.commands().action("Previous Day")->trigger();
        shown.commands().action("Previous Day")->trigger();
        // Two steps back from tomorrow land on yesterday.
        QTRY_COMPARE(state->selectedDate().date(), today.addDays(-1));
        shown.commands().action("Today")->trigger();
        QTRY_COMPARE(state->selectedDate().date(), today);

        // Today on today loads the day again.
        QSignalSpy loads(state->scheduleStore().get(), &store::ScheduleStore::loadRequestIDChanged);
        shown.commands().action("Today")->trigger();
        QTRY_VERIFY(loads.count() >= 1);
    }

    void textSizeItemsStopAtTheirLimits_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("uses");
        QTest::addColumn<double>("expected");
        // Each use moves the scale by 0.05: 1 + 8 × 0.05 = 1.4, and further uses stay there.
        // Likewise 1 − 4 × 0.05 = 0.8 is the lower stop.
        QTest::newRow("one larger") << "Increase Text Size" << 1 << 1.05;
        QTest::newRow("eight larger reach 1.4") << "Increase Text Size" << 8 << 1.4;
        QTest::newRow("twelve larger keep 1.4") << "Increase Text Size" << 12 << 1.4;
        QTest::newRow("four smaller reach 0.8") << "Decrease Text Size" << 4 << 0.8;
        QTest::newRow("seven smaller keep 0.8") << "Decrease Text Size" << 7 << 0.8;
    }

    void textSizeItemsStopAtTheirLimits()
    {
        QFETCH(QString, item);
        QFETCH(int, uses);
        QFETCH(double, expected);
        ShownApp shown(runningState(m_chooser, m_provider));
        AppState* state = shown.app.appState();
        QCOMPARE(state->textScale(), 1.0);
        for (int i = 0; i < uses; ++i)
            shown.commands().action(item)->trigger();
        QCOMPARE(state->textScale(), expected);
        // The scale is also saved in user defaults under "textScale".
        QCOMPARE(platform::UserDefaults::standard().doubleForKey("textScale"), state->textScale());
        // At a limit the value is the limit itself, not a sum a hair away from it.
        if (expected == 1.4 || expected == 0.8)
            QVERIFY(state->textScale() == expected);
    }

    void textSizeByKeys()
    {
        ShownApp shown(runningState(m_chooser, m_provider));
        AppState* state = shown.app.appState();
        // Ctrl+= is the second shortcut of Increase Text Size; after it, two Ctrl+- go from 1.05
        // down to 0.95.
        QTest::keyClick(shown.app.mainWindow(), Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(state->textScale(), 1.05);
        QTest::keyClick(shown.app.mainWindow(), Qt::Key_Minus, Qt::ControlModifier);
        QTest::keyClick(shown.app.mainWindow(), Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(state->textScale(), 0.95);
    }

    void switchItemsWriteThroughTheSetters_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("key");
        QTest::newRow("time line") << "Show Current Time Line" << "showCurrentTimeLine";
        QTest::newRow("scheduled") << "Hide Scheduled Tasks" << "hideScheduledTasks";
    }

    void switchItemsWriteThroughTheSetters()
    {
        QFETCH(QString, item);
        QFETCH(QString, key);
        ShownApp shown(runningState(m_chooser, m_provider));
        AppState* state = shown.app.appState();
        QAction* action = shown.commands().action(item);
        QVERIFY(action->isCheckable());
        // The key names both the state's property and the user-defaults entry, so one column
        // serves all the checks.
        const bool before = state->property(key.toLatin1()).toBool();
        QCOMPARE(action->isChecked(), before);
        action->trigger();
        QCOMPARE(state->property(key.toLatin1()).toBool(), !before);
        QCOMPARE(platform::UserDefaults::standard().boolForKey(key), !before);
        QCOMPARE(action->isChecked(), !before);
        // Changing the state directly must also move the check mark back, so the action follows
        // the state and not only the other way round.
        state->setProperty(key.toLatin1(), before);
        QCOMPARE(action->isChecked(), before);
    }

    void calendarItemRefusedTurnsItselfOff()
    {
        // Inside the sandbox's calendar folder, calendar.ics is a link to a file that does not
        // exist. Turning events on is then expected to report accessDenied.
        const QString folder = QDir(AppStateSandbox::home()).filePath(".local/share/evolution/calendar/personal");
        QDir().mkpath(folder);
        QVERIFY(QFile::link(QDir(AppStateSandbox::home()).filePath("nowhere.ics"), QDir(folder).filePath("calendar.ics")));
        ShownApp shown(runningState(m_chooser, m_provider));
        AppState* state = shown.app.appState();
        QAction* action = shown.commands().action("Show Calendar Events");
        QVERIFY(!action->isChecked());
        action->trigger();
        QTRY_VERIFY(state->error());
        QCOMPARE(state->error()->description(), CalendarError::message(CalendarError::accessDenied));
        // Once the state refuses, the item unticks itself.
        QTRY_VERIFY(!action->isChecked());
        // The main window shows the error.
        ContentView* content = shown.app.mainWindow()->contentView();
        QTRY_VERIFY(content->errorAlert() && content->errorAlert()->isVisible());
    }

    void clearThisDayOpensTheConfirmation()
    {
        ShownApp shown(runningState(m_chooser, m_provider));
        shown.commands().action("Clear This Day…")->trigger();
        // The pending flag is set at once; the dialog itself appears later, so it is polled for.
        QVERIFY(shown.app.appState()->clearDayConfirmationPending());
        ContentView* content = shown.app.mainWindow()->contentView();
        QTRY_VERIFY(content->clearDayDialog() && content->clearDayDialog()->isVisible());
    }

    void settingsOpensByItsKey()
    {
        ShownApp shown(runningState(m_chooser, m_provider));
        // No settings window exists before it is asked for.
        QVERIFY(!shown.app.settingsWindow());
        QTest::keyClick(shown.app.mainWindow(), Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(shown.app.settingsWindow());
        QTRY_VERIFY(shown.app.settingsWindow()->isVisible());
        QCOMPARE(shown.app.settingsWindow()->windowTitle(), QStringLiteral("Settings"));
        // Opening again shows the same window.
        QWidget* first = shown.app.settingsWindow();
        shown.commands().action("Settings…")->trigger();
        QCOMPARE(shown.app.settingsWindow(), first);
    }

    void quitEndsTheEventLoop()
    {
        ShownApp shown(runningState(m_chooser, m_provider));
        // The key click is queued so that it arrives only after exec() has started the loop that
        // Ctrl+Q must end.
        QTimer::singleShot(0, [&] { QTest::keyClick(shown.app.mainWindow(), Qt::Key_Q, Qt::ControlModifier); });
        QTimer failsafe;
        failsafe.setSingleShot(true);
        bool timedOut = false;
        connect(&failsafe, &QTimer::timeout, [&] {
            timedOut = true;
            // After 5 s the loop is ended with status 1, so a Ctrl+Q that never quits fails the
            // comparison instead of hanging the run.
            QCoreApplication::exit(1);
        });
        failsafe.start(5000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!timedOut);
    }

    // Help and the privacy policy are pages of the program's own, on this computer: F1 opens the
    // guide, written for this system, and the privacy page says what leaves the machine.
    void helpPagesAreLocalFiles_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("help") << "Hourlet Help" << "guide.html" << "Getting your Things data onto Linux";
        QTest::newRow("privacy") << "Privacy Policy" << "privacy.html" << "only to the WebDAV server you name";
    }

    void helpPagesAreLocalFiles()
    {
        QFETCH(QString, item);
        QFETCH(QString, file);
        QFETCH(QString, mentions);
        // While the handler is set, QDesktopServices sends file URLs to this object's openUrl slot
        // instead of the desktop. The scope guard removes it even when a check returns early.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
        auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
        // Cleared for each row, because the test object lives across all of them.
        m_opened.clear();
        ShownApp shown(runningState(m_chooser, m_provider));
        // Help is opened through F1 so that its second shortcut is exercised too; the privacy page
        // is opened through its action.
        if (item == "Hourlet Help")
            QTest::keyClick(shown.app.mainWindow(), Qt::Key_F1);
        else
            shown.commands().action(item)->trigger();
        QCOMPARE(m_opened.size(), 1);
        const QUrl opened = m_opened.first();
        QVERIFY(opened.isLocalFile());
        QCOMPARE(QFileInfo(opened.toLocalFile()).fileName(), file);
        QFile page(opened.toLocalFile());
        QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(opened.toLocalFile()));
        const QString text = QString::fromUtf8(page.readAll());
        QVERIFY(text.contains(mentions));
        // The troubleshooting link of the error texts leads to a section of the same guide.
        if (file == "guide.html") {
            // The troubleshooting link, without its fragment, must be the guide that was opened,
            // and the guide must hold an element with that fragment as its id.
            QCOMPARE(platform::HelpPages::troubleshooting().adjusted(QUrl::RemoveFragment), opened);
            QVERIFY(text.contains(QStringLiteral("id=\"%1\"").arg(platform::HelpPages::troubleshooting().fragment())));
        }
    }

public slots:
    // The desktop's opener of file addresses, while a test stands in for it.
    void openUrl(const QUrl& url) { m_opened.append(url); }

private:
    // The URLs handed to openUrl while it stands in for the desktop's opener.
    QList<QUrl> m_opened;
};

// Creates the application object and runs every test function of TestCommands.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
