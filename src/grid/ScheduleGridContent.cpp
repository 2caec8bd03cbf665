#include "grid/ScheduleGridContent.h"

#include "state/AppState.h"
#include "style/ColorAlpha.h"
#include "style/Theme.h"
#include "grid/BlockBackdropView.h"
#include "grid/CardStackPainter.h"
#include "grid/CalendarEventView.h"
#include "grid/DropTargetView.h"
#include "grid/NowLineView.h"
#include "grid/StandaloneBlockView.h"
#include "grid/TaskBlockView.h"
#include "platform/DayChangeNotifier.h"
#include "style/FormatTime.h"

#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QDropEvent>
#include <QHash>
#include <QPaintEvent>
#include <QSet>
#include <QLocale>
#include <QPainter>

#include <cmath>

namespace hourlet::grid {

namespace {

using GridGeometry::GridHours;
using GridGeometry::MinuteSpan;

// Takes the first card of the id out of the old list, when it was built from the same values.
template<class Card, class Same>
std::optional<Card> takeMatching(QMultiHash<QString, qsizetype>& index, QList<Card>& old, const QString& id, Same&& same)
{
    for (auto it = index.find(id); it != index.end() && it.key() == id; ++it) {
        Card& card = old[*it];
        if (card.view && same(card)) {
            Card found = card;
            card.view = nullptr;
            index.erase(it);
            return found;
        }
    }
    return std::nullopt;
}

template<class Card>
QMultiHash<QString, qsizetype> indexByID(const QList<Card>& cards, QString (*idOf)(const Card&))
{
    QMultiHash<QString, qsizetype> index;
    for (qsizetype i = cards.size() - 1; i >= 0; --i)
        index.insert(idOf(cards[i]), i);
    return index;
}

// Whether the views both lists hold come in another order.
bool keptInAnotherOrder(const QList<CalendarEventView*>& before, const QList<CalendarEventView*>& after)
{
    const QSet<CalendarEventView*> inAfter(after.cbegin(), after.cend());
    const QSet<CalendarEventView*> inBefore(before.cbegin(), before.cend());
    QList<CalendarEventView*> keptBefore, keptAfter;
    for (CalendarEventView* view : before) {
        if (inAfter.contains(view))
            keptBefore << view;
    }
    for (CalendarEventView* view : after) {
        if (inBefore.contains(view))
            keptAfter << view;
    }
    return keptBefore != keptAfter;
}

} // namespace

ScheduleGridContent::ScheduleGridContent(state::AppState* appState, QWidget* parent)
    : QWidget(parent),
      m_appState(appState),
      m_actions(appState),
      m_hours(m_actions.hours()),
      m_dropTarget(new DropTargetView(this)),
      // Made after the drop target, so it lies above it and under every block card.
      m_blockBackdrop(new BlockBackdropView(this))
{
    m_blockBackdrop->setObjectName(QStringLiteral("blockBackdrop"));
    // Every pixel comes from the kept image: nothing needs to be cleared first, and Qt need not
    // paint what lies under the content.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_eventStackPainter.period = CalendarEventView::backgroundPeriod;
    setAcceptDrops(true);
    m_dropTarget->setObjectName(QStringLiteral("dropTarget"));
    m_dropTarget->pointsPerMinute = GridGeometry::pointsPerMinute;
    m_dropTarget->slotHeight = GridGeometry::slotHeight;
    m_dropTarget->timeLabelWidth = GridGeometry::timeLabelWidth;
    m_dropTarget->onDrop = [this](const QString& taskUUID, qint64 minute) { m_actions.handleDrop(taskUUID, minute); };
    m_dropTarget->onDoubleClick = [this](qint64 minute) { m_actions.handleDoubleClick(minute); };
    m_dropTarget->onSingleClick = [this] { m_actions.handleSingleClick(); };
    // At midnight the state runs its daily work (which copies the day's standalone blocks to the
    // new day) before the new day is shown, from a queued call: a title being typed is stored
    // first, so the copies carry it.
    connect(platform::DayChangeNotifier::instance(), &platform::DayChangeNotifier::dayChanged, this,
            &ScheduleGridContent::keepPendingEdits);
    syncEnvironment();
    syncHours();
    syncStore();
    syncNowLine();
}

ScheduleGridContent::~ScheduleGridContent() = default;

QList<CalendarEventView*> ScheduleGridContent::eventCards() const
{
    QList<CalendarEventView*> views;
    for (const EventCard& card : m_eventCards)
        views << card.view;
    return views;
}

QList<TaskBlockView*> ScheduleGridContent::timeBlockCards() const
{
    QList<TaskBlockView*> views;
    for (const TimeBlockCard& card : m_timeBlockCards)
        views << card.view;
    return views;
}

QList<StandaloneBlockView*> ScheduleGridContent::standaloneBlockCards() const
{
    QList<StandaloneBlockView*> views;
    for (const StandaloneBlockCard& card : m_standaloneBlockCards)
        views << card.view;
    return views;
}

void ScheduleGridContent::keepPendingEdits()
{
    // Storing a title changes the lists, which may replace cards of this list.
    QList<QPointer<StandaloneBlockView>> views;
    for (const StandaloneBlockCard& card : std::as_const(m_standaloneBlockCards))
        views << card.view;
    for (const QPointer<StandaloneBlockView>& view : std::as_const(views)) {
        if (view)
            view->keepPendingEdit();
    }
}

void ScheduleGridContent::discard(QWidget* card)
{
    // A card may be reporting to the store right now (its callback led here), so it goes once
    // control is back in the event loop.
    card->hide();
    card->deleteLater();
}

void ScheduleGridContent::syncHours()
{
    m_hours = m_actions.hours();
    const double least = std::min(std::ceil(m_hours.contentHeight()), double(QWIDGETSIZE_MAX));
    setMinimumHeight(int(least));
    m_dropTarget->startMinutes = m_hours.firstMinute;
    syncEvents();
    syncTimeBlocks();
    syncStandaloneBlocks();
    syncNowLine();
    // Cards kept because their shown times did not change still move with the first hour.
    placeAll();
    update();
}

void ScheduleGridContent::syncEvents()
{
    const QList<PositionedEvent> positioned = m_appState && m_appState->calendarProvider()
                                                  ? m_hours.positionedEvents(m_appState->calendarProvider()->events())
                                                  : QList<PositionedEvent>();
    const QList<CalendarEventView*> before = eventCards();
    QList<EventCard> old = std::exchange(m_eventCards, {});
    auto index = indexByID<EventCard>(old, [](const EventCard& card) { return card.event.id; });
    bool orderChanged = false;
    for (const PositionedEvent& event : positioned) {
        std::optional<EventCard> card = takeMatching(index, old, event.id, [&](const EventCard& c) { return c.event == event; });
        if (!card) {
            auto* view = new CalendarEventView(event.clamped, event.trueStart, event.trueDuration, this);
            view->setEnvironment(m_environment);
            view->setPaintedInLayer(true);
            view->setGeometry(m_hours.cardRect({event.clamped.startMinutes, event.clamped.duration}, width()));
            view->show();
            invalidateRows(view->geometry());
            card = EventCard{event, view};
            orderChanged = true;
        }
        m_eventCards << *card;
    }
    for (const EventCard& card : old) {
        if (card.view) {
            invalidateRows(card.view->geometry());
            discard(card.view);
            orderChanged = true;
        }
    }
    if (orderChanged) {
        // Events lie under the drop target, later ones over earlier ones.
        for (const EventCard& card : std::as_const(m_eventCards))
            card.view->stackUnder(m_dropTarget);
    }
    // Kept cards that change their order change the stack wherever they lie.
    if (keptInAnotherOrder(before, eventCards())) {
        m_layer.invalidate();
        update();
    }
}

void ScheduleGridContent::invalidateRows(const QRect& area)
{
    if (area.isEmpty())
        return;
    m_layer.invalidateRows(area.top(), area.bottom() + 1);
    update(QRect(0, area.top(), width(), area.height()));
}

template<class Block, class View, class TaskOf, class MakeView, class RebindView>
void ScheduleGridContent::syncBlockCards(QList<BlockCardOf<Block, View>>& cards, const QList<Block>& blocks,
                                         TaskOf&& taskOf, MakeView&& makeView, RebindView&& rebindView)
{
    using Card = BlockCardOf<Block, View>;
    const auto viewsOf = [](const QList<Card>& list) {
        QList<View*> views;
        views.reserve(list.size());
        for (const Card& card : list)
            views << card.view;
        return views;
    };
    const QList<View*> before = viewsOf(cards);
    QList<Card> old = std::exchange(cards, {});
    auto index = indexByID<Card>(old, [](const Card& card) { return card.stored.id; });
    QList<std::optional<Card>> kept;
    kept.reserve(blocks.size());
    QSet<QString> ids;
    for (const Block& block : blocks) {
        const std::optional<sources::TaskItem> task = taskOf(block);
        const MinuteSpan shown = m_hours.clamp(block.startTime, block.duration);
        kept << takeMatching(index, old, block.id, [&](const Card& c) {
            return c.stored == block && c.task == task && c.shown == shown;
        });
        if (!kept.last())
            ids.insert(block.id);
    }
    // The cards of blocks that went (a day switch: all of them) show the new blocks: a changed
    // block still gets a card of its own, and a card the user works with stays until it goes.
    QList<View*> spare;
    for (Card& card : old) {
        if (card.view && !ids.contains(card.stored.id) && !card.view->isInUse())
            spare << std::exchange(card.view, nullptr);
    }
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        std::optional<Card>& card = kept[i];
        if (!card) {
            const Block& block = blocks[i];
            const std::optional<sources::TaskItem> task = taskOf(block);
            const MinuteSpan shown = m_hours.clamp(block.startTime, block.duration);
            Block display = block;
            display.startTime = shown.start;
            display.duration = shown.duration;
            View* view = nullptr;
            if (!spare.isEmpty()) {
                view = spare.takeLast();
                rebindView(view, block, display, task);
                prepare(view);
                view->setBaseGeometry(m_hours.cardRect(shown, width()));
            } else {
                view = makeView(block, display, task);
                prepare(view);
                // Placed before it is restacked, which repaints where the card is.
                view->setBaseGeometry(m_hours.cardRect(shown, width()));
                keepUnderNowLine(view);
                view->show();
            }
            card = Card{block, task, shown, view};
        }
        cards << *card;
    }
    for (View* view : std::as_const(spare))
        discard(view);
    for (const Card& card : old) {
        if (!card.view)
            continue;
        // A block that left the day shown (another day is, or it was deleted) keeps what was
        // typed into its card, as a click elsewhere would have. A changed block's card drops it:
        // its actions carry the block as it was before the change.
        if (!ids.contains(card.stored.id))
            card.view->keepPendingEdit();
        discard(card.view);
    }
    restackBlocks(viewsOf(cards) != before);
    updateBlockBackdrop();
}

