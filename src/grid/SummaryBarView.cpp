/*
 * Builds the bar above the hour grid and keeps it in step with the application state. The
 * constructor lays out the widgets, wires the navigation and demo buttons to state operations, and
 * connects the state's and the open store's change signals to refresh. refresh recomputes every
 * text, symbol, colour and visibility from the state and a DaySummary. It then recomputes the
 * minimum width and calls placeFigures, which moves the figures widget between the top row and a
 * right-aligned second row depending on whether the bar's width reaches oneRowWidth. Date headers
 * come from one shared ICU formatter made on first use, with a QLocale fallback.
 */
#include "grid/SummaryBarView.h"

#include "state/AppState.h"
#include "style/Theme.h"
#include "grid/DemoBadge.h"
#include "grid/ElidingLabel.h"
#include "platform/Clock.h"
#include "platform/SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace hourlet::grid {

namespace {

// The formatter is made once per process, with the locale current at the first call; a later
// change of the default locale does not reach it.
const icu::SimpleDateFormat* dateHeaderFormatter()
{
    static const std::unique_ptr<icu::SimpleDateFormat> formatter = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::SimpleDateFormat>(
            icu::UnicodeString(u"EEEE, MMMM d"), icu::Locale(QLocale().name().toUtf8().constData()), status);
        // On failure the static keeps an empty pointer for good, so every later dateHeaderText
        // call takes the QLocale path.
        if (U_FAILURE(status))
            return std::unique_ptr<icu::SimpleDateFormat>();
        // Given the local calendar day as midnight UTC, so the day printed is the local one
        // whatever ICU takes the time zone to be.
        made->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
        return made;
    }();
    return formatter.get();
}

QLabel* makeLabel(const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    return label;
}

// Sets both WindowText and ButtonText, so the same helper colours text whichever role the widget
// paints with.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// The buttons are fixed at 22 by 22 with 12-pixel icons, and take focus only by Tab, so a mouse
// click on them leaves the focus where it was.
QToolButton* makeDayButton(const QString& objectName, const QString& accessibleName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setAutoRaise(true);
    button->setFixedSize(22, 22);
    button->setIconSize(QSize(12, 12));
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// Starts one of the state's operations without waiting for it.
template<class Operation>
void start(const QPointer<state::AppState>& appState, Operation&& operation)
{
    // With no state, the click does nothing.
    if (!appState)
        return;
    // Whatever the operation returns is held only to be dropped; nothing here waits for it or
    // reads its result.
    auto task = operation(*appState);
    Q_UNUSED(task);
}

} // namespace

