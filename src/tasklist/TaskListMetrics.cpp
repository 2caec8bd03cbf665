#include "tasklist/TaskListMetrics.h"

#include "app/style/Theme.h"

#include <algorithm>
#include <cmath>

namespace hourlet::tasklist {

namespace {

int up(qreal value)
{
    return int(std::ceil(value - 0.001));
}

} // namespace

TaskListMetrics::TaskListMetrics(double scale)
    : textScale(scale),
      categoryTitleFont(style::scaledFont(15, scale, QFont::DemiBold)),
      countFont(style::scaledFont(12, scale)),
      areaFont(style::scaledFont(11, scale, QFont::DemiBold)),
      projectFont(style::scaledFont(12, scale, QFont::Medium)),
      rowTitleFont(style::scaledFont(14, scale)),
      deadlineFont(style::scaledFont(12, scale)),
      categoryTitle(categoryTitleFont),
      count(countFont),
      area(areaFont),
      project(projectFont),
      rowTitle(rowTitleFont),
      deadline(deadlineFont),
      categorySymbolSize(14 * scale),
      deadlineSymbolSize(10 * scale)
{
    categoryHeaderHeight = 10 + up(std::max({categorySymbolSize, categoryTitle.height(), count.height(),
                                             categoryChevronSize})) + 10;
    areaHeaderHeight = 10 + up(std::max(area.height(), nestedChevronSize)) + 2;
    projectHeaderHeight = 6 + up(std::max({project.height(), projectDotSize, nestedChevronSize})) + 2;
}

qreal TaskListMetrics::deadlineStackWidth(qreal labelAdvance) const
{
    return deadlineSymbolSize + deadlineSpacing + labelAdvance;
}

qreal TaskListMetrics::rowTitleWidth(int listWidth, qreal deadlineWidth, bool hasDeadline) const
{
    // The flexible spacer sits between title and deadline with the stack's spacing on both of
    // its sides; without a deadline it still keeps one spacing after the title.
    qreal width = listWidth - 2 * (rowOuterPadding + rowInnerPadding) - rowSpacing;
    if (hasDeadline)
        width -= rowSpacing + deadlineStackWidth(deadlineWidth);
    return std::max<qreal>(width, 1);
}

int TaskListMetrics::rowHeight(int titleLines, bool hasDeadline) const
{
    qreal content = rowTitle.height() + (titleLines > 1 ? rowTitle.lineSpacing() : 0);
    if (hasDeadline)
        content = std::max({content, deadline.height(), deadlineSymbolSize});
    return 2 * rowVerticalPadding + up(content);
}

} // namespace hourlet::tasklist
