#include "grid/CalendarEventView.h"

#include "app/state/AppState.h"
#include "app/style/Theme.h"
#include "grid/DiagonalStripes.h"
#include "grid/GridGeometry.h"
#include "store/FormatTime.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

namespace hourlet::grid {

namespace {

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

// The text laid out in the width, at most maxLines lines, the last one elided when more follows.
QStringList linesOf(const QString& text, const QFont& font, int width, int maxLines)
{
    QStringList lines;
    if (width <= 0)
        return lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const bool last = lines.size() == maxLines - 1;
        if (last) {
            const QFontMetrics metrics(font);
            lines << metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
        } else {
            lines << text.mid(line.textStart(), line.textLength()).trimmed();
        }
    }
    layout.endLayout();
    return lines;
}

} // namespace

CalendarEventView::CalendarEventView(app::AppState* appState, sources::CalendarEvent event,
                                     std::optional<qint64> labelStartMinutes,
                                     std::optional<qint64> labelDurationMinutes, QWidget* parent)
    : QWidget(parent),
      m_appState(appState),
      m_event(std::move(event)),
      m_labelStartMinutes(labelStartMinutes),
      m_labelDurationMinutes(labelDurationMinutes)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString CalendarEventView::timeRangeText() const
{
    // Read so that a locale change, which bumps the revision, is what repaints this label.
    if (m_appState)
        (void)m_appState->timeFormatRevision();
    const qint64 start = m_labelStartMinutes.value_or(m_event.startMinutes);
    const qint64 duration = m_labelDurationMinutes.value_or(m_event.duration);
    const QLocale locale;
    return store::formatTime(start, locale) + QStringLiteral(" \u2013 ")
           + store::formatTime(GridGeometry::saturatingAdd(start, duration), locale);
}

double CalendarEventView::cornerRadius() const
{
    return std::min(double(m_event.duration) * GridGeometry::pointsPerMinute / 6.0, 8.0);
}

QSize CalendarEventView::sizeHint() const
{
    const double height = std::clamp(double(m_event.duration) * GridGeometry::pointsPerMinute, 0.0, double(QWIDGETSIZE_MAX));
    return QSize(200, int(std::lround(height)));
}

void CalendarEventView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor grey = style::Theme::systemGrey(palette());
    const QRectF bounds = rect();
    const double radius = std::max(0.0, cornerRadius());

    QPainterPath body;
    body.addRoundedRect(bounds, radius, radius);
    painter.fillPath(body, withOpacity(grey, 0.08));

    painter.save();
    painter.setClipPath(body);
    // Stroking the centre lines paints exactly the filled outline of the stripes, without
    // building the outline first.
    const DiagonalStripes stripes{6, 1.5};
    painter.setPen(QPen(withOpacity(grey, 0.4), stripes.lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(stripes.centreLines(bounds));
    painter.restore();

    QPainterPath border;
    const QRectF inset = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    border.addRoundedRect(inset, std::max(0.0, radius - 0.5), std::max(0.0, radius - 0.5));
    painter.strokePath(border, QPen(withOpacity(grey, 0.3), 1));

    QPainterPath sideBar;
    sideBar.addRoundedRect(QRectF(0, 4, 3, std::max(0.0, bounds.height() - 8)), 2, 2);
    painter.fillPath(sideBar, withOpacity(grey, 0.6));

    const double textScale = m_appState ? m_appState->textScale() : 1.0;
    const QFont titleFont = style::scaledFont(11, textScale, QFont::Medium);
    const QFont timeFont = style::scaledFont(9, textScale, QFont::Normal);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics timeMetrics(timeFont);
    const QRect textArea = rect().adjusted(10, 0, -6, 0);
    const QString timeRange = timeRangeText();
    painter.setClipRect(rect());

    if (isStacked()) {
        const QStringList titleLines = linesOf(m_event.title, titleFont, textArea.width(), 2);
        const QStringList timeLines = linesOf(timeRange, timeFont, textArea.width(), 1000);
        const int spacing = titleLines.isEmpty() || timeLines.isEmpty() ? 0 : 1;
        const int total = int(titleLines.size()) * titleMetrics.height() + spacing
                          + int(timeLines.size()) * timeMetrics.height();
        int y = textArea.top() + (textArea.height() - total) / 2;
        painter.setFont(titleFont);
        painter.setPen(style::Theme::secondaryText(palette()));
        for (const QString& line : titleLines) {
            painter.drawText(QRect(textArea.left(), y, textArea.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += titleMetrics.height();
        }
        y += spacing;
        painter.setFont(timeFont);
        painter.setPen(style::Theme::tertiaryText(palette()));
        for (const QString& line : timeLines) {
            painter.drawText(QRect(textArea.left(), y, textArea.width(), timeMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += timeMetrics.height();
        }
        return;
    }

    // One row: the title takes what the time range leaves, both cut to one line.
    const int timeWidth = std::min(timeMetrics.horizontalAdvance(timeRange), textArea.width());
    const int titleWidth = std::max(0, std::min(titleMetrics.horizontalAdvance(m_event.title), textArea.width() - timeWidth - 6));
    painter.setFont(titleFont);
    painter.setPen(style::Theme::secondaryText(palette()));
    painter.drawText(QRect(textArea.left(), textArea.top(), titleWidth, textArea.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(m_event.title, Qt::ElideRight, titleWidth));
    const int timeLeft = textArea.left() + titleWidth + (titleWidth > 0 ? 6 : 0);
    painter.setFont(timeFont);
    painter.setPen(style::Theme::tertiaryText(palette()));
    painter.drawText(QRect(timeLeft, textArea.top(), timeWidth, textArea.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     timeMetrics.elidedText(timeRange, Qt::ElideRight, timeWidth));
}

} // namespace hourlet::grid
