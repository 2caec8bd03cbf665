/*
 * Tests how the application's look follows the desktop's colour scheme and stays legible.
 * initTestCase starts a private dbus-daemon before anything touches D-Bus, and each test puts a
 * FakeDesktopPortal on it; DesktopColorScheme, alone or inside a DayslabApp, reads the scheme from
 * that fake and follows its SettingChanged signals. The screen checks grab widgets into RGB32
 * images and judge chosen pixels by relative luminance and contrast ratio from the style helpers.
 * The screens() table picks one check per row, and each row runs on a fresh portal and a fresh app
 * over an initialised state.
 */
#include "dbus/FakeDesktopPortal.h"
#include "dbus/PrivateSessionBus.h"
#include "WindowTestSupport.h"

#include "grid/ElidingLabel.h"
#include "grid/ScheduleGridView.h"
#include "grid/SummaryBarView.h"
#include "platform/DesktopColorScheme.h"
#include "style/Contrast.h"
#include "tasklist/TaskListView.h"
#include "window/DayslabApp.h"
#include "window/MainWindow.h"
#include "window/SettingsView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QSplitter>
#include <QStyleOptionButton>
#include <QTest>

#include <memory>

#include <unistd.h>

using namespace hourlet;
using namespace hourlet::window;
using hourlet::platform::ColorSchemePreference;
using hourlet::platform::DesktopColorScheme;
using hourlet::test::AppStateSandbox;
using hourlet::test::FakeDesktopPortal;
using hourlet::test::PrivateSessionBus;

// Needed so ColorSchemePreference can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(ColorSchemePreference)

namespace {

// Started by the first test function, so listing the functions starts nothing.
std::unique_ptr<PrivateSessionBus> sessionBus;

// The screen checks of the table below.
enum class Screen {
    darkCheckBox,
    darkThemeButton,
    lightCheckBox,
    lightThemeButton,
    autoFollowsTheDesktop,
    summaryBarAtMinimumSize,
};

// Builds a state over the sandbox with the test's chooser and a fresh fake task source, then
// blocks until initialize() completes. The caller gets the only owner, which it hands on to
// DayslabApp.
std::unique_ptr<state::AppState> runningState(test::FakeFolderChooser& chooser)
{
    auto state = test::makeAppState(chooser);
    state->setTaskProvider(std::make_shared<test::FakeTaskProvider>());
    test::waitFor(state->initialize());
    return state;
}

QImage shot(QWidget* widget)
{
    // The grab is converted to one fixed format, so pixelColor reads the same kind of opaque
    // colour from every shot.
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QColor pixel(const QImage& image, QPoint point)
{
    return image.pixelColor(point);
}

bool isDarkPixel(const QColor& color)
{
    // A luminance threshold: black (0.0) counts as dark and white (1.0) does not.
    return style::relativeLuminance(color) < 0.1;
}

// The window's own background, where nothing is drawn on it.
QColor settingsBackground(const QImage& settings)
{
    // Point (3, 3) lies just inside the top-left corner, where the settings window draws nothing
    // of its own.
    return pixel(settings, QPoint(3, 3));
}

// The box of a checkbox, in the coordinates of `within`.
QRect indicatorRect(QCheckBox* box, QWidget* within)
{
    // The style places the indicator from an option filled the way the checkbox paints itself,
    // text included. The rectangle it returns is in the box's own coordinates, so its corner is
    // mapped into `within` afterwards.
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    return QRect(box->mapTo(within, indicator.topLeft()), indicator.size());
}

// The rightmost column of `image` within `area` with a pixel that stands out from `background`.
int rightmostInk(const QImage& image, const QRect& area, const QColor& background)
{
    // Scans columns from right to left, and each column from top to bottom, starting at the area's
    // right edge clipped to the image. For an area spanning x 10 to 20 in an image 15 pixels wide,
    // the scan starts at x 14. The first pixel whose contrast with the background exceeds 1.5
    // gives the answer, and -1 means the area has no ink.
    for (int x = std::min(area.right(), image.width() - 1); x >= area.left(); --x)
        for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
            if (style::contrastRatio(image.pixelColor(x, y), background) > 1.5)
                return x;
    return -1;
}

} // namespace

class TestAppearance : public QObject {
    Q_OBJECT

