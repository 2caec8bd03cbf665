#include "grid/CalendarEventView.h"

#include "style/ColorAlpha.h"
#include "style/Theme.h"
#include "grid/DiagonalStripes.h"
#include "grid/GridGeometry.h"
#include "style/FormatTime.h"

#include <QAccessibleWidget>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace hourlet::grid {

namespace {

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

// The card's body, hatching, border and side bar for one size and grey, painted once.
//
// Qt's raster engine hands every fill or stroke that spans more than about a hundred pixel rows
// to its thread pool and waits for it; painting the five shapes of each card on every repaint
// made a crowded day take a fifth of a second. Cards of the same length share one image, and a
// repaint blits it.
QPixmap cardBackground(QSize size, qreal devicePixelRatio, const QColor& grey, double radius)
{
    struct Entry {
        QSize size;
        qreal ratio;
        QRgb grey;
        double radius;
        QPixmap pixmap;
    };
    static QList<Entry> cache;
    for (qsizetype i = 0; i < cache.size(); ++i) {
        const Entry& entry = cache[i];
        if (entry.size == size && entry.ratio == devicePixelRatio && entry.grey == grey.rgba() && entry.radius == radius) {
            if (i > 0)
                cache.move(i, 0);
            return cache.first().pixmap;
        }
    }

    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(QPointF(0, 0), QSizeF(size));
        QPainterPath body;
        body.addRoundedRect(bounds, radius, radius);
        painter.fillPath(body, style::withAlpha(grey, 0.08));

        // Stripes start at the card's top-left corner and are cut to its outline. Cut by a clip
        // rather than by intersecting the paths: the intersection's arithmetic depends on the
        // card's width, and the stripes of a wide card must repeat those of a narrow one exactly.
        const DiagonalStripes stripes{CalendarEventView::backgroundPeriod, 1.5};
        painter.save();
        painter.setClipPath(body);
        painter.fillPath(stripes.path(bounds), style::withAlpha(grey, 0.4));
        painter.restore();

        QPainterPath border;
        const double inner = std::max(0.0, radius - 0.5);
        border.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), inner, inner);
        painter.strokePath(border, QPen(style::withAlpha(grey, 0.3), 1));

        QPainterPath sideBar;
        sideBar.addRoundedRect(QRectF(0, 4, 3, std::max(0.0, bounds.height() - 8)), 2, 2);
        painter.fillPath(sideBar, style::withAlpha(grey, 0.6));
    }
    constexpr qsizetype cacheSize = 48;
    if (cache.size() >= cacheSize)
        cache.removeLast();
    cache.prepend({size, devicePixelRatio, grey.rgba(), radius, pixmap});
    return pixmap;
}

// What assistive technology reads for an event card: its title and time range, as drawn. Made
// when asked, so it follows a change of the time format like the label does.
class CalendarEventAccessible : public QAccessibleWidget {
public:
    explicit CalendarEventAccessible(CalendarEventView* card) : QAccessibleWidget(card, QAccessible::StaticText) {}

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name)
            return static_cast<const CalendarEventView*>(widget())->accessibleLabel();
        return QAccessibleWidget::text(type);
    }
};

QAccessibleInterface* makeAccessible(const QString& className, QObject* object)
{
    if (className != QLatin1String(CalendarEventView::staticMetaObject.className()))
        return nullptr;
    auto* card = qobject_cast<CalendarEventView*>(object);
    return card ? new CalendarEventAccessible(card) : nullptr;
}

} // namespace

CalendarEventView::CalendarEventView(sources::CalendarEvent event, std::optional<qint64> labelStartMinutes,
                                     std::optional<qint64> labelDurationMinutes, QWidget* parent)
    : QWidget(parent),
      m_event(std::move(event)),
      m_labelStartMinutes(labelStartMinutes),
      m_labelDurationMinutes(labelDurationMinutes)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(makeAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
}

QString CalendarEventView::accessibleLabel() const
{
    return tr("%1, %2").arg(m_event.title, timeRangeText());
}

void CalendarEventView::setEnvironment(const CardEnvironment& environment)
{
    if (m_environment == environment)
        return;
    m_environment = environment;
    // The label follows at its next paint (in the grid, the layer's).
    update();
}