SummaryBarView::SummaryBarView(state::AppState* appState, QWidget* parent)
    : QWidget(parent), m_appState(appState)
{
    // One row: day, demo badge, figures. A window too narrow for all of it in full gets the
    // figures on a second row, right-aligned, so they are never cut.
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(16, 10, 16, 10);
    rows->setSpacing(6);
    auto* layout = new QHBoxLayout;
    layout->setSpacing(16);
    m_topRow = layout;
    // The second row starts with a stretch, so the figures, when moved there, sit at its right
    // edge.
    m_secondRow = new QHBoxLayout;
    m_secondRow->addStretch(1);
    rows->addLayout(m_topRow);
    rows->addLayout(m_secondRow);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_daySymbol = makeLabel(QStringLiteral("daySymbol"), this);
    // In a narrow window the date gives way first, with "…"; the figures keep their full text.
    m_dateLabel = new ElidingLabel(this);
    m_dateLabel->setObjectName(QStringLiteral("dateHeader"));
    m_dateLabel->setFont(style::Theme::dateHeaderFont());
    header->addWidget(m_daySymbol);
    header->addWidget(m_dateLabel);

    auto* navigation = new QHBoxLayout;
    navigation->setSpacing(2);
    navigation->setContentsMargins(4, 0, 0, 0);
    m_previousDayButton = makeDayButton(QStringLiteral("previousDayButton"), tr("Previous day"), this);
    m_nextDayButton = makeDayButton(QStringLiteral("nextDayButton"), tr("Next day"), this);
    m_todayButton = new QPushButton(tr("Today"), this);
    m_todayButton->setObjectName(QStringLiteral("todayButton"));
    navigation->addWidget(m_previousDayButton);
    navigation->addWidget(m_nextDayButton);
    navigation->addWidget(m_todayButton);
    header->addLayout(navigation);
    layout->addLayout(header);

    auto* demo = new QHBoxLayout;
    demo->setSpacing(8);
    demo->setContentsMargins(8, 0, 0, 0);
    m_demoBadge = new DemoBadge(this);
    m_demoBadge->setObjectName(QStringLiteral("demoBadge"));
    m_exitDemoButton = new QPushButton(tr("Exit Demo"), this);
    m_exitDemoButton->setObjectName(QStringLiteral("exitDemoButton"));
    demo->addWidget(m_demoBadge);
    demo->addWidget(m_exitDemoButton);
    layout->addLayout(demo);

    layout->addStretch(1);

    m_figures = new QWidget(this);
    m_figures->setObjectName(QStringLiteral("figures"));
    // A fixed horizontal policy keeps the figures at their size hint; the row squeezes the date
    // label instead.
    m_figures->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* figures = new QHBoxLayout(m_figures);
    figures->setContentsMargins(0, 0, 0, 0);
    figures->setSpacing(16);
    layout->addWidget(m_figures);
    // Each statistic is an icon and a plain-text label, named from one stem, for example
    // "taskCount" and "taskCountIcon".
    const auto addStatistic = [&](QLabel*& icon, QLabel*& text, const QString& name) {
        auto* stack = new QHBoxLayout;
        stack->setSpacing(4);
        icon = makeLabel(name + QStringLiteral("Icon"), m_figures);
        text = makeLabel(name, m_figures);
        text->setFont(style::Theme::summaryFont());
        text->setTextFormat(Qt::PlainText);
        stack->addWidget(icon);
        stack->addWidget(text);
        figures->addLayout(stack);
    };
    addStatistic(m_taskCountIcon, m_taskCountLabel, QStringLiteral("taskCount"));
    addStatistic(m_plannedIcon, m_plannedLabel, QStringLiteral("plannedHours"));
    addStatistic(m_freeIcon, m_freeLabel, QStringLiteral("freeHours"));
    m_taskCountIcon->setAccessibleName(tr("Tasks"));
    m_plannedIcon->setAccessibleName(tr("Planned"));
    m_freeIcon->setAccessibleName(tr("Free"));

    connect(m_previousDayButton, &QToolButton::clicked, this, [this] {
        // Steps the selection one day back; the next-day button passes 1 instead.
        start(m_appState, [](state::AppState& state) { return state.changeDay(-1); });
    });
    connect(m_nextDayButton, &QToolButton::clicked, this, [this] {
        start(m_appState, [](state::AppState& state) { return state.changeDay(1); });
    });
    connect(m_todayButton, &QPushButton::clicked, this, [this] {
        // Selects the clock's current moment, which refresh then treats as today.
        start(m_appState, [](state::AppState& state) { return state.selectDate(platform::Clock::now()); });
    });
    connect(m_exitDemoButton, &QPushButton::clicked, this, [this] {
        start(m_appState, [](state::AppState& state) { return state.exitDemoMode(); });
    });

    // Without a state, only the initial refresh below runs, and the bar shows default figures with
    // no demo controls.
    if (m_appState) {
        const auto refreshBar = [this] { refresh(); };
        connect(m_appState, &state::AppState::selectedDateChanged, this, refreshBar);
        connect(m_appState, &state::AppState::isDemoModeChanged, this, refreshBar);
        connect(m_appState, &state::AppState::startHourChanged, this, refreshBar);
        connect(m_appState, &state::AppState::endHourChanged, this, refreshBar);
        // The new store gets its own watch before the refresh, so the figures are read from it and
        // later changes to it keep arriving.
        connect(m_appState, &state::AppState::scheduleStoreChanged, this, [this] {
            watchStore();
            refresh();
        });
        watchStore();
    }
    // Fills every label once, before any signal has fired.
    refresh();
}

SummaryBarView::~SummaryBarView() = default;