    test::FakeFolderChooser m_chooser;

private slots:
    void initTestCase()
    {
        // Before anything talks to D-Bus, so the private bus is the process's session bus.
        sessionBus = std::make_unique<PrivateSessionBus>();
        // If the daemon fails to start, the whole run stops here and reports its error.
        QVERIFY2(sessionBus->isRunning(), qPrintable(sessionBus->error()));
        AppStateSandbox::enter();
    }
    // Ends the private daemon once every test function has run.
    void cleanupTestCase() { sessionBus.reset(); }
    void init() { AppStateSandbox::reset(); }

    // The test's bus offers only the fakes it is given: a desktop portal installed on the
    // machine must not be started on demand in place of a missing fake.
    void theTestsBusStartsNoServiceOfTheMachine()
    {
        // The default session connection is the private bus, because its address was set before
        // this first use.
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.isConnected());
        const QDBusReply<QStringList> names = bus.interface()->activatableServiceNames();
        QVERIFY2(names.isValid(), qPrintable(names.error().message()));
        // The only activatable name is the bus itself, so no service file of the machine is
        // visible to this bus.
        QCOMPARE(names.value(), QStringList{"org.freedesktop.DBus"});
        const QDBusReply<void> started = bus.interface()->startService(QStringLiteral("org.freedesktop.portal.Desktop"));
        // Starting the real portal by name has to fail, so a missing fake can never be replaced by
        // an installed portal.
        QVERIFY(!started.isValid());
    }

    // Listing the functions runs none of them; no bus, or anything else, is left behind.
    void listingTheFunctionsLeavesNoProcess()
    {
        // Runs this same test binary with -functions, which prints the test functions without
        // running them.
        QProcess listing;
        listing.setProgram(QCoreApplication::applicationFilePath());
        listing.setArguments({QStringLiteral("-functions")});
        // A session of its own: whatever it starts can be found by the session's number.
        listing.setChildProcessModifier([] { ::setsid(); });
        listing.start();
        QVERIFY(listing.waitForStarted(10000));
        const qint64 session = listing.processId();
        QVERIFY(listing.waitForFinished(30000));
        QCOMPARE(listing.exitCode(), 0);
        // Confirms that the child really printed the list, and did not just exit early with status
        // 0.
        QVERIFY(listing.readAllStandardOutput().contains("theTestsBusStartsNoServiceOfTheMachine()"));
        QStringList left;
        const auto leftInSession = [&] {
            left.clear();
            const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
            for (const QString& pid : pids) {
                QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
                if (!stat.open(QIODevice::ReadOnly))
                    continue;
                // "pid (name) state ppid pgrp session ...": the name may hold spaces.
                const QByteArray line = stat.readAll();
                // Everything after the last ") " is split on spaces: state, ppid, pgrp, session.
                // For example, "123 (a b) S 1 123 123 …" yields fields[3] = "123". Cutting at the
                // last parenthesis keeps spaces in the name from shifting the fields.
                const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
                if (fields.size() > 3 && fields[3].toLongLong() == session)
                    left << QString::fromLatin1(line.left(line.lastIndexOf(')') + 1));
            }
            return left.isEmpty();
        };
        // Polls for up to 3 s because processes of the session may still be exiting. On failure,
        // the message lists the "pid (name)" of each survivor.
        QVERIFY2(QTest::qWaitFor(leftInSession, 3000), qPrintable(left.join(u'\n')));
    }