void ScheduleGridContent::syncTimeBlocks()
{
    const auto store = m_appState ? m_appState->scheduleStore() : nullptr;
    const QList<store::TimeBlock> blocks = store ? store->timeBlocks() : QList<store::TimeBlock>();
    // The provider's index of its tasks, made with the list off the main thread, finds each
    // block's task without a pass over tens of thousands of them. Should an identifier repeat,
    // the first task with it wins.
    QList<sources::TaskItem> list;
    std::shared_ptr<const sources::TaskIndex> index;
    if (!blocks.isEmpty() && m_appState && m_appState->taskProvider()) {
        list = m_appState->taskProvider()->tasks();
        index = m_appState->taskProvider()->taskIndex();
    }
    syncBlockCards(
        m_timeBlockCards, blocks,
        [&](const store::TimeBlock& block) {
            if (!index)
                return std::optional<sources::TaskItem>();
            const auto found = index->constFind(block.taskUUID);
            return found == index->cend() ? std::nullopt : std::optional<sources::TaskItem>(list.at(*found));
        },
        [this](const store::TimeBlock& stored, const store::TimeBlock& display, const std::optional<sources::TaskItem>& task) {
            return new TaskBlockView(display, task, m_actions.timeBlockActions(stored), this);
        },
        [this](TaskBlockView* view, const store::TimeBlock& stored, const store::TimeBlock& display,
               const std::optional<sources::TaskItem>& task) {
            view->rebind(display, task, m_actions.timeBlockActions(stored));
        });
}

