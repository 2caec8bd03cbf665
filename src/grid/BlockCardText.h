#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QGlyphRun>
#include <QString>

#include <optional>

class QPainter;

namespace hourlet::grid {

// One entry of a card's text: wrapped to the width, at most maxLines rows (0: no limit), the
// last allowed row ending in an ellipsis when the text does not fit.
struct BlockCardLine {
    QString text;
    QFont font;
    QColor color;
    int maxLines = 0;

    bool operator==(const BlockCardLine&) const = default;
};

// The card's texts as a leading-aligned column with 1 point between entries, centred vertically
// in the area it is laid out in. What does not fit the area is cut off at the card's edges.
//
// The layout is kept while the lines and the area stay, and also when only the width changes
// and every entry still fits on one row, so a wider or narrower pane lays out nothing again.
class BlockCardText {
public:
    void layout(const QList<BlockCardLine>& lines, const QRectF& area);
    void paint(QPainter& painter) const;
    // The same, showing nothing outside clip.
    void paintClipped(QPainter& painter, const QRectF& clip);

    // Where entry i was placed (as wide as its widest row); empty when there is no such entry.
    QRectF entryRect(qsizetype index) const;

private:
    struct Row {
        QList<QGlyphRun> glyphs; // shaped once, drawn from then on
        QPointF topLeft;
        qsizetype entry = 0;
    };
    QList<BlockCardLine> m_lines;
    QRectF m_area;
    bool m_laidOut = false;
    // The least width at which every entry fits on one row unshortened; none when one did not.
    std::optional<double> m_oneRowWidth;
    QList<Row> m_rows;
    QList<QRectF> m_entryRects;
};

} // namespace hourlet::grid