    void theDesktopPreferenceComesFromThePortal_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::addColumn<uint>("value");
        QTest::addColumn<ColorSchemePreference>("expected");
        // A value is set even without the portal: nobody owns the portal's name, so the read fails
        // and the preference stays none.
        QTest::newRow("no portal") << false << 1u << ColorSchemePreference::none;
        QTest::newRow("no preference") << true << 0u << ColorSchemePreference::none;
        QTest::newRow("dark") << true << 1u << ColorSchemePreference::dark;
        QTest::newRow("light") << true << 2u << ColorSchemePreference::light;
        // Any value other than 0, 1 or 2 is expected to map to none.
        QTest::newRow("unknown value") << true << 7u << ColorSchemePreference::none;
    }

    void theDesktopPreferenceComesFromThePortal()
    {
        QFETCH(bool, portal);
        QFETCH(uint, value);
        QFETCH(ColorSchemePreference, expected);
        FakeDesktopPortal fake(sessionBus->address());
        if (portal)
            QVERIFY(fake.start());
        // Set before anyone listens: only the first read can tell it.
        fake.setColorScheme(value);
        DesktopColorScheme scheme;
        QSignalSpy changes(&scheme, &DesktopColorScheme::preferenceChanged);
        // Waits until the scheme has made exactly one Read, and only when a portal exists to count
        // it.
        if (portal)
            QTRY_COMPARE(fake.reads(), 1);
        // A fixed wait, because the reply (or, with no portal, the bus's error) reaches the scheme
        // asynchronously.
        QTest::qWait(200); // the answer, or the bus's error for a missing portal
        QCOMPARE(scheme.preference(), expected);
        // Only a preference other than none is expected to emit one preferenceChanged; staying at
        // none emits nothing.
        QCOMPARE(changes.size(), expected == ColorSchemePreference::none ? 0 : 1);
    }

    void theDesktopPreferenceIsFollowedLive()
    {
        FakeDesktopPortal fake(sessionBus->address());
        QVERIFY(fake.start());
        DesktopColorScheme scheme;
        // The initial read is awaited before the spy is attached, so the spy counts only the live
        // changes.
        QTRY_COMPARE(fake.reads(), 1);
        QSignalSpy changes(&scheme, &DesktopColorScheme::preferenceChanged);
        // Each step differs from the one before it, so every step is a real change and must emit
        // exactly one signal: four in all.
        const QList<QPair<uint, ColorSchemePreference>> steps{
            {1, ColorSchemePreference::dark}, {2, ColorSchemePreference::light},
            {1, ColorSchemePreference::dark}, {0, ColorSchemePreference::none}};
        for (const auto& [value, preference] : steps) {
            fake.setColorScheme(value);
            QTRY_COMPARE(scheme.preference(), preference);
        }
        QCOMPARE(changes.size(), steps.size());
        // Another namespace's setting of the same name changes nothing.
        fake.announceOtherSetting();
        // A fixed wait, since an ignored announcement produces no signal that could be awaited.
        QTest::qWait(100);
        QCOMPARE(scheme.preference(), ColorSchemePreference::none);
        QCOMPARE(changes.size(), steps.size());
    }

    void screens_data()
    {
        QTest::addColumn<Screen>("screen");
        QTest::newRow("dark: unticked checkbox stands out") << Screen::darkCheckBox;
        QTest::newRow("dark: selected theme button stands out") << Screen::darkThemeButton;
        QTest::newRow("light: unticked checkbox stands out") << Screen::lightCheckBox;
        QTest::newRow("light: selected theme button stands out") << Screen::lightThemeButton;
        QTest::newRow("auto follows the desktop portal live") << Screen::autoFollowsTheDesktop;
        QTest::newRow("800x600: the summary bar keeps its figures") << Screen::summaryBarAtMinimumSize;
    }

    // Every row starts the portal, so the app's scheme always has a portal to read. A fresh app
    // and state per row keep one row's appearance mode from leaking into the next.
    void screens()
    {
        QFETCH(Screen, screen);
        FakeDesktopPortal portal(sessionBus->address());
        QVERIFY(portal.start());
        // The state's unique owner moves into the app.
        DayslabApp app(runningState(m_chooser));
        switch (screen) {
        case Screen::darkCheckBox:
        case Screen::lightCheckBox:
            checkBoxStandsOut(app, screen == Screen::darkCheckBox ? state::AppearanceMode::dark : state::AppearanceMode::light);
            break;
        case Screen::darkThemeButton:
        case Screen::lightThemeButton:
            selectedThemeStandsOut(app,
                                   screen == Screen::darkThemeButton ? state::AppearanceMode::dark : state::AppearanceMode::light);
            break;
        case Screen::autoFollowsTheDesktop:
            autoFollowsTheDesktop(app, portal);
            break;
        case Screen::summaryBarAtMinimumSize:
            summaryBarAtMinimumSize(app);
            break;
        }
    }