void ScheduleGridContent::syncStandaloneBlocks()
{
    const auto store = m_appState ? m_appState->scheduleStore() : nullptr;
    const QList<store::StandaloneBlock> blocks = store ? store->standaloneBlocks() : QList<store::StandaloneBlock>();
    syncBlockCards(
        m_standaloneBlockCards, blocks, [](const store::StandaloneBlock&) { return std::optional<sources::TaskItem>(); },
        [this](const store::StandaloneBlock& stored, const store::StandaloneBlock& display, const std::optional<sources::TaskItem>&) {
            return new StandaloneBlockView(display, m_actions.standaloneBlockActions(stored), this);
        },
        [this](StandaloneBlockView* view, const store::StandaloneBlock& stored, const store::StandaloneBlock& display,
               const std::optional<sources::TaskItem>&) { view->rebind(display, m_actions.standaloneBlockActions(stored)); });
}

void ScheduleGridContent::updateBlockBackdrop()
{
    QList<BlockCard*> cards;
    for (const TimeBlockCard& card : std::as_const(m_timeBlockCards))
        cards << card.view;
    for (const StandaloneBlockCard& card : std::as_const(m_standaloneBlockCards))
        cards << card.view;
    m_blockBackdrop->setCards(cards);
}

void ScheduleGridContent::prepare(BlockCard* card) const
{
    card->setEnvironment(m_environment);
    const std::optional<QString> selected = m_appState ? m_appState->selectedBlockID() : std::nullopt;
    card->setSelected(selected == card->blockID());
}

