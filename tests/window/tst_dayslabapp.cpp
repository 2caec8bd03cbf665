/*
 * Tests the application shell: the display check made before the toolkit starts, the main window's
 * size limits, the Settings window's shortcuts, the appearance mode applied to both windows, the
 * Settings window's fixed size under text scaling, and the onboarding screen's two variants.
 * Before each test the sandbox is reset and XDG_DATA_DIRS points into an empty temporary folder,
 * so no installed application is found. DayslabApp owns the state and the windows, and tests reach
 * them through its accessors after showMainWindow or showSettings. Onboarding tests save a folder
 * path under the access manager's bookmark key, which the view reads as the folder chosen last
 * time.
 */
#include "WindowTestSupport.h"

#include "platform/UserDefaults.h"
#include "sources/DatabaseAccessManager.h"
#include "style/BlockPalette.h"
#include "style/Theme.h"
#include "window/AppearancePalette.h"
#include "window/ContentView.h"
#include "window/DayslabApp.h"
#include "window/DisplayCheck.h"
#include "window/MainWindow.h"
#include "window/OnboardingView.h"
#include "window/SettingsView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace hourlet;
using namespace hourlet::window;
using namespace hourlet::state;
using hourlet::test::AppStateSandbox;

namespace {

// Gathers the non-empty texts of labels that would be visible in the root's window. Tests can then
// check which variant's wording is present whatever the layout.
QStringList labelTexts(const QWidget* root)
{
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root->window()) && !label->text().isEmpty())
            texts.append(label->text());
    return texts;
}

} // namespace

// m_applications is a temporary folder kept for the whole run and emptied before each test.
class TestDayslabApp : public QObject {
    Q_OBJECT

    QTemporaryDir m_applications;

private slots:
    void initTestCase() { AppStateSandbox::enter(); }
    // Runs before each test: resets the sandbox, recreates an empty temporary folder and removes
    // the sandbox home's local applications folder.
    void init()
    {
        AppStateSandbox::reset();
        QDir(m_applications.path()).removeRecursively();
        QDir().mkpath(m_applications.path());
        // No Things 3 anywhere unless a test installs it.
        qputenv("XDG_DATA_DIRS", QDir(m_applications.path()).filePath("share").toUtf8());
        QDir(QDir(AppStateSandbox::home()).filePath(".local/share/applications")).removeRecursively();
    }

