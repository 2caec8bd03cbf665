#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>

#include <vector>

namespace hourlet::tasklist {

// The fonts and fixed sizes of the task list at one text scale, made once per scale so that
// measuring and painting thousands of lines makes no font of its own.
struct TaskListMetrics {
    explicit TaskListMetrics(double textScale);

    double textScale;

    QFont categoryTitleFont;
    QFont countFont;
    QFont areaFont;
    QFont projectFont;
    QFont rowTitleFont;
    QFont deadlineFont;
    QFontMetricsF categoryTitle;
    QFontMetricsF count;
    QFontMetricsF area;
    QFontMetricsF project;
    QFontMetricsF rowTitle;
    QFontMetricsF deadline;

    qreal categorySymbolSize; // 14 × scale, in a frame of fixed width
    qreal deadlineSymbolSize; // 10 × scale

    static constexpr qreal categorySymbolFrame = 20;
    static constexpr qreal categoryChevronSize = 10;
    static constexpr qreal nestedChevronSize = 9;
    static constexpr qreal projectDotSize = 8;
    static constexpr int listPadding = 16;     // above the first and below the last line
    static constexpr int sectionEndHeight = 8;
    static constexpr int rowOuterPadding = 4;  // outside the hover highlight
    static constexpr int rowInnerPadding = 16;
    static constexpr int rowVerticalPadding = 8;
    static constexpr int rowSpacing = 10;
    static constexpr int deadlineSpacing = 3;

    int categoryHeaderHeight;
    int areaHeaderHeight;
    int projectHeaderHeight;

    // The width left for a row's title in a list of the given width.
    qreal rowTitleWidth(int listWidth, qreal deadlineWidth, bool hasDeadline) const;
    // Width of the deadline's symbol, spacing and label together.
    qreal deadlineStackWidth(qreal labelAdvance) const;
    int rowHeight(int titleLines, bool hasDeadline) const;

    // A quick width of a row title: the sum of cached per-character widths for text that needs
    // no shaping (Latin, Greek, Cyrillic and the like), the full measure otherwise. Kerning makes
    // the quick sum differ by a fraction of a point, so `exact` says which one was taken and the
    // rows in view are measured fully before they are drawn.
    qreal quickTitleAdvance(const QString& title, bool* exact) const;

    // The width of a deadline label; the few labels in use are measured once each.
    qreal deadlineAdvance(const QString& label) const;

private:
    mutable QHash<QString, qreal> m_deadlineAdvances;
    mutable std::vector<qreal> m_characterAdvances; // by code point; negative while unknown
};

} // namespace hourlet::tasklist