void ScheduleGridContent::syncEnvironment()
{
    const CardEnvironment environment{.textScale = m_appState ? m_appState->textScale() : 1.0,
                                      .timeFormatRevision = m_appState ? m_appState->timeFormatRevision() : 0};
    if (environment == m_environment)
        return;
    m_environment = environment;
    for (const EventCard& card : std::as_const(m_eventCards))
        card.view->setEnvironment(environment);
    for (const TimeBlockCard& card : std::as_const(m_timeBlockCards))
        card.view->setEnvironment(environment);
    for (const StandaloneBlockCard& card : std::as_const(m_standaloneBlockCards))
        card.view->setEnvironment(environment);
    // The hour labels and event labels are drawn again.
    update();
}

void ScheduleGridContent::syncSelection()
{
    // Only the card that was selected and the one that is now repaint.
    const std::optional<QString> selected = m_appState ? m_appState->selectedBlockID() : std::nullopt;
    for (const TimeBlockCard& card : std::as_const(m_timeBlockCards))
        card.view->setSelected(selected == card.view->blockID());
    for (const StandaloneBlockCard& card : std::as_const(m_standaloneBlockCards))
        card.view->setSelected(selected == card.view->blockID());
}

void ScheduleGridContent::keepUnderNowLine(QWidget* card) const
{
    // Raising the line over a new card would repaint the whole grid, which it covers.
    if (m_nowLine)
        card->stackUnder(m_nowLine);
}

void ScheduleGridContent::restackBlocks(bool orderChanged)
{
    if (!orderChanged)
        return;
    // Cards are stacked in the store's order, time blocks under standalone blocks, and the
    // current-time line over all of them. Only a card that lies above the one that should be over
    // it is moved, so a moved block repaints its own card and not the grid.
    QList<QWidget*> order;
    for (const TimeBlockCard& card : std::as_const(m_timeBlockCards))
        order << card.view;
    for (const StandaloneBlockCard& card : std::as_const(m_standaloneBlockCards))
        order << card.view;
    if (m_nowLine)
        order << m_nowLine;
    if (order.isEmpty())
        return;
    order.last()->raise();
    QHash<const QObject*, qsizetype> depth;
    const QObjectList& stack = children();
    depth.reserve(stack.size());
    for (qsizetype i = 0; i < stack.size(); ++i)
        depth.insert(stack[i], i);
    for (qsizetype i = order.size() - 2; i >= 0; --i) {
        if (depth.value(order[i]) < depth.value(order[i + 1]))
            continue;
        order[i]->stackUnder(order[i + 1]);
        // Now right under the card above it, and so under all the card is under and over all
        // else it was over: the same depth, the next card down compared with it alone. The
        // others keep their order, so nothing needs measuring again (a day switch moves hundreds).
        depth.insert(order[i], depth.value(order[i + 1]));
    }
}

