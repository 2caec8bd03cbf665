/*
 * Builds the fonts, font metrics and fixed header heights of the task list for one text scale, and
 * measures rows from them. Row height and title width are both worked out from the same padding
 * constants. Two mutable caches, one for per-character title advances and one for per-label
 * deadline advances, let const measuring calls skip repeated font measuring. Both caches are
 * filled on first use and live as long as the metrics object.
 */
#include "tasklist/TaskListMetrics.h"

#include "style/Theme.h"

#include <algorithm>
#include <cmath>

namespace hourlet::tasklist {

namespace {

int up(qreal value)
{
    // Rounds up but forgives float noise: up(14.0004) gives 14, while up(14.2) gives 15.
    return int(std::ceil(value - 0.001));
}

// Below the first script that needs shaping (Hebrew).
constexpr char16_t shapingFreeEnd = 0x0590;

bool needsShaping(char16_t c)
{
    // True for code points at or past shapingFreeEnd, for control characters below 0x20 and for
    // one further range; the per-character cache relies on every false case lying below
    // shapingFreeEnd.
    return c >= shapingFreeEnd || (c >= 0x0300 && c < 0x0370) || c < 0x20;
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
    // A header's height is the tallest of its parts, rounded up, plus fixed padding above and
    // below.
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
    // Never below 1, so a very narrow list still yields a positive width for counting title lines.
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

namespace hourlet::tasklist {

qreal TaskListMetrics::deadlineAdvance(const QString& label) const
{
    auto found = m_deadlineAdvances.constFind(label);
    if (found == m_deadlineAdvances.constEnd())
        found = m_deadlineAdvances.insert(label, deadline.horizontalAdvance(label));
    return *found;
}

qreal TaskListMetrics::quickTitleAdvance(const QString& title, bool* exact) const
{
    if (m_characterAdvances.empty())
        m_characterAdvances.assign(shapingFreeEnd, -1);
    qreal sum = 0;
    for (const QChar ch : title) {
        const char16_t c = ch.unicode();
        if (needsShaping(c)) {
            *exact = true;
            return rowTitle.horizontalAdvance(title);
        }
        // In range: needsShaping returned false, so c is below shapingFreeEnd, which is the
        // cache's size.
        qreal& advance = m_characterAdvances[c];
        if (advance < 0)
            advance = rowTitle.horizontalAdvance(ch);
        sum += advance;
    }
    *exact = false;
    return sum;
}

} // namespace hourlet::tasklist
