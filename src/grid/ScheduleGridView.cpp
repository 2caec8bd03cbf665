#include "grid/ScheduleGridView.h"

#include "state/AppState.h"
#include "style/Theme.h"
#include "grid/NowLineView.h"
#include "grid/ScheduleGridContent.h"
#include "grid/SummaryBarView.h"
#include "platform/Clock.h"

#include <QFrame>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace hourlet::grid {

ScheduleGridView::ScheduleGridView(state::AppState* appState, QWidget* parent)
    : QWidget(parent),
      m_appState(appState),
      m_summaryBar(new SummaryBarView(appState, this)),
      m_scrollArea(new QScrollArea(this)),
      m_content(new ScheduleGridContent(appState))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_summaryBar);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    layout->addWidget(divider);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content is as wide as the pane and at least as tall: a taller pane stretches it, so the
    // drop target reaches down to the pane's bottom.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setWidget(m_content);
    // The scroll area has Qt fill the content's background first; the content covers every pixel
    // itself.
    m_content->setAutoFillBackground(false);
    layout->addWidget(m_scrollArea, 1);

    if (!m_appState)
        return;
    connect(m_appState, &state::AppState::scheduleStoreChanged, this, [this] {
        watchStore();
        m_content->syncStore();
    });
    connect(m_appState, &state::AppState::taskProviderChanged, this, [this] {
        watchTaskProvider();
        m_content->syncTimeBlocks();
    });
    if (auto* calendar = m_appState->calendarProvider())
        connect(calendar, &sources::CalendarProvider::eventsChanged, m_content, &ScheduleGridContent::syncEvents);
    connect(m_appState, &state::AppState::startHourChanged, m_content, &ScheduleGridContent::syncHours);
    connect(m_appState, &state::AppState::endHourChanged, m_content, &ScheduleGridContent::syncHours);
    connect(m_appState, &state::AppState::showCurrentTimeLineChanged, m_content, &ScheduleGridContent::syncNowLine);
    // Labels and card texts are drawn again; nothing needs to be rebuilt.
    connect(m_appState, &state::AppState::timeFormatRevisionChanged, m_content, &ScheduleGridContent::syncEnvironment);
    connect(m_appState, &state::AppState::textScaleChanged, m_content, &ScheduleGridContent::syncEnvironment);
    connect(m_appState, &state::AppState::selectedBlockIDChanged, m_content, &ScheduleGridContent::syncSelection);
    watchStore();
    watchTaskProvider();
}

ScheduleGridView::~ScheduleGridView()
{
    // A title being typed is stored while the grid is still whole: later, as its widgets go, the
    // field's loss of focus would store it and have the grid rebuild cards in a grid half gone.
    m_content->keepPendingEdits();
}

void ScheduleGridView::watchStore()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_storeWatch))
        disconnect(connection);
    m_storeWatch.clear();
    const auto store = m_appState ? m_appState->scheduleStore() : nullptr;
    if (!store)
        return;
    m_storeWatch << connect(store.get(), &store::ScheduleStore::timeBlocksChanged, m_content,
                            &ScheduleGridContent::syncTimeBlocks);
    m_storeWatch << connect(store.get(), &store::ScheduleStore::standaloneBlocksChanged, m_content,
                            &ScheduleGridContent::syncStandaloneBlocks);
}

void ScheduleGridView::watchTaskProvider()
{
    disconnect(m_taskWatch);
    const auto provider = m_appState ? m_appState->taskProvider() : nullptr;
    if (provider)
        m_taskWatch = connect(provider.get(), &sources::TaskProvider::tasksChanged, m_content,
                              &ScheduleGridContent::syncTimeBlocks);
}

void ScheduleGridView::scrollToNowLine()
{
    const NowLineView* nowLine = m_content->nowLine();
    if (!nowLine)
        return;
    const std::optional<double> y = nowLine->yOffset(platform::Clock::now());
    if (!y)
        return;
    const double lineY = nowLine->topPadding() + *y;
    QScrollBar* bar = m_scrollArea->verticalScrollBar();
    bar->setValue(int(std::lround(lineY - m_scrollArea->viewport()->height() / 2.0)));
}

void ScheduleGridView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), style::Theme::gridBackground().resolve(this));
}

void ScheduleGridView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Once the layout has given the scroll area its height.
    QTimer::singleShot(0, this, [this] { scrollToNowLine(); });
}

} // namespace hourlet::grid