void ScheduleGridContent::syncStore()
{
    const auto store = m_appState ? m_appState->scheduleStore() : nullptr;
    if (m_cardStore.lock() != store || (!store && !m_timeBlockCards.isEmpty())) {
        // Every card's callbacks are bound to the store it was made for.
        for (const TimeBlockCard& card : std::exchange(m_timeBlockCards, {}))
            discard(card.view);
        for (const StandaloneBlockCard& card : std::exchange(m_standaloneBlockCards, {}))
            discard(card.view);
        m_cardStore = store;
    }
    syncTimeBlocks();
    syncStandaloneBlocks();
}

void ScheduleGridContent::syncNowLine()
{
    const bool show = m_appState && m_appState->showCurrentTimeLine();
    const qint64 startHour = m_appState ? m_appState->startHour() : 9;
    const qint64 endHour = m_appState ? m_appState->endHour() : 17;
    if (m_nowLine && (!show || m_nowLine->startHour() != startHour || m_nowLine->endHour() != endHour)) {
        discard(m_nowLine);
        m_nowLine = nullptr;
    }
    if (show && !m_nowLine) {
        m_nowLine = new NowLineView(startHour, endHour, GridGeometry::topPadding, this);
        m_nowLine->setObjectName(QStringLiteral("nowLine"));
        m_nowLine->setGeometry(rect());
        m_nowLine->show();
        m_nowLine->raise();
    }
}

void ScheduleGridContent::placeDropTarget()
{
    const int top = int(GridGeometry::topPadding);
    m_dropTarget->setGeometry(0, top, width(), std::max(0, height() - top));
}

void ScheduleGridContent::placeAll()
{
    placeDropTarget();
    m_blockBackdrop->setGeometry(rect());
    for (const EventCard& card : std::as_const(m_eventCards))
        card.view->setGeometry(m_hours.cardRect({card.event.clamped.startMinutes, card.event.clamped.duration}, width()));
    for (const TimeBlockCard& card : std::as_const(m_timeBlockCards))
        card.view->setBaseGeometry(m_hours.cardRect(card.shown, width()));
    for (const StandaloneBlockCard& card : std::as_const(m_standaloneBlockCards))
        card.view->setBaseGeometry(m_hours.cardRect(card.shown, width()));
    if (m_nowLine)
        m_nowLine->setGeometry(rect());
}

void ScheduleGridContent::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeAll();
}

void ScheduleGridContent::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) {
        // Qt repaints a widget whose palette changed once its children have taken the new one.
        // Asked for here as well, before them, the repaint put this opaque widget first among
        // those waiting, and Qt painted it once on its own and once more under its transparent
        // layers, which lie over all of it.
        return;
    }
    QWidget::changeEvent(event);
}

void ScheduleGridContent::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    m_layer.paint(painter, event->region(), size(), layerKey(),
                  [this](QPainter& p, const QRect& rows) { renderLayer(p, rows); });
}

QString ScheduleGridContent::layerKey() const
{
    // The palette's key changes with every colour of it; the labels' fonts follow the
    // application's; the time labels follow the locale and its revision.
    const double textScale = m_environment.textScale;
    const qint64 revision = m_environment.timeFormatRevision;
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
        .arg(palette().cacheKey())
        .arg(font().key(), QGuiApplication::font().key())
        .arg(textScale)
        .arg(revision)
        .arg(QLocale().name())
        .arg(m_hours.firstMinute)
        .arg(m_hours.endMinute);
}