QString CalendarEventView::timeRangeText() const
{
    const qint64 start = m_labelStartMinutes.value_or(m_event.startMinutes);
    const qint64 duration = m_labelDurationMinutes.value_or(m_event.duration);
    const QLocale locale;
    return style::formatTime(start, locale) + QStringLiteral(" \u2013 ")
           + style::formatTime(GridGeometry::saturatingAdd(start, duration), locale);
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

void CalendarEventView::setPaintedInLayer(bool inLayer)
{
    if (m_paintedInLayer == inLayer)
        return;
    m_paintedInLayer = inLayer;
    // Two hundred cards that paint nothing still cost Qt a paint event each at every repaint.
    setUpdatesEnabled(!inLayer);
}

void CalendarEventView::paintBackground(QPainter& painter, const QRectF& rect) const
{
    const QSize size = rect.size().toSize();
    if (size.isEmpty())
        return;
    // Made for the pixels the painter lands on, so a scaled painter gets a sharp image.
    const QTransform device = painter.deviceTransform();
    const qreal ratio = device.type() <= QTransform::TxScale ? std::max<qreal>(1, device.m11())
                                                            : painter.device()->devicePixelRatioF();
    const QColor grey = style::Theme::systemGrey(palette());
    const QPixmap background = cardBackground(size, ratio, grey, std::max(0.0, cornerRadius()));
    // Blitted in bands of 64 rows: a taller blit is also split over the thread pool, whose
    // hand-over costs more than the copy.
    constexpr int band = 64;
    for (int top = 0; top < size.height(); top += band) {
        const int rows = std::min(band, size.height() - top);
        painter.drawPixmap(QRectF(rect.left(), rect.top() + top, size.width(), rows), background,
                           QRectF(0, top * ratio, size.width() * ratio, rows * ratio));
    }
}

QString CalendarEventView::backgroundLook() const
{
    // Asked of every event each time the content paints rows; the grey follows the palette only.
    const qint64 paletteKey = palette().cacheKey();
    if (m_backgroundLookPalette != paletteKey) {
        m_backgroundLook = QStringLiteral("%1 %2").arg(style::Theme::systemGrey(palette()).rgba()).arg(cornerRadius());
        m_backgroundLookPalette = paletteKey;
    }
    return m_backgroundLook;
}

void CalendarEventView::paintEvent(QPaintEvent*)
{
    if (width() <= 0 || height() <= 0)
        return;
    if (m_paintedInLayer)
        return;
    QPainter painter(this);
    paintBackground(painter, rect());
    paintLabel(painter);
}

void CalendarEventView::paintLabel(QPainter& painter)
{
    const double textScale = m_environment.textScale;
    const QString& timeRange = shownTimeRange();
    const LabelKey key{size(), textScale, timeRange};
    if (!(key == m_labelKey)) {
        // A label that fits whole at the old width and at the new one is laid out the same.
        const bool onlyWidth = key.size.height() == m_labelKey.size.height() && key.textScale == m_labelKey.textScale
                               && key.timeRange == m_labelKey.timeRange;
        const int textWidth = width() - labelLeading - labelTrailing;
        if (!onlyWidth || !m_wholeLabelWidth || *m_wholeLabelWidth > textWidth) {
            const ShapedText title = shape(m_event.title, style::scaledFont(11, textScale, QFont::Medium));
            const ShapedText time = shape(timeRange, style::scaledFont(9, textScale, QFont::Normal));
            m_labelLines = layOutLabel(textScale, title, time);
            m_wholeLabelWidth = wholeLabelWidth({title.advance, time.advance}, timeRange, textWidth);
        }
        m_labelKey = key;
    }
    // Glyphs may reach a little past the advance of their line (italics, bearings).
    constexpr double overhang = 3;
    QRectF texts;
    for (const LabelLine& line : std::as_const(m_labelLines))
        texts |= QRectF(line.topLeft, line.size);
    const QRectF bounds = texts.adjusted(-overhang, -overhang, overhang, overhang) & QRectF(rect());
    painter.save();
    painter.setClipRect(bounds, Qt::IntersectClip);
    drawLabel(painter);
    painter.restore();
}

const QString& CalendarEventView::shownTimeRange()
{
    const qint64 revision = m_environment.timeFormatRevision;
    if (m_timeRangeRevision != revision) {
        m_timeRange = timeRangeText();
        m_timeRangeRevision = revision;
    }
    return m_timeRange;
}

void CalendarEventView::drawLabel(QPainter& painter) const
{
    for (const LabelLine& line : m_labelLines) {
        painter.setPen(line.isTitle ? style::Theme::secondaryText(palette()) : style::Theme::tertiaryText(palette()));
        for (const QGlyphRun& glyphs : line.glyphs)
            painter.drawGlyphRun(line.topLeft, glyphs);
    }
}

void CalendarEventView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange:
    case QEvent::LocaleChange:
    case QEvent::StyleChange:
        // The label's fonts, measures and time format may be others now: laid out again at the
        // next paint.
        m_timeRangeRevision.reset();
        m_labelKey = LabelKey();
        update();
        break;
    default:
        break;
    }
}