    // refused is true when no usable display is found. A DISPLAY that is set but empty counts as
    // missing. When QT_QPA_PLATFORM is set, offscreen needs nothing, xcb needs DISPLAY and wayland
    // needs WAYLAND_DISPLAY. Anything after a colon is ignored, and a semicolon list passes when
    // any entry's display is present.
    void displayIsCheckedBeforeTheToolkitStarts_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("refused");
        QTest::newRow("nothing") << QStringList{} << true;
        QTest::newRow("X11") << QStringList{"DISPLAY=:0"} << false;
        QTest::newRow("Wayland") << QStringList{"WAYLAND_DISPLAY=wayland-0"} << false;
        QTest::newRow("empty DISPLAY") << QStringList{"DISPLAY="} << true;
        QTest::newRow("offscreen") << QStringList{"QT_QPA_PLATFORM=offscreen"} << false;
        QTest::newRow("offscreen with options") << QStringList{"QT_QPA_PLATFORM=offscreen:size=800x600"} << false;
        QTest::newRow("xcb without DISPLAY") << QStringList{"QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=wayland-0"} << true;
        QTest::newRow("xcb with DISPLAY") << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=:1"} << false;
        QTest::newRow("wayland without it") << QStringList{"QT_QPA_PLATFORM=wayland", "DISPLAY=:1"} << true;
        QTest::newRow("fallback list") << QStringList{"QT_QPA_PLATFORM=wayland;xcb", "DISPLAY=:1"} << false;
    }

    void displayIsCheckedBeforeTheToolkitStarts()
    {
        QFETCH(QStringList, environment);
        QFETCH(bool, refused);
        // Starts empty rather than from the system, so only the row's variables are seen.
        QProcessEnvironment env;
        for (const QString& entry : environment)
            env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        const std::optional<QString> message = missingDisplayMessage(env);
        QCOMPARE(message.has_value(), refused);
        if (refused) {
            // A refusal names both display variables.
            QVERIFY(message->contains("DISPLAY"));
            QVERIFY(message->contains("WAYLAND_DISPLAY"));
        }
    }

    // The default size is 1440 by 900 and the minimum 800 by 600. A resize below the minimum is
    // clamped to it, so 300 by 200 becomes 800 by 600.
    void mainWindowGeometryAndTitle()
    {
        DayslabApp app;
        app.showMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(app.mainWindow()));
        QCOMPARE(app.mainWindow()->windowTitle(), QStringLiteral("Hourlet"));
        QCOMPARE(app.mainWindow()->size(), QSize(1440, 900));
        QCOMPARE(app.mainWindow()->minimumSize(), QSize(800, 600));
        app.mainWindow()->resize(300, 200);
        QCOMPARE(app.mainWindow()->size(), QSize(800, 600));
    }

    void theSettingsWindowAnswersTheMenuKeys()
    {
        test::RunningState running;
        // The app takes over the running state with its store. The test then borrows that state
        // through appState.
        DayslabApp app(std::move(running.state));
        AppState* state = app.appState();
        app.showMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(app.mainWindow()));
        const auto showSettings = [&] {
            app.showSettings();
            QVERIFY(QTest::qWaitForWindowActive(app.settingsWindow()));
            QCOMPARE(QApplication::activeWindow(), app.settingsWindow());
        };
        showSettings();
        // Sends to the focused widget, or to the Settings window when nothing has focus, so each
        // shortcut starts from where a real press would land.
        const auto press = [&](QKeyCombination key) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : app.settingsWindow();
            QTest::keyClick(target, key.key(), key.keyboardModifiers());
        };

        const qsizetype blocks = state->scheduleStore()->standaloneBlocks().size();
        // Ctrl+N adds exactly one standalone block.
        press(Qt::ControlModifier | Qt::Key_N);
        QCOMPARE(state->scheduleStore()->standaloneBlocks().size(), blocks + 1);

        const double scale = state->textScale();
        // Ctrl+= raises the scale, and Ctrl+- must bring it back to exactly the earlier value.
        press(Qt::ControlModifier | Qt::Key_Equal);
        QVERIFY(state->textScale() > scale);
        press(Qt::ControlModifier | Qt::Key_Minus);
        QCOMPARE(state->textScale(), scale);

        const QDate day = state->selectedDate().date();
        // Ctrl+Right moves one day ahead, and Ctrl+T must bring back the starting day. Both are
        // polled.
        press(Qt::ControlModifier | Qt::Key_Right);
        QTRY_COMPARE(state->selectedDate().date(), day.addDays(1));
        press(Qt::ControlModifier | Qt::Key_T);
        QTRY_COMPARE(state->selectedDate().date(), day);

        // Escape and Ctrl+W close the Settings window, and only it.
        for (const QKeyCombination close : {QKeyCombination(Qt::Key_Escape), Qt::ControlModifier | Qt::Key_W}) {
            // Reopened each round, because the previous key closed it.
            showSettings();
            press(close);
            QVERIFY(!app.settingsWindow()->isVisible());
            QVERIFY(app.mainWindow()->isVisible());
        }
    }

    // Switching the appearance mode changes the main content and the Settings view together. Dark
    // mode also changes painted colours, and automatic gives the choice back to the desktop.
    void appearanceChangesBothWindowsTogether()
    {
        DayslabApp app;
        app.showMainWindow();
        app.showSettings();
        QVERIFY(QTest::qWaitForWindowExposed(app.settingsWindow()));
        ContentView* content = app.mainWindow()->contentView();
        QVERIFY(!style::isDark(content));
        QVERIFY(!style::isDark(app.settingsView()));

        app.appState()->setAppearanceMode(AppearanceMode::dark);
        QTRY_VERIFY(style::isDark(content));
        QVERIFY(style::isDark(app.settingsView()));
        // Painted colours follow: the adaptive greys and palette entries take their dark values,
        // the category colours stay.
        QCOMPARE(style::Theme::gridBackground().resolve(content), QColor(44, 44, 45));
        // Dark mode resolves palette entries and the neutral project colour to their dark values.
        QCOMPARE(style::blockPalette().at(0).resolve(content), style::blockPalette().at(0).dark);
        QCOMPARE(style::neutralProjectColor().resolve(content), style::neutralProjectColor().dark);

        app.appState()->setAppearanceMode(AppearanceMode::light);
        QTRY_VERIFY(!style::isDark(content));
        QVERIFY(!style::isDark(app.settingsView()));
        // Light mode installs the light palette application-wide.
        QCOMPARE(QApplication::palette().color(QPalette::Window), lightPalette().color(QPalette::Window));

        // Auto hands the choice back to the desktop's own palette.
        app.appState()->setAppearanceMode(AppearanceMode::dark);
        QTRY_VERIFY(style::isDark(content));
        app.appState()->setAppearanceMode(AppearanceMode::automatic);
        // In automatic mode no application palette is set, and this holds right after the switch,
        // before any polling.
        QVERIFY(!QApplication::testAttribute(Qt::AA_SetPalette));
        QTRY_VERIFY(!style::isDark(content));
    }

    // A text scale of 1.4 must change neither the window size nor the first button's font, and the
    // width stays 380.
    void theSettingsWindowKeepsItsSizesWhenTheTextScaleChanges()
    {
        DayslabApp app;
        app.showSettings();
        QVERIFY(QTest::qWaitForWindowExposed(app.settingsWindow()));
        const QSize before = app.settingsWindow()->size();
        const QFont font = app.settingsView()->findChild<QPushButton*>()->font();
        app.appState()->setTextScale(1.4);
        QCoreApplication::processEvents();
        QCOMPARE(app.settingsWindow()->size(), before);
        QCOMPARE(app.settingsView()->findChild<QPushButton*>()->font(), font);
        QCOMPARE(app.settingsWindow()->width(), 380);
    }

    // Things 3 runs only on the Mac: the first variant is for Things data that is reachable on
    // this computer (here: in the folder chosen last time), the other tells how to bring it over.
    void onboardingVariantFollowsTheReachableData_data()
    {
        // The folder chosen last time. An empty value means no folder was chosen.
        QTest::addColumn<QString>("chosenFolder"); // the folder chosen last time; empty: none
        QTest::addColumn<bool>("withDatabase");
        QTest::newRow("nothing chosen") << "" << false;
        QTest::newRow("a chosen folder with the Things data") << "things" << true;
        QTest::newRow("a chosen folder without it") << "empty" << false;
    }

    // Without a chosen folder, the view shows the variant for data that is not here. After a
    // re-show, it switches to the installed variant only when the chosen folder holds the
    // database. In both variants the buttons call their callbacks once per press.
    void onboardingVariantFollowsTheReachableData()
    {
        QFETCH(QString, chosenFolder);
        QFETCH(bool, withDatabase);
        int grants = 0;
        int previews = 0;
        // The counters record how often each callback runs.
        OnboardingView view([&] { ++grants; }, [&] { ++previews; });
        view.resize(900, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Before any folder is saved, the view shows the variant for data that is not here.
        QVERIFY(!view.showsInstalledVariant());
        QVERIFY(labelTexts(&view).contains("Your Things 3 data doesn't appear to be here"));

        if (!chosenFolder.isEmpty()) {
            const QString folder = withDatabase ? AppStateSandbox::makeThingsFolder(chosenFolder, {"Write report"})
                                                : QDir(AppStateSandbox::home()).filePath(chosenFolder);
            QDir().mkpath(folder);
            // Saved under the bookmark key, which the view reads as the folder chosen last time.
            platform::UserDefaults::standard().setData(folder.toUtf8(), sources::DatabaseAccessManager::bookmarkKey);
        }
        // The screen checks again when it is shown again.
        view.hide();
        view.show();
        // Only a folder holding the database counts as reachable. A folder that merely exists does
        // not.
        const bool reachable = withDatabase;
        QCOMPARE(view.showsInstalledVariant(), reachable);
        const QStringList texts = labelTexts(&view);
        QCOMPARE(texts.contains("Your Things 3 data doesn't appear to be here"), !reachable);
        QCOMPARE(texts.contains("Already have your Things data somewhere on this computer?"), !reachable);
        QCOMPARE(texts.contains("How to find the database:"), reachable);
        QVERIFY(texts.contains("Welcome to Hourlet"));
        if (reachable) {
            QVERIFY(texts.contains("3. If it opens elsewhere: go to the Things folder you copied from your Mac,"));
            QVERIFY(texts.contains("    and select the folder that holds \"Things Database.thingsdatabase\""));
            QVERIFY(texts.contains(QString::fromUtf8("To get started, grant access to your Things 3 database.\nYour data is "
                                                     "read-only — we never modify your tasks.")));
        } else {
            QVERIFY(texts.contains("Hourlet is a time-blocking companion for Things 3 and needs its data to show your "
                                   "tasks. Things 3 runs on your Mac: bring its data folder over with a file sync tool "
                                   "(Syncthing, Nextcloud, rsync), then select it here."));
        }

        // Both variants' select button calls the same action, once per press, and returns at once.
        auto* select = view.findChild<QPushButton*>(QStringLiteral("selectDatabaseButton"));
        QVERIFY(select && select->isVisible());
        QCOMPARE(select->text(), QStringLiteral("Select Things 3 Database"));
        // The select button is the default button only in the reachable variant.
        QCOMPARE(select->isDefault(), reachable);
        QTest::mouseClick(select, Qt::LeftButton);
        QTest::mouseClick(select, Qt::LeftButton);
        // Two presses give two calls, so the button stays usable after the first press.
        QCOMPARE(grants, 2);
        QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("previewDemoButton")), Qt::LeftButton);
        QCOMPARE(previews, 1);
    }

    // At 500 by 400 the taller variant's content exceeds the viewport, so it must scroll. After
    // ensureWidgetVisible, the notice must lie wholly inside the viewport.
    void onboardingKeepsEveryChildReachableAtTheSmallestWindow()
    {
        // The variant for reachable data is the taller one.
        const QString folder = AppStateSandbox::makeThingsFolder("things", {"Write report"});
        platform::UserDefaults::standard().setData(folder.toUtf8(), sources::DatabaseAccessManager::bookmarkKey);

        OnboardingView view([] {}, [] {});
        view.resize(500, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.showsInstalledVariant());
        QWidget* content = view.widget();
        QVERIFY(content->height() > view.viewport()->height());
        auto* notice = content->findChild<QLabel*>(QStringLiteral("onboardingNotice"));
        view.ensureWidgetVisible(notice);
        // The notice's rectangle in viewport coordinates, compared against the viewport's own
        // rectangle.
        const QRect noticeInViewport(notice->mapTo(view.viewport(), QPoint(0, 0)), notice->size());
        QVERIFY(view.viewport()->rect().contains(noticeInViewport));
    }
};

// Creates the application object, then runs every test slot.
QTEST_MAIN(TestDayslabApp)
#include "tst_dayslabapp.moc"