void ScheduleGridContent::renderLayer(QPainter& painter, const QRect& rows)
{
    painter.fillRect(rows, style::Theme::gridBackground().resolve(this));
    drawHourGrid(painter, rows);
    drawEventBackgrounds(painter, rows);
    // Labels over every background: a later event's fill does not dim an earlier one's label.
    for (const EventCard& card : std::as_const(m_eventCards)) {
        const QRect place = card.view->geometry();
        if (!place.intersects(rows))
            continue;
        painter.save();
        painter.translate(place.topLeft());
        card.view->paintLabel(painter);
        painter.restore();
    }
}

void ScheduleGridContent::drawEventBackgrounds(QPainter& painter, const QRect& rows)
{
    QList<CardStackPainter::Card> stack;
    stack.reserve(m_eventCards.size());
    for (const EventCard& card : m_eventCards) {
        const CalendarEventView* view = card.view;
        stack.append({view->geometry(), [view](QPainter& p, const QRectF& rect) { view->paintBackground(p, rect); },
                      view->backgroundLook()});
    }
    if (stack.isEmpty())
        return;
    m_eventStackPainter.paint(painter, rows, stack);
}

void ScheduleGridContent::drawHourGrid(QPainter& painter, const QRect& exposed) const
{
    const QColor lineColor = style::Theme::gridLine(palette());
    QPen halfHourPen(style::withAlphaScaled(lineColor, 0.25), 0.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Dash lengths are given in pen widths: 4 points on, 4 off at a width of 0.5.
    halfHourPen.setDashPattern({8, 8});
    halfHourPen.setDashOffset(0);
    halfHourPen.setMiterLimit(10);
    const QPen hourPen(style::withAlphaScaled(lineColor, 0.5), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    const QFont labelFont = style::Theme::bodyFont();
    const QFontMetricsF labelMetrics(labelFont);
    const QColor labelColor = style::Theme::secondaryText(palette());
    const QLocale locale;
    painter.setFont(labelFont);
    painter.setRenderHint(QPainter::Antialiasing);

    // Only the half hours whose line or label reaches into the exposed rectangle are drawn, so
    // a repaint of one card does not draw the whole day again.
    const qint64 halfHours = GridGeometry::saturatingSubtract(m_hours.endMinute, m_hours.firstMinute) / 30;
    const double margin = labelMetrics.height();
    const double rowHeight = 30 * GridGeometry::pointsPerMinute;
    const double firstRow = std::floor((exposed.top() - margin - GridGeometry::topPadding) / rowHeight);
    const double lastRow = std::ceil((exposed.bottom() + margin - GridGeometry::topPadding) / rowHeight);
    const qint64 from = qint64(std::max(0.0, firstRow));
    const qint64 to = qint64(std::min(double(halfHours), lastRow));
    const double right = width();
    for (qint64 row = from; row <= to; ++row) {
        const qint64 minute = GridGeometry::saturatingAdd(m_hours.firstMinute, row * 30);
        const double y = GridGeometry::topPadding + double(row) * rowHeight;
        if (minute % 60 != 0) {
            painter.setPen(halfHourPen);
            painter.drawLine(QPointF(GridGeometry::hourLineStart, y), QPointF(right, y));
            continue;
        }
        painter.setPen(hourPen);
        painter.drawLine(QPointF(GridGeometry::hourLineStart, y), QPointF(right, y));
        painter.setPen(labelColor);
        const double labelHeight = labelMetrics.height();
        painter.drawText(QRectF(0, y - labelHeight / 2, GridGeometry::hourLabelRight, labelHeight),
                         Qt::AlignRight | Qt::AlignVCenter, style::formatTime(minute, locale));
    }
}

void ScheduleGridContent::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

void ScheduleGridContent::dragMoveEvent(QDragMoveEvent* event)
{
    if (!m_dropTarget->dragUpdated(m_dropTarget->mapFrom(this, event->position()), event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ScheduleGridContent::dragLeaveEvent(QDragLeaveEvent*)
{
    m_dropTarget->dragExited();
}

void ScheduleGridContent::dropEvent(QDropEvent* event)
{
    if (!m_dropTarget->performDrop(m_dropTarget->mapFrom(this, event->position()), event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace hourlet::grid
