#include "grid/BlockCardText.h"

#include <QCache>
#include <QFontMetricsF>
#include <QGlyphRun>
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
    bool whole = false; // the entry's whole text, unwrapped and unshortened
    QList<QGlyphRun> glyphs; // shaped, with the baseline at the row's ascent
};

// The glyphs of a text on one row: for the shortened last row, which is not a row of the layout.
QList<QGlyphRun> glyphsOf(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    QList<QGlyphRun> glyphs;
    if (line.isValid()) {
        line.setNumColumns(int(text.size()));
        glyphs = line.glyphRuns();
    }
    layout.endLayout();
    return glyphs;
}

// The rows of one entry at the width: broken at word boundaries where possible, and the last
// allowed row elided when more text follows it. The text is shaped once, here.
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
            rows.append({elided, metrics.horizontalAdvance(elided), false, glyphsOf(elided, line.font)});
            break;
        }
        const QString text = line.text.mid(textLine.textStart(), textLine.textLength());
        const bool whole = rows.isEmpty() && end >= line.text.size();
        rows.append({text, std::min(width, textLine.naturalTextWidth()), whole, textLine.glyphRuns()});
    }
    layout.endLayout();
    if (rows.isEmpty())
        rows.append({QString(), 0, true, {}});
    return rows;
}

// The rows of an entry as last wrapped for its text, font, width and line limit. All cards of the
// grid are as wide as one another and show the same times and task titles again and again, on
// this day and the next: shaping each anew made a switch of days take tens of milliseconds.
QList<WrappedRow> wrapShared(const BlockCardLine& line, double width)
{
    constexpr int entries = 4096;
    static QCache<QString, QList<WrappedRow>> shaped(entries);
    QString key = line.font.key();
    key += QLatin1Char('\n') + QString::number(width, 'g', 17) + QLatin1Char('\n') + QString::number(line.maxLines)
           + QLatin1Char('\n') + line.text;
    if (const QList<WrappedRow>* rows = shaped.object(key))
        return *rows;
    QList<WrappedRow> rows = wrap(line, width);
    shaped.insert(key, new QList<WrappedRow>(rows));
    return rows;
}

bool sameButColour(const QList<BlockCardLine>& a, const QList<BlockCardLine>& b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const BlockCardLine& x, const BlockCardLine& y) {
        return x.text == y.text && x.font == y.font && x.maxLines == y.maxLines;
    });
}

} // namespace

void BlockCardText::layout(const QList<BlockCardLine>& lines, const QRectF& area)
{
    if (m_laidOut && sameButColour(lines, m_lines)) {
        // Colours are applied when painting; rows laid out for other colours stay.
        m_lines = lines;
        if (area == m_area)
            return;
        // Only the width changed and every entry still fits on its one row: the rows stay.
        const bool sameOtherwise = area.topLeft() == m_area.topLeft() && area.height() == m_area.height();
        if (sameOtherwise && m_oneRowWidth && *m_oneRowWidth <= area.width()) {
            m_area = area;
            return;
        }
    }
    m_lines = lines;
    m_area = area;
    m_laidOut = true;
    m_rows.clear();
    m_entryRects.clear();

    QList<QList<WrappedRow>> wrapped;
    double total = 0;
    double oneRowWidth = 0;
    bool oneRowEach = true;
    for (const BlockCardLine& line : lines) {
        wrapped.append(wrapShared(line, area.width()));
        total += QFontMetricsF(line.font).lineSpacing() * double(wrapped.last().size());
        const QList<WrappedRow>& rows = wrapped.last();
        oneRowEach = oneRowEach && rows.size() == 1 && rows.first().whole;
        if (oneRowEach)
            oneRowWidth = std::max(oneRowWidth, rows.first().width);
    }
    // A pixel of slack: the advance of the whole text and the layout's measure are rounded apart.
    m_oneRowWidth = oneRowEach ? std::optional<double>(oneRowWidth + 1) : std::nullopt;
    if (!lines.isEmpty())
        total += entrySpacing * double(lines.size() - 1);

    double y = area.top() + (area.height() - total) / 2;
    for (qsizetype entry = 0; entry < lines.size(); ++entry) {
        const QFontMetricsF metrics(lines[entry].font);
        const double top = y;
        double widest = 0;
        for (const WrappedRow& row : wrapped[entry]) {
            m_rows.append({row.glyphs, QPointF(area.left(), y), entry});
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
        painter.setPen(m_lines[row.entry].color);
        for (const QGlyphRun& glyphs : row.glyphs)
            painter.drawGlyphRun(row.topLeft, glyphs);
    }
}

void BlockCardText::paintClipped(QPainter& painter, const QRectF& clip)
{
    // Glyphs may reach a little past the advance of their row (italics, bearings).
    constexpr double overhang = 3;
    QRectF texts;
    for (const QRectF& entry : std::as_const(m_entryRects))
        texts |= entry;
    const QRectF bounds = texts.adjusted(-overhang, -overhang, overhang, overhang) & clip;
    painter.save();
    painter.setClipRect(bounds, Qt::IntersectClip);
    paint(painter);
    painter.restore();
}

QRectF BlockCardText::entryRect(qsizetype index) const
{
    return index >= 0 && index < m_entryRects.size() ? m_entryRects[index] : QRectF();
}

} // namespace hourlet::grid
