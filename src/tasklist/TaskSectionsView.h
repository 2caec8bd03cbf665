#pragma once

#include "tasklist/TaskCategorySection.h"
#include "tasklist/TaskListItem.h"
#include "tasklist/TaskListMetrics.h"

#include <QAbstractScrollArea>
#include <QDate>
#include <QList>
#include <QPoint>
#include <QSet>
#include <QVariantAnimation>

#include <memory>
#include <optional>
#include <vector>

class QDrag;

namespace hourlet::state {
class AppState;
}

namespace hourlet::tasklist {

// The category sections of the task list as one painted, scrolling list. The sections and their
// lines are worked out only when something is to be shown and only the lines in view are
// painted, so tens of thousands of tasks cost one pass over them per change, not a widget each.
// Headers open and close their own key on a click; a task row starts a drag of its task.
class TaskSectionsView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TaskSectionsView(state::AppState* appState, QWidget* parent = nullptr);
    ~TaskSectionsView() override;

    // The tasks, which of them are hidden, or which categories show have changed. A section
    // whose tasks stayed the same is kept, with its lines.
    void invalidateSections();
    // Which lines show, or how they measure, has changed (expansion, settings, text scale, the
    // day): every section makes its lines again.
    void invalidateLines();
    // The tasks hidden as scheduled may have changed: the sections are made again only when
    // the set they left out differs from the one to leave out now.
    void scheduledTasksChanged();

    // Brings the sections and lines up to date and gives the sections in view their
    // first-appearance defaults. Painting and every query below call it.
    void ensureLaidOut();

    const QList<TaskListItem>& items();
    // The line under a point of the viewport, or -1.
    int itemAt(const QPoint& viewportPos);
    // Where a line lies in the viewport now.
    QRect itemRect(int index);
    // A header by its kind, category and key (empty for a category header), or a task row by
    // its category and task identifier; -1 when not shown.
    int findItem(TaskListItem::Kind kind, sources::TaskCategory category, const QString& key = {});
    // The drag a task row starts: its payload and preview. Nothing for other lines.
    QDrag* makeDrag(int index);
    int hoveredItem() const { return m_hovered; }
    // Opens or closes the header on that line, as a click on it does.
    void toggleHeader(int index);
    // The lines an accessibility client sees (headers and rows), and a counter that changes
    // whenever the lines are rebuilt.
    const QList<int>& accessibleLines();
    quint64 lineGeneration() const { return m_lineGeneration; }
    bool isAnimating() const { return m_reveal.has_value(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // A run of lines painted with one vertical offset, optionally clipped: the list is one run,
    // or three while a block of lines opens or closes.
    struct Span {
        const QList<TaskListItem>* items;
        const QList<int>* tops;
        int begin;
        int end;
        int offset;
        std::optional<std::pair<int, int>> clip; // content y range
        bool live;                               // indexes are those of items()
    };
    // A block of lines opening (part of the list) or closing (a copy of the lines it had).
    struct Reveal {
        bool expanding;
        int anchor;      // first line of the block, or where the closing block was
        int blockEnd;    // end of the opening block
        int blockHeight;
        QList<TaskListItem> ghostItems;
        QList<int> ghostTops;
        int ghostBegin = 0;
        int ghostEnd = 0;
        qreal progress = 0;
        int visibleHeight() const;
    };

    void rebuildSections();
    void rebuildLines();
    void measureHeights();
    void applyDefaultsInView();
    void measureRowsInView();
    QList<Span> spans() const;
    int contentHeight() const;
    void updateScrollBars();
    void updateHover(std::optional<QPoint> position);
    void startReveal(const TaskListItem& header, bool wasExpanded, const QList<TaskListItem>& oldItems,
                     const QList<int>& oldTops, int oldHeaderIndex);
    void stopReveal();
    // The tasks to leave out as scheduled, as the settings and the loaded day say now.
    QSet<QString> hiddenTaskIDs() const;
    TaskCategorySection* section(sources::TaskCategory category) const;

    state::AppState* m_appState;
    std::vector<std::unique_ptr<TaskCategorySection>> m_sections;
    QList<TaskListItem> m_items;
    QList<int> m_tops; // content y of each line, and the end of the last one
    QList<int> m_accessibleLines;
    quint64 m_lineGeneration = 0;
    std::optional<TaskListMetrics> m_metrics;
    bool m_sectionsDirty = true;
    // The tasks the sections leave out as scheduled, and the day they were made on.
    QSet<QString> m_hiddenTaskIDs;
    QDate m_sectionsDay;
    bool m_linesDirty = true;
    // Changes with anything the lines are made of other than the tasks; the sections keep their
    // lines as long as it stays.
    quint64 m_lineInputs = 1;
    bool m_heightsDirty = true;
    bool m_layingOut = false;

    int m_hovered = -1;
    std::optional<QPoint> m_pointer;
    int m_pressed = -1;
    QPoint m_pressPosition;

    std::optional<Reveal> m_reveal;
    QVariantAnimation m_animation;
};

} // namespace hourlet::tasklist
