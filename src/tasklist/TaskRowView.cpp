/*
 * Measures and paints one task line of the list, and builds what dragging a task carries.
 * Measuring has stages. First, measure fills in facts that do not depend on width: the quick title
 * advance, the line break, the deadline label with its width, and the overdue flag. Next, height
 * turns those facts into a line height for a given list width. Later, measureExactly swaps in the
 * shaped title width. paint takes the title width from the same TaskListMetrics rule as height, so
 * drawn titles wrap where the height assumed. DeadlineLabels caches labels per deadline day for
 * one pass over the lines.
 */
#include "tasklist/TaskRowView.h"

#include "style/BlockPalette.h"
#include "style/Theme.h"
#include "tasklist/SymbolPainter.h"
#include "platform/Clock.h"

#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTextLayout>

#include <cmath>

namespace hourlet::tasklist {

namespace {

constexpr qreal cornerRadius = 10;

// Two lines when the title has a line break or its single-line width overflows, otherwise one; two
// is the most a row ever shows.
int titleLines(const TaskListItem& item, qreal width)
{
    return item.titleHasBreak || item.titleAdvance > width ? 2 : 1;
}

// Lays the title out in at most two lines of `width`, the second cut with an ellipsis when
// the text goes on.
void drawTitle(QPainter& painter, const QString& title, const QFont& font, const QFontMetricsF& metrics,
               const QPointF& topLeft, qreal width)
{
    QTextLayout layout(title, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    QList<QTextLine> lines;
    // At most two lines are laid out, each placed one lineSpacing below the last, which matches
    // the extra line height rowHeight reserves.
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += metrics.lineSpacing();
        lines.append(line);
    }
    // Asking for a third line tells whether text is left over after two; only then is the second
    // line cut.
    const bool cut = lines.size() == 2 && layout.createLine().isValid();
    layout.endLayout();

    painter.setFont(font);
    if (!cut) {
        layout.draw(&painter, topLeft);
        return;
    }
    // The first line as laid out; the rest of the text cut to one line.
    lines.first().draw(&painter, topLeft);
    // Everything from the second line's start is drawn as one elided line in place of the laid-out
    // second line.
    QString rest = title.mid(lines.at(1).textStart());
    rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString elided = metrics.elidedText(rest, Qt::ElideRight, width);
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + lines.at(1).position().y() + metrics.ascent()), elided);
}

} // namespace

std::optional<QString> DeadlineLabels::of(const sources::TaskItem& task)
{
    if (!task.deadline)
        return std::nullopt;
    const QDateTime& deadline = *task.deadline;
    // Keyed by the Julian day of the deadline's local date, so deadlines on one day at different
    // times share one label.
    const qint64 day = (deadline.timeSpec() == Qt::LocalTime ? deadline.date() : deadline.toLocalTime().date()).toJulianDay();
    auto label = m_labels.constFind(day);
    // On a miss the label is made and stored; a day for which deadlineLabel gives no label is
    // stored and returned as an empty string.
    if (label == m_labels.constEnd())
        label = m_labels.insert(day, task.deadlineLabel(m_today).value_or(QString()));
    return *label;
}

void TaskRowView::measure(TaskListItem& item, const TaskListMetrics& metrics, bool showDates)
{
    DeadlineLabels labels(platform::Clock::now().toLocalTime().date());
    measure(item, metrics, showDates, labels);
}

void TaskRowView::measure(TaskListItem& item, const TaskListMetrics& metrics, bool showDates, DeadlineLabels& labels)
{
    const sources::TaskItem& task = *item.task;
    item.titleAdvance = metrics.quickTitleAdvance(task.title, &item.titleAdvanceExact);
    item.titleHasBreak = task.title.contains(QLatin1Char('\n'));
    item.deadlineLabel = showDates ? labels.of(task) : std::nullopt;
    // Overdue is only set when a label is shown, so hiding dates also drops the red colour.
    item.overdue = item.deadlineLabel && task.isOverdue(labels.today());
    item.deadlineWidth = item.deadlineLabel ? metrics.deadlineAdvance(*item.deadlineLabel) : 0;
}

bool TaskRowView::measureExactly(TaskListItem& item, const TaskListMetrics& metrics, int listWidth)
{
    // Already exact: there is nothing to re-measure, so the height cannot change.
    if (item.titleAdvanceExact)
        return false;
    const int before = height(item, metrics, listWidth);
    item.titleAdvance = metrics.rowTitle.horizontalAdvance(item.task->title);
    item.titleAdvanceExact = true;
    // Heights are compared rather than widths: a different exact width matters only when it moves
    // the title across the one-or-two-line boundary.
    return height(item, metrics, listWidth) != before;
}

int TaskRowView::height(const TaskListItem& item, const TaskListMetrics& metrics, int listWidth)
{
    const bool hasDeadline = item.deadlineLabel.has_value();
    // listWidth here and rect.width() in paint are both the list's full width, so height and paint
    // work from the same title width.
    const qreal width = metrics.rowTitleWidth(listWidth, item.deadlineWidth, hasDeadline);
    return metrics.rowHeight(titleLines(item, width), hasDeadline);
}

