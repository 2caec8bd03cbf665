#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

namespace hourlet::tasklist {

// Small drawings shared by the list's headers, rows and status views.
namespace SymbolPainter {

// A symbol by name, as one colour, fitted into the box. Tinted images are made once per name,
// size, colour and pixel ratio.
void paintSymbol(QPainter& painter, const QString& symbolName, const QRectF& box, const QColor& color);

// The disclosure chevron ("chevron.down" when expanded, else "chevron.right"), drawn as strokes
// so it stays sharp at its small fixed sizes.
void paintChevron(QPainter& painter, bool expanded, const QRectF& box, const QColor& color);

void paintDot(QPainter& painter, const QPointF& center, qreal diameter, const QColor& color);

} // namespace SymbolPainter

} // namespace hourlet::tasklist
