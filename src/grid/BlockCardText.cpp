#include "grid/BlockCardText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace hourlet::grid {

namespace {

constexpr double entrySpacing = 1;

struct WrappedRow {
    QString text;
    double width = 0;
};

// The rows of one entry at the width: broken at word boundaries where possible, and the last
// allowed row elided when more text follows it.
QList<WrappedRow> wrap(const BlockCardLine& line, double width)
{
    const QFontMetricsF metrics(line.font);
    QTextLayout layout(line.text, line.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<WrappedRow> rows;
    while (true) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid())
            break;
        textLine.setLineWidth(std::max(0.0, width));
        const bool lastAllowed = line.maxLines > 0 && rows.size() + 1 == line.maxLines;
        const int end = textLine.textStart() + textLine.textLength();
        if (lastAllowed && end < line.text.size()) {
            const QString elided = metrics.elidedText(line.text.mid(textLine.textStart()), Qt::ElideRight, width);
            rows.append({elided, metrics.horizontalAdvance(elided)});
            break;
        }
        const QString text = line.text.mid(textLine.textStart(), textLine.textLength());
        rows.append({text, std::min(width, textLine.naturalTextWidth())});
    }
    layout.endLayout();
    if (rows.isEmpty())
        rows.append({QString(), 0});
    return rows;
}

} // namespace

void BlockCardText::layout(const QList<BlockCardLine>& lines, const QRectF& area)
{
    m_lines = lines;
    m_rows.clear();
    m_entryRects.clear();

    QList<QList<WrappedRow>> wrapped;
    double total = 0;
    for (const BlockCardLine& line : lines) {
        wrapped.append(wrap(line, area.width()));
        total += QFontMetricsF(line.font).lineSpacing() * double(wrapped.last().size());
    }
    if (!lines.isEmpty())
        total += entrySpacing * double(lines.size() - 1);

    double y = area.top() + (area.height() - total) / 2;
    for (qsizetype entry = 0; entry < lines.size(); ++entry) {
        const QFontMetricsF metrics(lines[entry].font);
        const double top = y;
        double widest = 0;
        for (const WrappedRow& row : wrapped[entry]) {
            m_rows.append({row.text, QPointF(area.left(), y + metrics.ascent()), entry});
            widest = std::max(widest, row.width);
            y += metrics.lineSpacing();
        }
        m_entryRects.append(QRectF(area.left(), top, widest, y - top));
        y += entrySpacing;
    }
}

void BlockCardText::paint(QPainter& painter) const
{
    for (const Row& row : m_rows) {
        const BlockCardLine& line = m_lines[row.entry];
        painter.setFont(line.font);
        painter.setPen(line.color);
        painter.drawText(row.baseline, row.text);
    }
}

QRectF BlockCardText::entryRect(qsizetype index) const
{
    return index >= 0 && index < m_entryRects.size() ? m_entryRects[index] : QRectF();
}

} // namespace hourlet::grid
