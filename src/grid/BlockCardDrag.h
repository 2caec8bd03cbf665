#pragma once

#include "grid/GridGeometry.h"

#include <QtGlobal>

namespace hourlet::grid {

// What the current drag of a block card does.
enum class DragMode { none, move, resizeTop, resizeBottom };

// Sizes of a block card that follow from its block's duration at the grid's scale.
namespace BlockCardMetrics {

using GridGeometry::pointsPerMinute;
// The shortest duration a drag may leave, and the step a drag is cut to, in minutes.
inline constexpr qint64 minDuration = 15;
inline constexpr qint64 snapGrid = 15;
// A press that moves less than this is a click.
inline constexpr double dragThreshold = 3;

// The natural height of a block of the duration.
double height(qint64 duration);
// Follows the block's duration, not the height shown during a drag.
double cornerRadius(qint64 duration);
// The band at the top and at the bottom where a press resizes instead of moving.
double edgeZone(qint64 duration);

} // namespace BlockCardMetrics

// What a finished drag reports: a new start for a move, a new start and duration for a resize.
struct BlockDragResult {
    DragMode mode = DragMode::none;
    qint64 start = 0;
    qint64 duration = 0;
};

// One drag of a block card, in points relative to where it started. The preview follows the
// pointer freely; only the finished drag is cut to whole steps and kept at or after midnight.
class BlockDrag {
public:
    BlockDrag(qint64 start, qint64 duration);

    // The mode a drag starting at y (0 at the card's top) takes.
    static DragMode modeAt(double y, qint64 duration);

    DragMode mode() const { return m_mode; }
    bool isActive() const { return m_mode != DragMode::none; }

    // The first change chooses the mode from the press position; later ones keep it.
    void change(double pressY, double translation);

    // How far the card's top is moved and how high it is shown while the drag runs.
    double previewOffset() const;
    double previewHeight() const;

    // Ends the drag and gives what it reports; mode none when no drag was running.
    BlockDragResult finish();

private:
    qint64 m_start;
    qint64 m_duration;
    DragMode m_mode = DragMode::none;
    double m_translation = 0;
};

} // namespace hourlet::grid
