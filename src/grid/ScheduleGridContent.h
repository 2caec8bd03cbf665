#pragma once

#include "grid/CardEnvironment.h"
#include "grid/CardStackPainter.h"
#include "grid/GridGeometry.h"
#include "grid/LayerImage.h"
#include "grid/PositionedEvent.h"
#include "grid/ScheduleGridActions.h"
#include "sources/TaskItem.h"
#include "store/StandaloneBlock.h"
#include "store/TimeBlock.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace hourlet::state {
class AppState;
}
namespace hourlet::store {
class ScheduleStore;
}

namespace hourlet::grid {

class BlockBackdropView;
class BlockCard;
class CalendarEventView;
class DropTargetView;
class NowLineView;
class StandaloneBlockView;
class TaskBlockView;

// The scrolling content of the schedule grid. It owns the grid's geometry: it paints the hour
// lines and labels itself, and places, bottom to top, one card per calendar event, the drop
// target, one card per block and the current-time line as child widgets. Each sync keeps the
// cards whose block, task and shown times are unchanged, so one block's change replaces one card.
//
// The hour lines, labels and whole event cards are kept as one image (see LayerImage), and so are
// the block cards in the layer above the drop target (BlockBackdropView): a repaint copies the
// two. The cards stay widgets for the pointer, the keys and screen readers, and paint only what
// changes often: hover controls, selection ring, the card being dragged, the title editor.
class ScheduleGridContent : public QWidget {
    Q_OBJECT

public:
    explicit ScheduleGridContent(state::AppState* appState, QWidget* parent = nullptr);
    ~ScheduleGridContent() override;

    GridGeometry::GridHours hours() const { return m_hours; }
    DropTargetView* dropTarget() const { return m_dropTarget; }
    NowLineView* nowLine() const { return m_nowLine; }
    QList<CalendarEventView*> eventCards() const;
    QList<TaskBlockView*> timeBlockCards() const;
    QList<StandaloneBlockView*> standaloneBlockCards() const;

    // Followers of the application state, called by the grid view on its signals.
    void syncHours();
    void syncEvents();
    void syncTimeBlocks();
    void syncStandaloneBlocks();
    // Drops every card and builds them again for the store that is open now.
    void syncStore();
    void syncNowLine();
    // The text scale and time format every card shows, and which block is selected.
    void syncEnvironment();
    void syncSelection();
    // Stores a title being typed into a card, as when its field loses the focus.
    void keepPendingEdits();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // A drag over a block card reaches the content; it is the drop target's all the same.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct EventCard {
        PositionedEvent event;
        CalendarEventView* view;
    };
    // A block's card with what it was made from: the block as stored, its task (time blocks
    // only) and the times it shows.
    template<class Block, class View>
    struct BlockCardOf {
        Block stored;
        std::optional<sources::TaskItem> task;
        GridGeometry::MinuteSpan shown;
        View* view;
    };
    using TimeBlockCard = BlockCardOf<store::TimeBlock, TaskBlockView>;
    using StandaloneBlockCard = BlockCardOf<store::StandaloneBlock, StandaloneBlockView>;

    // Keeps the card of every block whose stored values, task and shown times are unchanged.
    // The others get the card of a block that went, when one is not in use, through
    // rebindView(view, block as stored, block fitted to the hours, task), else a new one from
    // makeView(block as stored, block fitted to the hours, task).
    template<class Block, class View, class TaskOf, class MakeView, class RebindView>
    void syncBlockCards(QList<BlockCardOf<Block, View>>& cards, const QList<Block>& blocks, TaskOf&& taskOf,
                        MakeView&& makeView, RebindView&& rebindView);

    void placeAll();
    void placeDropTarget();
    void keepUnderNowLine(QWidget* card) const;
    void restackBlocks(bool orderChanged);
    void drawHourGrid(QPainter& painter, const QRect& exposed) const;
    void drawEventBackgrounds(QPainter& painter, const QRect& rows);
    // Paints the rows of the kept image from scratch.
    void renderLayer(QPainter& painter, const QRect& rows);
    // Everything the kept image depends on besides the size, the cards and the hours.
    QString layerKey() const;
    // The rows of the area are painted again.
    void invalidateRows(const QRect& area);
    void updateBlockBackdrop();
    // A new block card takes the environment and the selection as they are now.
    void prepare(BlockCard* card) const;
    static void discard(QWidget* card);

    QPointer<state::AppState> m_appState;
    ScheduleGridActions m_actions;
    GridGeometry::GridHours m_hours;
    CardEnvironment m_environment;
    // The store the block cards' callbacks are bound to.
    std::weak_ptr<store::ScheduleStore> m_cardStore;

    QList<EventCard> m_eventCards;
    DropTargetView* m_dropTarget;
    BlockBackdropView* m_blockBackdrop;
    QList<TimeBlockCard> m_timeBlockCards;
    QList<StandaloneBlockCard> m_standaloneBlockCards;
    NowLineView* m_nowLine = nullptr;
    CardStackPainter m_eventStackPainter;
    LayerImage m_layer{true};
};

} // namespace hourlet::grid