QString SummaryBarView::dateHeaderText(const QDateTime& date)
{
    const icu::SimpleDateFormat* formatter = dateHeaderFormatter();
    const QDate day = date.date();
    if (!formatter || !day.isValid())
        return QLocale().toString(day, QStringLiteral("dddd, MMMM d"));
    // The local calendar day is passed as midnight UTC to a formatter fixed to UTC, so the printed
    // day is the same day at any local offset instead of shifting to the one before or after.
    const UDate midnight = double(QDateTime(day, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());
    icu::UnicodeString text;
    formatter->format(midnight, text);
    // UnicodeString holds UTF-16 code units, laid out as QChar, so its buffer is copied directly
    // with its explicit length.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

DaySummary SummaryBarView::summary() const
{
    if (!m_appState)
        return {};
    // The figures cover only the visible hours from startHour to endHour; without a state they are
    // default-constructed.
    return DaySummary::of(m_appState->scheduleStore().get(), m_appState->startHour(), m_appState->endHour());
}

void SummaryBarView::watchStore()
{
    // Both old connections are dropped before any new ones, so a store swap leaves no refresh
    // wired to the previous store.
    disconnect(m_timeBlocksWatch);
    disconnect(m_standaloneBlocksWatch);
    const auto store = m_appState ? m_appState->scheduleStore() : nullptr;
    if (!store)
        return;
    m_timeBlocksWatch = connect(store.get(), &store::ScheduleStore::timeBlocksChanged, this, [this] { refresh(); });
    m_standaloneBlocksWatch = connect(store.get(), &store::ScheduleStore::standaloneBlocksChanged, this, [this] { refresh(); });
}

int SummaryBarView::oneRowWidth() const
{
    // The top row's least width with the figures in it: everything at full size but the date.
    const QMargins margins = layout()->contentsMargins();
    // The top row's minimum includes the figures only while they sit in it; otherwise their size
    // hint plus one spacing is added. Example: margins 16 and 16, top row minimum 400 without
    // them, spacing 16 and figures 250 give 698.
    int width = margins.left() + margins.right() + m_topRow->minimumSize().width();
    if (m_figures->parentWidget() && m_topRow->indexOf(m_figures) < 0)
        width += m_topRow->spacing() + m_figures->sizeHint().width();
    return width;
}

void SummaryBarView::placeFigures()
{
    const bool oneRow = width() >= oneRowWidth();
    const bool inTopRow = m_topRow->indexOf(m_figures) >= 0;
    // Already in the wanted row: no layout change, so ordinary resizes cost only this check.
    if (oneRow == inTopRow)
        return;
    (inTopRow ? static_cast<QBoxLayout*>(m_topRow) : m_secondRow)->removeWidget(m_figures);
    if (oneRow)
        m_topRow->addWidget(m_figures);
    else
        m_secondRow->addWidget(m_figures);
    // The move changes what the top row's minimum includes, so the bar's minimum width is
    // recomputed.
    updateMinimumWidth();
}

void SummaryBarView::updateMinimumWidth()
{
    // The bar never asks for more than the figures on their own row need, so the pane beside the
    // task list fits in the smallest window.
    const QMargins margins = layout()->contentsMargins();
    // Either way topRow ends up as the top row's minimum without the figures. Example: minimum 650
    // with figures 250 and spacing 16 gives 384, so the bar's minimum is 32 plus the larger of 384
    // and 250, that is 416.
    const int topRow = m_topRow->indexOf(m_figures) >= 0
        ? m_topRow->minimumSize().width() - m_figures->sizeHint().width() - m_topRow->spacing()
        : m_topRow->minimumSize().width();
    setMinimumWidth(margins.left() + margins.right() + std::max(topRow, m_figures->sizeHint().width()));
}

void SummaryBarView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Each resize rechecks whether the figures fit beside the date.
    placeFigures();
}

void SummaryBarView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The greys and the symbols' colours follow the appearance.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void SummaryBarView::refresh()
{
    // Without a state the date is invalid, which never counts as today.
    const QDateTime selected = m_appState ? m_appState->selectedDate() : QDateTime();
    // Compares local calendar days, so any time on the current day counts as today.
    const bool isToday = selected.isValid() && selected.toLocalTime().date() == platform::Clock::now().toLocalTime().date();
    const QPalette& bar = palette();
    const qreal ratio = devicePixelRatioF();
    const QColor secondary = style::Theme::secondaryText(bar);

    m_daySymbol->setPixmap(platform::symbolPixmap(isToday ? QStringLiteral("star.fill") : QStringLiteral("calendar"), 18,
                                        isToday ? style::Theme::todayColor() : secondary, ratio));
    // Words for assistive technology, not the symbols' file names.
    m_daySymbol->setAccessibleName(isToday ? tr("Today") : tr("Another day"));
    m_dateLabel->setText(dateHeaderText(selected));
    m_previousDayButton->setIcon(platform::symbolPixmap(QStringLiteral("chevron.left"), 12, secondary, ratio));
    m_nextDayButton->setIcon(platform::symbolPixmap(QStringLiteral("chevron.right"), 12, secondary, ratio));
    // The Today button shows only while another day is selected.
    m_todayButton->setVisible(!isToday);

    const bool demo = m_appState && m_appState->isDemoMode();
    m_demoBadge->setVisible(demo);
    m_exitDemoButton->setVisible(demo);

    const DaySummary figures = summary();
    // Negative free hours turn the free icon and its text warning red.
    const QColor freeColor = figures.freeHours < 0 ? style::Theme::warningRed().resolve(bar) : secondary;
    m_taskCountIcon->setPixmap(platform::symbolPixmap(QStringLiteral("checkmark.circle"), 12, secondary, ratio));
    m_plannedIcon->setPixmap(platform::symbolPixmap(QStringLiteral("clock"), 12, secondary, ratio));
    m_freeIcon->setPixmap(platform::symbolPixmap(QStringLiteral("clock.badge.checkmark"), 12, freeColor, ratio));
    m_taskCountLabel->setText(tr("%1 tasks").arg(figures.taskCount));
    // One decimal place: 3.5 prints as "3.5h planned" and 2 as "2.0h planned".
    m_plannedLabel->setText(QString::asprintf("%.1fh planned", figures.plannedHours));
    m_freeLabel->setText(QString::asprintf("%.1fh free", figures.freeHours));
    setTextColor(m_taskCountLabel, secondary);
    setTextColor(m_plannedLabel, secondary);
    setTextColor(m_freeLabel, freeColor);
    // The figures' and buttons' widths change with the texts and with demo mode.
    updateMinimumWidth();
    // With the widths just recomputed, the figures may now need to change rows.
    placeFigures();
}

} // namespace hourlet::grid