void TaskRowView::paint(QPainter& painter, const QRect& rect, const TaskListItem& item,
                        const TaskListMetrics& metrics, const QPalette& palette, bool hovering)
{
    using M = TaskListMetrics;
    // The highlight is the row inset by rowOuterPadding on each side, and it is filled only while
    // hovering.
    const QRectF highlight = QRectF(rect).adjusted(M::rowOuterPadding, 0, -M::rowOuterPadding, 0);
    if (hovering) {
        QColor fill = style::Theme::primaryText(palette);
        fill.setAlphaF(0.06f);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(highlight, cornerRadius, cornerRadius);
        painter.restore();
    }

    const QRectF content = highlight.adjusted(M::rowInnerPadding, M::rowVerticalPadding, -M::rowInnerPadding,
                                              -M::rowVerticalPadding);
    const bool hasDeadline = item.deadlineLabel.has_value();
    const qreal titleWidth = metrics.rowTitleWidth(rect.width(), item.deadlineWidth, hasDeadline);

    painter.setPen(style::Theme::primaryText(palette));
    drawTitle(painter, item.task->title, metrics.rowTitleFont, metrics.rowTitle, content.topLeft(), titleWidth);

    if (hasDeadline) {
        // The deadline stack sits at the top of the row, its two parts centred on each other.
        const qreal stackHeight = std::max(metrics.deadline.height(), metrics.deadlineSymbolSize);
        const qreal centerY = content.top() + stackHeight / 2;
        // Right-aligned: the label ends at the content's right edge, and the calendar symbol sits
        // deadlineSpacing to its left.
        const qreal labelLeft = content.right() - item.deadlineWidth;
        const qreal symbolLeft = labelLeft - M::deadlineSpacing - metrics.deadlineSymbolSize;
        SymbolPainter::paintSymbol(painter, QStringLiteral("calendar"),
                                   QRectF(symbolLeft, centerY - metrics.deadlineSymbolSize / 2,
                                          metrics.deadlineSymbolSize, metrics.deadlineSymbolSize),
                                   style::Theme::upcomingColor());
        painter.setFont(metrics.deadlineFont);
        painter.setPen(item.overdue ? style::Theme::warningRed().resolve(palette) : style::Theme::secondaryText(palette));
        // Centres the label's font height on centerY, then adds the ascent to get the baseline.
        const qreal baseline = centerY - metrics.deadline.height() / 2 + metrics.deadline.ascent();
        painter.drawText(QPointF(labelLeft, baseline), *item.deadlineLabel);
    }
}

sources::TaskDragItem TaskRowView::dragItem(const sources::TaskItem& task)
{
    return sources::TaskDragItem{task.id, task.title};
}

QMimeData* TaskRowView::dragMimeData(const sources::TaskItem& task)
{
    return dragItem(task).mimeData();
}

QPixmap TaskRowView::dragPreview(const sources::TaskItem& task, double textScale, const QPalette& palette,
                                 qreal devicePixelRatio, QPoint* hotSpot)
{
    const QFont font = style::scaledFont(14, textScale);
    const QFontMetricsF metrics(font);
    // The title is cut to at most previewTitleMaxWidth before anything is sized from it.
    const QString title = metrics.elidedText(task.title, Qt::ElideRight, previewTitleMaxWidth);
    const qreal titleWidth = metrics.horizontalAdvance(title);
    const bool hasDot = task.projectUUID.has_value();
    constexpr qreal dot = TaskListMetrics::projectDotSize;
    constexpr qreal spacing = 8;
    constexpr qreal padX = 12;
    constexpr qreal padY = 8;

    const qreal contentWidth = (hasDot ? dot + spacing : 0) + titleWidth;
    const qreal contentHeight = std::max(metrics.height(), dot);
    // Worked example: a 100-point title with a project dot gives content 8 + 8 + 100 = 116 and a
    // card width of ceil(116 + 24) = 140. A 17-point font height gives ceil(17 + 16) = 33. The
    // pixmap then adds the 6-point margin on each side, for 152 by 45.
    const QSizeF card(std::ceil(contentWidth + 2 * padX), std::ceil(contentHeight + 2 * padY));
    const int m = previewShadowMargin;
    const QSize size(int(card.width()) + 2 * m, int(card.height()) + 2 * m);

    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    // A soft shadow 2 points below the card: rings of falling opacity stand in for the blur.
    const QRectF cardRect(QPointF(m, m), card);
    QColor shadow = style::Theme::primaryText(palette);
    painter.setPen(Qt::NoPen);
    constexpr int rings = 4;
    // Four rings are drawn from largest to smallest, each at a quarter of 0.25 opacity, so
    // overlapping rings build up opacity towards the card's edge.
    for (int ring = rings; ring >= 1; --ring) {
        shadow.setAlphaF(float(0.25 / rings));
        painter.setBrush(shadow);
        const qreal grow = ring * 1.0;
        painter.drawRoundedRect(cardRect.translated(0, 2).adjusted(-grow, -grow, grow, grow), cornerRadius + grow,
                                cornerRadius + grow);
    }

    painter.setBrush(style::Theme::gridBackground().resolve(palette));
    painter.drawRoundedRect(cardRect, cornerRadius, cornerRadius);

    qreal x = cardRect.left() + padX;
    const qreal centerY = cardRect.center().y();
    if (hasDot) {
        SymbolPainter::paintDot(painter, QPointF(x + dot / 2, centerY), dot,
                                style::projectColor(*task.projectUUID).resolve(palette));
        x += dot + spacing;
    }
    painter.setFont(font);
    painter.setPen(palette.color(QPalette::Text));
    painter.drawText(QPointF(x, centerY - metrics.height() / 2 + metrics.ascent()), title);
    painter.end();

    // The hot spot is the content's left edge at half the pixmap's height, so the pointer holds
    // the card at the start of its content.
    if (hotSpot)
        *hotSpot = QPoint(m + int(padX), size.height() / 2);
    return pixmap;
}

} // namespace hourlet::tasklist