private:
    // The mode is set before the window is shown, so its first exposed frame is already drawn in
    // that mode.
    static void openSettings(DayslabApp& app, state::AppearanceMode mode)
    {
        app.appState()->setAppearanceMode(mode);
        app.showSettings();
        QVERIFY(QTest::qWaitForWindowExposed(app.settingsWindow()));
    }

    static void checkBoxStandsOut(DayslabApp& app, state::AppearanceMode mode)
    {
        openSettings(app, mode);
        // Calendar events are turned off so there is an unticked box to find; the loop keeps the
        // last visible unticked one it meets.
        app.appState()->setShowCalendarEvents(false);
        QCheckBox* unticked = nullptr;
        for (QCheckBox* box : app.settingsView()->findChildren<QCheckBox*>())
            if (!box->isChecked() && box->isVisible())
                unticked = box;
        QVERIFY(unticked);
        QWidget* window = app.settingsWindow();
        const QImage image = shot(window);
        const QRect box = indicatorRect(unticked, window);
        const QColor background = settingsBackground(image);
        // Each side of the box's outline, against the window around it.
        const QPoint sides[] = {{box.left(), box.center().y()}, {box.right(), box.center().y()},
                                {box.center().x(), box.top()}, {box.center().x(), box.bottom()}};
        for (const QPoint side : sides) {
            const double ratio = style::contrastRatio(pixel(image, side), background);
            // Each outline point must reach at least 3.0:1 against the window background. The
            // message gives both colours, the point and the ratio to two decimals.
            QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("outline %1 on %2 at (%3, %4): %5:1")
                                                  .arg(pixel(image, side).name(), background.name())
                                                  .arg(side.x()).arg(side.y()).arg(ratio, 0, 'f', 2)));
        }
    }

    static void selectedThemeStandsOut(DayslabApp& app, state::AppearanceMode mode)
    {
        openSettings(app, mode);
        QWidget* window = app.settingsWindow();
        // The picker's button IDs are the raw values of AppearanceMode. The automatic button is
        // the comparison, and it is never the selected mode here, since only dark and light reach
        // this helper.
        QAbstractButton* selected = app.settingsView()->themePicker()->button(int(rawValue(mode)));
        QAbstractButton* other = app.settingsView()->themePicker()->button(int(rawValue(state::AppearanceMode::automatic)));
        QVERIFY(selected->isChecked() && !other->isChecked());
        const QImage image = shot(window);
        // Inside the frame, left of the centred label.
        const auto fillOf = [&](QAbstractButton* button) {
            // x = 5 at half height, which is inside the button's frame but left of its centred
            // label.
            return pixel(image, button->mapTo(window, QPoint(5, button->height() / 2)));
        };
        const QColor background = settingsBackground(image);
        const double onBackground = style::contrastRatio(fillOf(selected), background);
        QVERIFY2(onBackground >= 3.0, qPrintable(QStringLiteral("selected %1 (the others %2) on the window %3: %4:1")
                                                     .arg(fillOf(selected).name(), fillOf(other).name(), background.name())
                                                     .arg(onBackground, 0, 'f', 2)));
        // And it is not drawn like the others.
        QVERIFY(style::contrastRatio(fillOf(selected), fillOf(other)) > 1.5);
    }

    static void autoFollowsTheDesktop(DayslabApp& app, FakeDesktopPortal& portal)
    {
        app.showMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(app.mainWindow()));
        openSettings(app, state::AppearanceMode::automatic);
        // One Read shows that the app's scheme has asked the portal for the starting value.
        QTRY_COMPARE(portal.reads(), 1);
        auto* grid = app.mainWindow()->findChild<grid::ScheduleGridView*>();
        QVERIFY(grid && grid->isVisible());
        // Low in the grid, right of the hour labels, where no block lies.
        const QPoint inGrid = grid->mapTo(app.mainWindow(), QPoint(grid->width() - 40, grid->height() - 30));
        const auto looksDark = [&] {
            const bool main = isDarkPixel(pixel(shot(app.mainWindow()), inGrid));
            const bool settings = isDarkPixel(settingsBackground(shot(app.settingsWindow())));
            // Returns 1 when both windows look dark, 0 when both look light, and -1 when they
            // disagree, so a switch applied to only one window never matches an expected value.
            return main && settings ? 1 : (!main && !settings ? 0 : -1);
        };
        QCOMPARE(looksDark(), 0); // no preference: the desktop palette, light here

        struct Step {
            const char* what;
            std::function<void()> change;
            int dark;
        };
        // "the setting says Light" overrides the desktop's dark. Back on Auto, the desktop's last
        // value (1, dark) applies again, so that step expects 1.
        const Step steps[] = {
            {"desktop prefers dark", [&] { portal.setColorScheme(1); }, 1},
            {"desktop prefers light", [&] { portal.setColorScheme(2); }, 0},
            {"desktop prefers dark again", [&] { portal.setColorScheme(1); }, 1},
            {"the setting says Light", [&] { app.appState()->setAppearanceMode(state::AppearanceMode::light); }, 0},
            {"back to Auto", [&] { app.appState()->setAppearanceMode(state::AppearanceMode::automatic); }, 1},
            {"desktop without preference", [&] { portal.setColorScheme(0); }, 0},
        };
        for (const Step& step : steps) {
            step.change();
            // Retries, repainting and re-grabbing each time, until both windows match or the
            // timeout ends; step.what names the failing step.
            QTRY_VERIFY2(looksDark() == step.dark, step.what);
        }
    }

    void summaryBarAtMinimumSize(DayslabApp& app)
    {
        // Demo mode brings the demo badge and the exit button into the bar; both are checked
        // below.
        test::waitFor(app.appState()->enterDemoMode());
        // Another day shows the "Today" button too: the widest the bar gets.
        test::waitFor(app.appState()->changeDay(-1));
        MainWindow* window = app.mainWindow();
        // The resize comes before the window is shown, so it is first exposed at 800x600. The size
        // check then shows that no minimum size forced it to grow.
        window->resize(800, 600);
        app.showMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->size(), QSize(800, 600));
        // A short pause for layout and paint events still pending after exposure.
        QTest::qWait(50);

        auto* bar = window->findChild<grid::SummaryBarView*>();
        auto* taskList = window->findChild<tasklist::TaskListView*>();
        auto* schedule = window->findChild<grid::ScheduleGridView*>();
        QVERIFY(bar && taskList && schedule);
        QVERIFY(window->findChild<QWidget*>(QStringLiteral("exitDemoButton"))->isVisible());
        QVERIFY(window->findChild<QWidget*>(QStringLiteral("todayButton"))->isVisible());
        // Nothing is squeezed below its minimum: not the task list, not the schedule pane.
        QVERIFY2(taskList->width() >= taskList->minimumSizeHint().width(),
                 qPrintable(QStringLiteral("%1 < %2").arg(taskList->width()).arg(taskList->minimumSizeHint().width())));
        QVERIFY2(schedule->width() >= schedule->minimumSizeHint().width(),
                 qPrintable(QStringLiteral("%1 < %2").arg(schedule->width()).arg(schedule->minimumSizeHint().width())));

        // The date gives way first.
        auto* date = bar->findChild<grid::ElidingLabel*>(QStringLiteral("dateHeader"));
        QVERIFY(date);
        // Guards the test itself: if the date fits, nothing here exercises elision.
        QVERIFY2(date->width() < date->sizeHint().width(), "the date has room for all of it, nothing was tested");
        QVERIFY2(date->shownText().endsWith(QStringLiteral("…")), qPrintable(date->shownText()));
        // text() keeps the full header, while shownText() holds the elided form that is actually
        // drawn.
        QCOMPARE(date->text(), grid::SummaryBarView::dateHeaderText(app.appState()->selectedDate()));

        // Every figure and button is drawn whole: its ink reaches as far as its text does.
        const QImage image = shot(bar);
        // The background is sampled two pixels in from the bar's right edge, on its top row.
        const QColor background = pixel(image, QPoint(bar->width() - 2, 1));
        for (const char* name : {"taskCount", "plannedHours", "freeHours"}) {
            auto* label = bar->findChild<QLabel*>(QString::fromLatin1(name));
            const QRect area(label->mapTo(bar, QPoint(0, 0)), label->size());
            // Where the text would end if drawn from the label's left edge in the label's own
            // font.
            const int textEnd = area.left() + label->fontMetrics().horizontalAdvance(label->text());
            QVERIFY2(area.right() < bar->width(), name);
            QVERIFY2(label->width() >= label->sizeHint().width(), name);
            // The area is widened by 8 pixels so that ink spilling past the label is still found.
            // The ink must end between 4 pixels before and 2 pixels after textEnd: for a textEnd
            // of 300, anything from 296 to 302 passes.
            const int ink = rightmostInk(image, area.adjusted(0, 0, 8, 0), background);
            QVERIFY2(ink >= textEnd - 4 && ink <= textEnd + 2,
                     qPrintable(QStringLiteral("%1 \"%2\": ink ends at %3, the text at %4")
                                    .arg(QString::fromLatin1(name), label->text()).arg(ink).arg(textEnd)));
        }
        for (const char* name : {"exitDemoButton", "todayButton", "demoBadge"}) {
            auto* widget = bar->findChild<QWidget*>(QString::fromLatin1(name));
            QVERIFY2(widget->width() >= widget->sizeHint().width(), name);
        }
    }
};

int main(int argc, char* argv[])
{
    // The application exists before the test object, so widgets can be made during any test
    // function.
    QApplication application(argc, argv);
    TestAppearance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appearance.moc"