CalendarEventView::ShapedText CalendarEventView::shape(const QString& text, const QFont& font)
{
    // Laid out as QStaticText lays out a text of its own: a row per line break, as wide as the
    // text, the leading counted in the height; so a label draws the pixels it drew as one.
    constexpr qreal unlimited = INT_MAX / 256;
    QTextLayout layout(text, font);
    layout.beginLayout();
    ShapedText shaped{text, {}, {}, 0, 0, true};
    qreal height = 0;
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(unlimited);
        line.setPosition(QPointF(0, height));
        height += line.height();
        if (line.leading() < 0)
            height += std::ceil(line.leading());
        if (lines++ == 0)
            shaped.naturalWidth = line.naturalTextWidth();
    }
    layout.endLayout();
    shaped.glyphs = layout.glyphRuns();
    shaped.size = layout.boundingRect().size();
    shaped.oneLine = lines <= 1;
    // The row's width leaves out trailing spaces, which an advance counts: measured apart then.
    const bool trailingSpace = !text.isEmpty() && text.back().isSpace();
    shaped.advance = shaped.oneLine && !trailingSpace ? int(std::lround(shaped.naturalWidth))
                                                     : QFontMetrics(font).horizontalAdvance(text);
    return shaped;
}

std::optional<int> CalendarEventView::wholeLabelWidth(const LabelAdvances& advances, const QString& timeRange,
                                                      int textWidth) const
{
    // One pixel of slack on each text, as the layout gives it.
    const int title = advances.title + 1;
    const int time = advances.time + 1;
    const int needed = isStacked() ? std::max(title, time) : title + 6 + time;
    if (needed > textWidth || m_event.title.contains(QLatin1Char('\n')) || timeRange.contains(QLatin1Char('\n')))
        return std::nullopt;
    return needed;
}

QList<CalendarEventView::LabelLine> CalendarEventView::layOutLabel(double textScale, const ShapedText& title,
                                                                   const ShapedText& time) const
{
    const QFont titleFont = style::scaledFont(11, textScale, QFont::Medium);
    const QFont timeFont = style::scaledFont(9, textScale, QFont::Normal);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics timeMetrics(timeFont);
    const QRect textArea = rect().adjusted(labelLeading, 0, -labelTrailing, 0);
    QList<LabelLine> lines;
    // A row showing a whole text is drawn from the text shaped already; another (a part of
    // the text, or the text shortened) is shaped here.
    const auto add = [&](const QString& text, QPointF topLeft, bool isTitle) {
        const ShapedText& whole = isTitle ? title : time;
        if (text == whole.text) {
            lines.append({whole.glyphs, topLeft, whole.size, isTitle});
            return;
        }
        const ShapedText part = shape(text, isTitle ? titleFont : timeFont);
        lines.append({part.glyphs, topLeft, part.size, isTitle});
    };
    // The rows of a text in the width: the text itself when it fits on one, unchanged.
    const auto rowsOf = [&](const ShapedText& shaped, const QFont& font, int maxLines) {
        if (textArea.width() > 0 && shaped.oneLine && shaped.naturalWidth <= textArea.width()
            && shaped.text == shaped.text.trimmed())
            return QStringList{shaped.text};
        return linesOf(shaped.text, font, textArea.width(), maxLines);
    };

    if (isStacked()) {
        const QStringList titleLines = rowsOf(title, titleFont, 2);
        const QStringList timeLines = rowsOf(time, timeFont, 1000);
        const int spacing = titleLines.isEmpty() || timeLines.isEmpty() ? 0 : 1;
        const int total = int(titleLines.size()) * titleMetrics.height() + spacing
                          + int(timeLines.size()) * timeMetrics.height();
        int y = textArea.top() + (textArea.height() - total) / 2;
        for (const QString& line : titleLines) {
            add(line, QPointF(textArea.left(), y), true);
            y += titleMetrics.height();
        }
        y += spacing;
        for (const QString& line : timeLines) {
            add(line, QPointF(textArea.left(), y), false);
            y += timeMetrics.height();
        }
        return lines;
    }

    // One row: the title takes what the time range leaves, both cut to one line.
    // One pixel of slack: the advance is rounded, and a text that fits must not be elided.
    const int timeAdvance = time.advance;
    const int titleAdvance = title.advance;
    const int timeWidth = std::min(timeAdvance + 1, textArea.width());
    const int titleWidth = std::max(0, std::min(titleAdvance + 1, textArea.width() - timeWidth - 6));
    const int middle = textArea.top() + textArea.height() / 2;
    // Shortened only where it does not fit, which measures it once more.
    const auto fitted = [](const QFontMetrics& metrics, const QString& text, int advance, int width) {
        return advance + 1 <= width ? text : metrics.elidedText(text, Qt::ElideRight, width);
    };
    if (titleWidth > 0)
        add(fitted(titleMetrics, title.text, titleAdvance, titleWidth),
            QPointF(textArea.left(), middle - titleMetrics.height() / 2), true);
    const int timeLeft = textArea.left() + titleWidth + (titleWidth > 0 ? 6 : 0);
    if (timeWidth > 0)
        add(fitted(timeMetrics, time.text, timeAdvance, timeWidth), QPointF(timeLeft, middle - timeMetrics.height() / 2), false);
    return lines;
}

} // namespace hourlet::grid
