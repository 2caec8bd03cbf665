/*
 * Qt test cases that drive SettingsView against an AppState, mostly through keyboard and mouse
 * input, and check both directions of binding: a widget change reaches the state setter and is
 * persisted in UserDefaults, and a state change made elsewhere updates the widget without writing
 * back. initTestCase enters the AppStateSandbox once, init resets it before every case, and
 * cleanup deletes the calendar folder tree that the access test creates under the sandbox home.
 * Cases that need a started state use RunningState; the others build a plain AppState on the
 * stack.
 */
#include "WindowTestSupport.h"

#include "state/CalendarError.h"
#include "window/SettingsView.h"
#include "platform/UserDefaults.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QLabel>
#include <QTest>

using namespace hourlet;
using namespace hourlet::window;
using namespace hourlet::state;
using hourlet::test::AppStateSandbox;
using hourlet::test::RunningState;

namespace {

// Collects each entry's hour in display order. The tests compare this with an expected list, so
// both the set of hours and their order matter.
QList<qint64> offered(QComboBox* picker)
{
    QList<qint64> hours;
    for (int i = 0; i < picker->count(); ++i)
        hours.append(picker->itemData(i).value<qint64>());
    return hours;
}

// Builds the inclusive list first…last, so range(10, 23) holds 14 hours.
QList<qint64> range(qint64 first, qint64 last)
{
    QList<qint64> hours;
    for (qint64 h = first; h <= last; ++h)
        hours.append(h);
    return hours;
}

// Finds the check box whose text equals the label exactly. Returns null when none matches, and
// callers guard that with QVERIFY.
QCheckBox* switchLabelled(const SettingsView& view, const QString& label)
{
    for (QCheckBox* box : view.findChildren<QCheckBox*>())
        if (box->text() == label)
            return box;
    return nullptr;
}

// Chooses an entry of a picker as a user does: open it, pick with the keyboard.
void choose(QComboBox* picker, qint64 hour)
{
    // findData returns -1 for an hour that is not offered. The QVERIFY then ends this helper early
    // rather than stepping the picker forever.
    const int index = picker->findData(QVariant::fromValue(hour));
    QVERIFY(index >= 0);
    // Focus is given first so the arrow keys are delivered to this picker, and each key moves the
    // current index by one until it reaches the target.
    picker->setFocus();
    while (picker->currentIndex() < index)
        QTest::keyClick(picker, Qt::Key_Down);
    while (picker->currentIndex() > index)
        QTest::keyClick(picker, Qt::Key_Up);
}

} // namespace

