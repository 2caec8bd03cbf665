/*
 * Paints the three kinds of header line and gives each kind of line its height. paint dispatches
 * on the line's kind to paintCategory, paintArea or paintProject. Each of these insets the rect,
 * centres its content vertically and lays it out from left to right with 6-pixel gaps. Fonts and
 * sizes come from TaskListMetrics, shapes from SymbolPainter and colours from the theme and the
 * palette. Task and section-end lines draw nothing here.
 */
#include "tasklist/TaskHeaderPainter.h"

#include "style/BlockPalette.h"
#include "style/Theme.h"
#include "tasklist/SymbolPainter.h"
#include "tasklist/TaskCategorySection.h"

#include <QPainter>
#include <QPalette>

namespace hourlet::tasklist::TaskHeaderPainter {

namespace {

using M = TaskListMetrics;

void drawText(QPainter& painter, const QFont& font, const QFontMetricsF& metrics, const QColor& color,
              qreal left, qreal centerY, const QString& text, qreal maxWidth)
{
    painter.setFont(font);
    painter.setPen(color);
    // A negative width is clamped to zero, and the text is then cut with a trailing ellipsis to
    // fit.
    const QString shown = metrics.elidedText(text, Qt::ElideRight, std::max<qreal>(maxWidth, 0));
    // This turns the centre line into a baseline: the text's full height is centred on centerY,
    // and the ascent is added to reach the baseline.
    painter.drawText(QPointF(left, centerY - metrics.height() / 2 + metrics.ascent()), shown);
}

void paintCategory(QPainter& painter, const QRectF& rect, const TaskListItem& item, const M& metrics,
                   const QPalette& palette)
{
    const QRectF content = rect.adjusted(16, 10, -16, -10);
    const qreal centerY = content.center().y();
    const CategoryPresentation look = TaskCategorySection::presentation(item.category);

    qreal x = content.left();
    const qreal symbol = metrics.categorySymbolSize;
    // The symbol is centred in a fixed frame, so a smaller symbol size leaves the title at the
    // same x.
    SymbolPainter::paintSymbol(painter, look.symbolName,
                               QRectF(x + (M::categorySymbolFrame - symbol) / 2, centerY - symbol / 2, symbol, symbol),
                               look.color);
    x += M::categorySymbolFrame + 6;

    const QString count = QString::number(item.count);
    const qreal countWidth = metrics.count.horizontalAdvance(count);
    const qreal chevronLeft = content.right() - M::categoryChevronSize;
    // The title gets what is left before the chevron after the count and two 6-pixel gaps. For
    // example, a chevron at 300, a count 20 wide and x at 40 leave 228.
    const qreal titleRoom = chevronLeft - 6 - countWidth - 6 - x;
    // The count follows the title's drawn width rather than its room, so a short title keeps its
    // count close. An elided title fills the whole room.
    const qreal titleWidth = std::min(metrics.categoryTitle.horizontalAdvance(item.text), std::max<qreal>(titleRoom, 0));
    drawText(painter, metrics.categoryTitleFont, metrics.categoryTitle, style::Theme::primaryText(palette), x,
             centerY, item.text, titleRoom);
    x += titleWidth + 6;
    drawText(painter, metrics.countFont, metrics.count, style::Theme::tertiaryText(palette), x, centerY, count,
             countWidth + 1);

    SymbolPainter::paintChevron(painter, item.expanded,
                                QRectF(chevronLeft, centerY - M::categoryChevronSize / 2, M::categoryChevronSize,
                                       M::categoryChevronSize),
                                style::Theme::tertiaryText(palette));
}

void paintArea(QPainter& painter, const QRectF& rect, const TaskListItem& item, const M& metrics,
               const QPalette& palette)
{
    // Area content starts 20 pixels in, 4 deeper than the category content.
    const QRectF content = rect.adjusted(20, 10, -20, -2);
    const qreal centerY = content.center().y();
    const qreal chevron = M::nestedChevronSize;
    SymbolPainter::paintChevron(painter, item.expanded, QRectF(content.left(), centerY - chevron / 2, chevron, chevron),
                                style::Theme::tertiaryText(palette));
    const qreal x = content.left() + chevron + 6;
    drawText(painter, metrics.areaFont, metrics.area, style::Theme::secondaryText(palette), x, centerY, item.text,
             content.right() - x);
}

void paintProject(QPainter& painter, const QRectF& rect, const TaskListItem& item, const M& metrics,
                  const QPalette& palette)
{
    // Project content starts 32 pixels in, deeper than areas.
    const QRectF content = rect.adjusted(32, 6, -32, -2);
    const qreal centerY = content.center().y();
    // The dot's centre sits half its size from the left, so its left edge touches content.left().
    SymbolPainter::paintDot(painter, QPointF(content.left() + M::projectDotSize / 2, centerY), M::projectDotSize,
                            style::neutralProjectColor().resolve(palette));
    const qreal x = content.left() + M::projectDotSize + 6;
    const qreal chevron = M::nestedChevronSize;
    const qreal chevronLeft = content.right() - chevron;
    drawText(painter, metrics.projectFont, metrics.project, style::Theme::secondaryText(palette), x, centerY, item.text,
             chevronLeft - 6 - x);
    SymbolPainter::paintChevron(painter, item.expanded, QRectF(chevronLeft, centerY - chevron / 2, chevron, chevron),
                                style::Theme::tertiaryText(palette));
}

} // namespace

int height(const TaskListItem& item, const TaskListMetrics& metrics)
{
    switch (item.kind) {
    case TaskListItem::Kind::categoryHeader: return metrics.categoryHeaderHeight;
    case TaskListItem::Kind::areaHeader: return metrics.areaHeaderHeight;
    case TaskListItem::Kind::projectHeader: return metrics.projectHeaderHeight;
    case TaskListItem::Kind::sectionEnd: return M::sectionEndHeight;
    case TaskListItem::Kind::task: break;
    }
    // Task rows fall through to 0 here, as do values outside the enumerators.
    return 0;
}

void paint(QPainter& painter, const QRect& rect, const TaskListItem& item, const TaskListMetrics& metrics,
           const QPalette& palette)
{
    switch (item.kind) {
    // The integer rect converts to QRectF for the helpers.
    case TaskListItem::Kind::categoryHeader: paintCategory(painter, rect, item, metrics, palette); break;
    case TaskListItem::Kind::areaHeader: paintArea(painter, rect, item, metrics, palette); break;
    case TaskListItem::Kind::projectHeader: paintProject(painter, rect, item, metrics, palette); break;
    case TaskListItem::Kind::task:
    case TaskListItem::Kind::sectionEnd: break;
    }
}

} // namespace hourlet::tasklist::TaskHeaderPainter
