#pragma once

#include "sources/TaskDragItem.h"
#include "sources/TaskItem.h"
#include "tasklist/TaskListItem.h"
#include "tasklist/TaskListMetrics.h"

#include <QDate>
#include <QHash>
#include <QPixmap>
#include <QRect>

#include <optional>

class QMimeData;
class QPainter;
class QPalette;

namespace hourlet::tasklist {

// The deadline labels of one making of the list's lines against one day: tens of thousands of
// tasks share a few hundred deadlines, so each label is made once.
class DeadlineLabels {
public:
    explicit DeadlineLabels(const QDate& today) : m_today(today) {}
    const QDate& today() const { return m_today; }
    std::optional<QString> of(const sources::TaskItem& task);

private:
    QDate m_today;
    QHash<qint64, QString> m_labels; // by the deadline's day
};

// One task of the list, painted by the list that lays it out: the title on up to two lines,
// the deadline label, the highlight under the pointer, and what a drag of it carries.
class TaskRowView {
public:
    // Fills in the width-independent measures of a task line; the title's width may be the quick
    // one of TaskListMetrics.
    static void measure(TaskListItem& item, const TaskListMetrics& metrics, bool showDates);
    // The same with the labels of the lines made together.
    static void measure(TaskListItem& item, const TaskListMetrics& metrics, bool showDates, DeadlineLabels& labels);
    // Measures the title fully; true when that changed the line's height.
    static bool measureExactly(TaskListItem& item, const TaskListMetrics& metrics, int listWidth);
    // The height of a measured task line in a list of the given width.
    static int height(const TaskListItem& item, const TaskListMetrics& metrics, int listWidth);

    // `rect` spans the list's full width, the outer margin included.
    static void paint(QPainter& painter, const QRect& rect, const TaskListItem& item,
                      const TaskListMetrics& metrics, const QPalette& palette, bool hovering);

    // What a drag of the task carries: exactly the payload under its own type.
    static sources::TaskDragItem dragItem(const sources::TaskItem& task);
    static QMimeData* dragMimeData(const sources::TaskItem& task);
    // The image under the pointer while dragging: the project dot and the title on one line on
    // a rounded card with a soft shadow. `hotSpot` receives the point the pointer holds.
    static QPixmap dragPreview(const sources::TaskItem& task, double textScale, const QPalette& palette,
                               qreal devicePixelRatio, QPoint* hotSpot = nullptr);

    // The widest a drag preview's title gets before it is cut.
    static constexpr int previewTitleMaxWidth = 320;
    // Room around the preview card for its shadow.
    static constexpr int previewShadowMargin = 6;
};

} // namespace hourlet::tasklist