class TestSettingsView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppStateSandbox::enter(); }
    void init() { AppStateSandbox::reset(); }
    // Removes the dangling calendar link that refusedCalendarAccessTurnsTheSwitchOffAgain leaves
    // in the sandbox home, so no later case finds it.
    void cleanup() { QDir(QDir(AppStateSandbox::home()).filePath(".local/share/evolution")).removeRecursively(); }

    // Each row expects the start picker to offer 0 through end − 1 and the end picker to offer
    // start + 1 through 23. With 9 and 17 that is 0–16 and 10–23. With 22 and 23 the end picker
    // holds only 23.
    void hourPickersOfferOnlyCompatibleHours_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QList<qint64>>("starts");
        QTest::addColumn<QList<qint64>>("ends");
        QTest::newRow("defaults") << qint64(9) << qint64(17) << range(0, 16) << range(10, 23);
        QTest::newRow("late") << qint64(22) << qint64(23) << range(0, 22) << QList<qint64>{23};
        QTest::newRow("early") << qint64(0) << qint64(1) << QList<qint64>{0} << range(1, 23);
    }

    void hourPickersOfferOnlyCompatibleHours()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(QList<qint64>, starts);
        QFETCH(QList<qint64>, ends);
        AppState state;
        state.setStartHour(start);
        state.setEndHour(end);
        SettingsView view(&state);
        QCOMPARE(offered(view.startPicker()), starts);
        QCOMPARE(offered(view.endPicker()), ends);
        // Besides filtering the lists, each picker must have its current entry on the stored hour.
        QCOMPARE(view.startPicker()->currentData().value<qint64>(), start);
        QCOMPARE(view.endPicker()->currentData().value<qint64>(), end);
    }

    void choosingOneHourChangesWhatTheOtherOffers()
    {
        AppState state;
        SettingsView view(&state);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The end picker is changed through the keyboard, so this exercises the signal path that a
        // user triggers.
        choose(view.endPicker(), 12);
        QCOMPARE(state.endHour(), 12);
        // The new hour must be persisted under "endHour", not just held in memory.
        QCOMPARE(platform::UserDefaults::standard().integerForKey("endHour"), 12);
        // An end hour of 12 narrows the start picker to 0–11 at once.
        QCOMPARE(offered(view.startPicker()), range(0, 11));
        QCOMPARE(state.startHour(), 9); // the other setting is left alone

        // The reverse direction: a start of 11 narrows the end picker to 12–23.
        choose(view.startPicker(), 11);
        QCOMPARE(state.startHour(), 11);
        QCOMPARE(offered(view.endPicker()), range(12, 23));
    }

    void hourLabelsFollowTheLocale()
    {
        // ScopedLocale sets a known default locale for this case. US English renders 9 as "9:00"
        // followed by a narrow no-break space (U+202F) and "AM".
        test::ScopedLocale us{QLocale(QLocale::English, QLocale::UnitedStates)};
        AppState state;
        SettingsView view(&state);
        // Row indexes are looked up by hour data, not by position, so they stay valid while only
        // the labels change.
        const int nine = view.startPicker()->findData(QVariant::fromValue(qint64(9)));
        const int fifteen = view.endPicker()->findData(QVariant::fromValue(qint64(15)));
        QCOMPARE(view.startPicker()->itemText(nine), QStringLiteral("9:00\u202FAM"));
        QCOMPARE(view.endPicker()->itemText(fifteen), QStringLiteral("3:00\u202FPM"));

        // A locale change while the window is open labels them again.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QEvent change(QEvent::LocaleChange);
        // The LocaleChange event is sent to the application, and the view is expected to react to
        // it. QTRY_COMPARE polls because the relabelling may happen after the event returns.
        QCoreApplication::sendEvent(qApp, &change);
        // German uses 24-hour labels with a leading zero, so 9 becomes "09:00" and 15 becomes
        // "15:00".
        QTRY_COMPARE(view.startPicker()->itemText(nine), QStringLiteral("09:00"));
        QCOMPARE(view.endPicker()->itemText(fifteen), QStringLiteral("15:00"));
    }

    void textScaleSliderStaysInItsRangeAndSteps()
    {
        AppState state;
        SettingsView view(&state);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSlider* slider = view.textScaleSlider();
        // The assertions here tie the slider value to the scale as value = scale × 20. One Right
        // step from 20 gives 1.05, 22 gives 1.1, and the limits 0.8 and 1.4 correspond to 16 and
        // 28.
        QCOMPARE(slider->value(), 20);

        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(state.textScale(), 1.05);
        QTest::keyClick(slider, Qt::Key_End);
        QCOMPARE(state.textScale(), 1.4);
        // A Right key at the maximum, like a Left key at the minimum below, must leave the scale
        // at its limit.
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(state.textScale(), 1.4);
        QTest::keyClick(slider, Qt::Key_Home);
        QCOMPARE(state.textScale(), 0.8);
        QTest::keyClick(slider, Qt::Key_Left);
        QCOMPARE(state.textScale(), 0.8);
        QCOMPARE(platform::UserDefaults::standard().doubleForKey("textScale"), 0.8);

        // Dragging the handle far past the end writes no more than the limit, at every step.
        QStyleOptionSlider option;
        // The style option is filled from the slider's current state so that subControlRect
        // returns the handle's on-screen rectangle, and the drag starts on the handle itself.
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = option.sliderValue = slider->value();
        const QPoint handle =
            slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
        QSignalSpy written(&state, &AppState::textScaleChanged);
        QTest::mousePress(slider, Qt::LeftButton, {}, handle);
        // The pointer moves in 10-pixel steps out to twice the slider's width. Every intermediate
        // value written to the state must stay within 0.8–1.4.
        for (int x = handle.x(); x <= slider->width() * 2; x += 10) {
            // The move event is built by hand with the left button marked as held, so the slider
            // treats each move as part of the drag started by mousePress.
            QMouseEvent move(QEvent::MouseMove, QPointF(x, handle.y()), slider->mapToGlobal(QPointF(x, handle.y())),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(slider, &move);
            QVERIFY(state.textScale() >= 0.8 && state.textScale() <= 1.4);
        }
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() * 2, handle.y()));
        QCOMPARE(state.textScale(), 1.4);
        // More than one textScaleChanged emission shows that values are written during the drag,
        // not only on release.
        QVERIFY(written.count() > 1);

        // A change made elsewhere moves the slider without writing back.
        state.setTextScale(1.1);
        // 1.1 maps to slider value 22. The unchanged scale afterwards shows that moving the slider
        // did not feed a rounded value back into the state.
        QCOMPARE(slider->value(), 22);
        QCOMPARE(state.textScale(), 1.1);
    }

    // Each row pairs a visible label with the AppState property name, which is also the
    // UserDefaults key the switch persists to.
    void switchesWriteThroughTheirSetters_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("key");
        QTest::newRow("categories") << "Hide empty categories" << "hideEmptyCategories";
        QTest::newRow("projects") << "Hide empty projects" << "hideEmptyProjects";
        QTest::newRow("scheduled") << "Hide scheduled tasks" << "hideScheduledTasks";
        QTest::newRow("deadlines") << "Show deadlines" << "showDates";
        QTest::newRow("time line") << "Show current time line" << "showCurrentTimeLine";
        QTest::newRow("midnight") << "Clear schedule at midnight" << "clearAtMidnight";
    }

    void switchesWriteThroughTheirSetters()
    {
        QFETCH(QString, label);
        QFETCH(QString, key);
        AppState state;
        SettingsView view(&state);
        view.show();
        QCheckBox* box = switchLabelled(view, label);
        QVERIFY(box);
        // The property is read by name through Qt's meta-object system, so the key must match a
        // declared property exactly.
        const bool before = state.property(key.toLatin1()).toBool();
        QCOMPARE(box->isChecked(), before);
        // The click lands near the box's left edge, at half its height.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QCOMPARE(state.property(key.toLatin1()).toBool(), !before);
        QCOMPARE(platform::UserDefaults::standard().boolForKey(key), !before);
        // And back from a change made elsewhere.
        state.setProperty(key.toLatin1(), before);
        QCOMPARE(box->isChecked(), before);
    }

    void refusedCalendarAccessTurnsTheSwitchOffAgain()
    {
        // A calendar file that cannot be opened refuses access.
        const QString folder = QDir(AppStateSandbox::home()).filePath(".local/share/evolution/calendar/personal");
        QDir().mkpath(folder);
        // The calendar file is a symbolic link to a file that does not exist, so it cannot be
        // opened when calendar events are switched on.
        QVERIFY(QFile::link(QDir(AppStateSandbox::home()).filePath("nowhere.ics"), QDir(folder).filePath("calendar.ics")));
        RunningState running;
        SettingsView view(running.state.get());
        view.show();
        QCheckBox* box = switchLabelled(view, QStringLiteral("Show calendar events"));
        QVERIFY(box);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        // Access is checked after the click has been handled, so the error and the switch reset
        // are both polled with QTRY.
        QTRY_VERIFY(running.state->error());
        QCOMPARE(running.state->error()->description(), CalendarError::message(CalendarError::accessDenied));
        // The switch has to fall back to off on its own, and the state flag must agree with it.
        QTRY_VERIFY(!box->isChecked());
        QVERIFY(!running.state->showCalendarEvents());
    }

    void syncSectionOnlyOutsideDemoMode()
    {
        RunningState running;
        SettingsView view(running.state.get());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.syncSection()->isVisible());
        QVERIFY(switchLabelled(view, QStringLiteral("Sync")));

        // waitFor blocks until entering demo mode completes, so the visibility checks see the
        // settled result.
        test::waitFor(running.state->enterDemoMode());
        QVERIFY(!view.syncSection()->isVisible());
        test::waitFor(running.state->exitDemoMode());
        QVERIFY(view.syncSection()->isVisible());
    }

    // What stops sync until the user mends it shows under the switch while it lasts.
    void syncSectionSaysWhatStopsSync()
    {
        AppState state;
        SettingsView view(&state);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // With no problem set, the label stays hidden.
        QVERIFY(!view.syncProblem()->isVisible());
        const QString problem = QStringLiteral("Sync stopped. The address https://dav.example.org/me/ names no folder.");
        state.setSyncProblem(problem);
        QVERIFY(view.syncProblem()->isVisible());
        QCOMPARE(view.syncProblem()->text(), problem);
        // Clearing the problem with an empty string hides the label again.
        state.setSyncProblem({});
        QVERIFY(!view.syncProblem()->isVisible());
    }

    void themePickerSetsTheAppearance()
    {
        AppState state;
        SettingsView view(&state);
        view.show();
        const auto segments = view.themePicker()->buttons();
        QStringList labels;
        for (QAbstractButton* segment : segments)
            labels.append(segment->text());
        // The segments are expected in this order, and Auto is checked at start.
        QCOMPARE(labels, (QStringList{"Auto", "Light", "Dark"}));
        QVERIFY(segments.at(0)->isChecked());

        QTest::mouseClick(segments.at(2), Qt::LeftButton);
        QCOMPARE(state.appearanceMode(), AppearanceMode::dark);
        // Choosing the third segment, Dark, stores 2 under "appearanceMode".
        QCOMPARE(platform::UserDefaults::standard().integerForKey("appearanceMode"), 2);
        // A change made elsewhere moves the check to Light. Because the buttons are exclusive,
        // Dark is cleared.
        state.setAppearanceMode(AppearanceMode::light);
        QVERIFY(segments.at(1)->isChecked());
        QVERIFY(!segments.at(2)->isChecked());
    }

    void formKeepsItsWidth()
    {
        AppState state;
        SettingsView view(&state);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The view is shown at a width of 380.
        QCOMPARE(view.width(), 380);
        const QStringList headers{"Schedule Hours", "Text Size", "Task List", "Schedule", "Sync", "Appearance"};
        QStringList titles;
        // The section titles are collected in the order findChildren returns them, and that order
        // must equal the list in headers.
        for (QGroupBox* section : view.findChildren<QGroupBox*>())
            titles.append(section->title());
        QCOMPARE(titles, headers);
    }
};

// QTEST_MAIN creates the application object and runs every private slot as a test case, with init
// and cleanup around each one.
QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"
