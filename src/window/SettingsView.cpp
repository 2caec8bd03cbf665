/*
 * Lays out the settings form as stacked group boxes whose controls write straight into the
 * application state and are refreshed from it. Each refresh reads the state and sets its control
 * while the control's signals are blocked, so showing a value never writes it back. The
 * constructor connects the state's change signals to these refreshes and calls each refresh once
 * to fill the form. When a setter refuses a value, the refresh that follows puts the control back
 * to what the state holds. The hour pickers are refilled as a pair, so the start hour offered is
 * always before the end hour.
 */
#include "window/SettingsView.h"

#include "state/AppState.h"
#include "style/Theme.h"
#include "style/FormatTime.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace hourlet::window {

namespace {

// The view's fixed width, in pixels.
constexpr int formWidth = 380;

// Fills a picker with hours, each labelled with the locale's time of day, and selects the
// current one (none when the current hour is not on offer).
void fillHourPicker(QComboBox* picker, const QList<qint64>& hours, qint64 current)
{
    const QSignalBlocker blocker(picker);
    picker->clear();
    // A default-constructed locale, so the labels follow the current default. Each hour is passed
    // multiplied by 60, so 9 becomes 540.
    const QLocale locale;
    for (const qint64 hour : hours)
        picker->addItem(style::formatTime(hour * 60, locale), QVariant::fromValue(hour));
    // findData gives -1 when current is not in the list, which leaves the picker with nothing
    // selected.
    picker->setCurrentIndex(picker->findData(QVariant::fromValue(current)));
}

// The small and large "A" at either end of the text-size slider, in the placeholder text colour.
QLabel* letterA(double size)
{
    auto* label = new QLabel(QStringLiteral("A"));
    label->setFont(style::Theme::systemFont(size));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// Every hour of the day, 0 to 23, before refreshHourPickers filters them against the other bound.
QList<qint64> SettingsView::hourOptions()
{
    QList<qint64> hours;
    for (qint64 hour = 0; hour < 24; ++hour)
        hours.append(hour);
    return hours;
}

// The segment button ids come from each mode's raw value, and the click handler turns ids back
// into modes through appearanceModeFromRawValue.
QList<QPair<QString, state::AppearanceMode>> SettingsView::appearanceOptions()
{
    return {
        {QStringLiteral("Auto"), state::AppearanceMode::automatic},
        {QStringLiteral("Light"), state::AppearanceMode::light},
        {QStringLiteral("Dark"), state::AppearanceMode::dark},
    };
}

SettingsView::SettingsView(state::AppState* appState, QWidget* parent) : QWidget(parent), m_appState(appState)
{
    setObjectName(QStringLiteral("settingsView"));
    setFixedWidth(formWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    // Schedule Hours
    QGroupBox* hours = makeSection(tr("Schedule Hours"));
    auto* hoursForm = new QFormLayout(hours);
    m_startPicker = new QComboBox;
    m_startPicker->setObjectName(QStringLiteral("startHourPicker"));
    m_endPicker = new QComboBox;
    m_endPicker->setObjectName(QStringLiteral("endHourPicker"));
    hoursForm->addRow(tr("Start"), m_startPicker);
    hoursForm->addRow(tr("End"), m_endPicker);
    // activated fires only when the user picks an item, not when the list is refilled. The pick
    // goes to the state, whose change signal then refills both pickers.
    connect(m_startPicker, &QComboBox::activated, this, [this](int index) {
        if (m_appState && index >= 0)
            m_appState->setStartHour(m_startPicker->itemData(index).value<qint64>());
    });
    connect(m_endPicker, &QComboBox::activated, this, [this](int index) {
        if (m_appState && index >= 0)
            m_appState->setEndHour(m_endPicker->itemData(index).value<qint64>());
    });
    layout->addWidget(hours);

    // Text Size
    QGroupBox* textSize = makeSection(tr("Text Size"));
    auto* textSizeRow = new QHBoxLayout(textSize);
    textSizeRow->setSpacing(8);
    m_textScaleSlider = new QSlider(Qt::Horizontal);
    m_textScaleSlider->setObjectName(QStringLiteral("textScaleSlider"));
    // The slider works in integer steps; the scale is the step divided by textScaleStepsPerUnit.
    m_textScaleSlider->setRange(minimumTextScaleStep, maximumTextScaleStep);
    m_textScaleSlider->setSingleStep(1);
    m_textScaleSlider->setPageStep(1);
    m_textScaleSlider->setTickPosition(QSlider::TicksBelow);
    m_textScaleSlider->setTickInterval(1);
    textSizeRow->addWidget(letterA(10), 0, Qt::AlignVCenter);
    textSizeRow->addWidget(m_textScaleSlider, 1, Qt::AlignVCenter);
    textSizeRow->addWidget(letterA(18), 0, Qt::AlignVCenter);
    // Fires on every step while dragging, as well as for keys and clicks, so the scale follows the
    // handle as it moves.
    connect(m_textScaleSlider, &QSlider::valueChanged, this, [this](int step) {
        if (m_appState)
            m_appState->setTextScale(double(step) / textScaleStepsPerUnit);
    });
    layout->addWidget(textSize);

    // Task List
    QGroupBox* taskList = makeSection(tr("Task List"));
    // Installs the layout on the section. addSwitch reaches it through section->layout() and needs
    // it to be there.
    new QVBoxLayout(taskList);
    addSwitch(taskList, tr("Hide empty categories"), &state::AppState::hideEmptyCategories, &state::AppState::setHideEmptyCategories,
              &state::AppState::hideEmptyCategoriesChanged);
    addSwitch(taskList, tr("Hide empty projects"), &state::AppState::hideEmptyProjects, &state::AppState::setHideEmptyProjects,
              &state::AppState::hideEmptyProjectsChanged);
    addSwitch(taskList, tr("Hide scheduled tasks"), &state::AppState::hideScheduledTasks, &state::AppState::setHideScheduledTasks,
              &state::AppState::hideScheduledTasksChanged);
    addSwitch(taskList, tr("Show deadlines"), &state::AppState::showDates, &state::AppState::setShowDates, &state::AppState::showDatesChanged);
    layout->addWidget(taskList);

    // Schedule
    QGroupBox* schedule = makeSection(tr("Schedule"));
    new QVBoxLayout(schedule);
    addSwitch(schedule, tr("Show current time line"), &state::AppState::showCurrentTimeLine, &state::AppState::setShowCurrentTimeLine,
              &state::AppState::showCurrentTimeLineChanged);
    addSwitch(schedule, tr("Clear schedule at midnight"), &state::AppState::clearAtMidnight, &state::AppState::setClearAtMidnight,
              &state::AppState::clearAtMidnightChanged);
    addSwitch(schedule, tr("Show calendar events"), &state::AppState::showCalendarEvents, &state::AppState::setShowCalendarEvents,
              &state::AppState::showCalendarEventsChanged);
    layout->addWidget(schedule);

    // Sync
    m_syncSection = makeSection(tr("Sync"));
    m_syncSection->setObjectName(QStringLiteral("syncSection"));
    new QVBoxLayout(m_syncSection);
    addSwitch(m_syncSection, tr("Sync"), &state::AppState::iCloudSyncEnabled, &state::AppState::setICloudSyncEnabled,
              &state::AppState::iCloudSyncEnabledChanged);
    // What stops sync until the user mends it, in the words of the alert, for as long as it lasts.
    m_syncProblem = new QLabel;
    m_syncProblem->setObjectName(QStringLiteral("syncProblem"));
    m_syncProblem->setWordWrap(true);
    m_syncProblem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Added after the switch, so the problem text sits below it in the same section.
    m_syncSection->layout()->addWidget(m_syncProblem);
    layout->addWidget(m_syncSection);

    // Appearance
    QGroupBox* appearance = makeSection(tr("Appearance"));
    auto* appearanceForm = new QFormLayout(appearance);
    auto* segments = new QWidget;
    segments->setObjectName(QStringLiteral("themePicker"));
    auto* segmentsRow = new QHBoxLayout(segments);
    segmentsRow->setContentsMargins(0, 0, 0, 0);
    segmentsRow->setSpacing(0);
    m_themePicker = new QButtonGroup(this);
    m_themePicker->setExclusive(true);
    for (const auto& [label, mode] : appearanceOptions()) {
        // Shown as written: the three names are not looked up for a translation.
        auto* segment = new QPushButton(label);
        segment->setCheckable(true);
        segment->setObjectName(QStringLiteral("theme") + label);
        segmentsRow->addWidget(segment);
        // The mode's raw value is the segment's id, which refreshTheme uses to find the segment
        // again.
        m_themePicker->addButton(segment, int(rawValue(mode)));
    }
    appearanceForm->addRow(tr("Theme"), segments);
    connect(m_themePicker, &QButtonGroup::idClicked, this, [this](int id) {
        if (!m_appState)
            return;
        if (const auto mode = state::appearanceModeFromRawValue(id))
            m_appState->setAppearanceMode(*mode);
        // Checks the segment for the mode the state now holds. If the id gives no mode, or the
        // setter keeps the old mode, the previous choice is checked again.
        refreshTheme();
    });
    layout->addWidget(appearance);
    layout->addStretch(1);

    // Only the section headers are bold; their controls keep the regular weight.
    for (QGroupBox* section : findChildren<QGroupBox*>()) {
        for (QWidget* child : section->findChildren<QWidget*>()) {
            QFont font = child->font();
            font.setBold(false);
            child->setFont(font);
        }
    }

    // The hour pickers are refilled on either bound and on a time-format revision, which changes
    // their labels. Demo mode and sync problems both feed the sync section.
    if (appState) {
        connect(appState, &state::AppState::startHourChanged, this, &SettingsView::refreshHourPickers);
        connect(appState, &state::AppState::endHourChanged, this, &SettingsView::refreshHourPickers);
        connect(appState, &state::AppState::timeFormatRevisionChanged, this, &SettingsView::refreshHourPickers);
        connect(appState, &state::AppState::textScaleChanged, this, &SettingsView::refreshTextScale);
        connect(appState, &state::AppState::appearanceModeChanged, this, &SettingsView::refreshTheme);
        connect(appState, &state::AppState::isDemoModeChanged, this, &SettingsView::refreshSyncSection);
        connect(appState, &state::AppState::syncProblemChanged, this, &SettingsView::refreshSyncSection);
    }
    // Fills every control from the state once, since the signals report only later changes.
    refreshHourPickers();
    refreshTextScale();
    refreshTheme();
    refreshSyncSection();
}

QGroupBox* SettingsView::makeSection(const QString& title)
{
    auto* section = new QGroupBox(title);
    QFont font = section->font();
    font.setBold(true);
    section->setFont(font);
    return section;
}

// The section must already have a layout when this is called.
QCheckBox* SettingsView::addSwitch(QGroupBox* section, const QString& label, bool (state::AppState::*getter)() const,
                                   void (state::AppState::*setter)(bool), void (state::AppState::*changed)())
{
    auto* box = new QCheckBox(label);
    section->layout()->addWidget(box);
    const auto refresh = [this, box, getter] {
        if (!m_appState)
            return;
        // Blocked so that setting the check mark does not emit toggled and call the setter again.
        const QSignalBlocker blocker(box);
        box->setChecked((m_appState->*getter)());
    };
    // The setter may refuse (calendar access): the box then shows what the setting holds.
    connect(box, &QCheckBox::toggled, this, [this, setter, refresh](bool on) {
        if (m_appState)
            (m_appState->*setter)(on);
        refresh();
    });
    // The box is the connection's context, so the connection ends when the box is destroyed.
    if (m_appState)
        connect(m_appState, changed, box, refresh);
    refresh();
    return box;
}

// Each picker offers only the hours the other bound allows. With start 8 and end 18, the start
// picker lists 0 to 17 and the end picker lists 9 to 23.
void SettingsView::refreshHourPickers()
{
    if (!m_appState)
        return;
    const qint64 start = m_appState->startHour();
    const qint64 end = m_appState->endHour();
    QList<qint64> starts;
    QList<qint64> ends;
    for (const qint64 hour : hourOptions()) {
        if (hour < end)
            starts.append(hour);
        if (hour > start)
            ends.append(hour);
    }
    fillHourPicker(m_startPicker, starts, start);
    fillHourPicker(m_endPicker, ends, end);
}

void SettingsView::refreshTextScale()
{
    if (!m_appState)
        return;
    // Blocked so that setValue does not emit valueChanged and write the rounded step back as the
    // scale. lround picks the nearest step when the scale falls between two steps.
    const QSignalBlocker blocker(m_textScaleSlider);
    m_textScaleSlider->setValue(int(std::lround(m_appState->textScale() * textScaleStepsPerUnit)));
}

void SettingsView::refreshTheme()
{
    if (!m_appState)
        return;
    // button returns null for an id with no segment, and then the checks are left as they are.
    if (QAbstractButton* segment = m_themePicker->button(int(rawValue(m_appState->appearanceMode()))))
        segment->setChecked(true);
}

void SettingsView::refreshSyncSection()
{
    if (!m_appState)
        return;
    // The whole section is hidden in demo mode. The problem line shows only while the state has
    // problem text.
    m_syncSection->setVisible(!m_appState->isDemoMode());
    m_syncProblem->setText(m_appState->syncProblem());
    m_syncProblem->setVisible(!m_appState->syncProblem().isEmpty());
}

} // namespace hourlet::window
