#pragma once

#include "tasklist/TaskListItem.h"
#include "tasklist/TaskListMetrics.h"

#include <QRect>

class QPainter;
class QPalette;

namespace hourlet::tasklist {

// Paints the category, area and project headers of the list; `rect` spans the list's width
// and the header's height, padding included.
namespace TaskHeaderPainter {

int height(const TaskListItem& item, const TaskListMetrics& metrics);
void paint(QPainter& painter, const QRect& rect, const TaskListItem& item, const TaskListMetrics& metrics,
           const QPalette& palette);

} // namespace TaskHeaderPainter

} // namespace hourlet::tasklist
