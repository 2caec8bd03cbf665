#pragma once

#include "grid/CardEnvironment.h"
#include "sources/CalendarEvent.h"

#include <QGlyphRun>
#include <QList>
#include <QWidget>

#include <optional>

class QPainter;

namespace hourlet::grid {

// The card of one calendar event behind the blocks: grey and hatched, whatever its calendar.
// It cannot be acted on; the pointer passes through it.
class CalendarEventView : public QWidget {
    Q_OBJECT

public:
    // event: as drawn, possibly cut to the visible hours; the label shows labelStartMinutes and
    // labelDurationMinutes when given, else the event's own.
    CalendarEventView(sources::CalendarEvent event, std::optional<qint64> labelStartMinutes = std::nullopt,
                      std::optional<qint64> labelDurationMinutes = std::nullopt, QWidget* parent = nullptr);

    const sources::CalendarEvent& event() const { return m_event; }
    const CardEnvironment& environment() const { return m_environment; }
    void setEnvironment(const CardEnvironment& environment);
    // The label's time range: start, " – ", end.
    QString timeRangeText() const;
    // The card's name for assistive technology: title, ", ", time range.
    QString accessibleLabel() const;
    // Corner radius: a sixth of the height, at most 8.
    double cornerRadius() const;
    // Title over time range for events longer than half an hour; one row otherwise.
    bool isStacked() const { return m_event.duration > 30; }

    QSize sizeHint() const override;

    // The card's body, hatching, border and side bar, drawn into the rectangle. In the grid the
    // content draws them for all events at once (see CardStackPainter).
    void paintBackground(QPainter& painter, const QRectF& rect) const;
    // What the background depends on besides its size.
    QString backgroundLook() const;
    // The title and time range, drawn in the card's own coordinates.
    void paintLabel(QPainter& painter);
    // In the grid the content keeps the whole card, background and label, in its own image; the
    // card then paints nothing and takes no part in Qt's repaints.
    void setPaintedInLayer(bool inLayer);
    // Points after which the background repeats from left to right: the hatching's spacing.
    static constexpr int backgroundPeriod = 6;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The label laid out once for a size, text scale and time text, and drawn from then on.
    struct LabelLine {
        QList<QGlyphRun> glyphs; // shaped once
        QPointF topLeft;
        QSizeF size;
        bool isTitle = false;
    };
    struct LabelKey {
        QSize size;
        double textScale = 0;
        QString timeRange;
        bool operator==(const LabelKey&) const = default;
    };
    // A text of the label shaped whole on one row, with its advance: shaping is most of a
    // label's layout, and a new day brings two hundred labels.
    struct ShapedText {
        QString text;
        QList<QGlyphRun> glyphs;
        QSizeF size;
        int advance = 0;        // as QFontMetrics::horizontalAdvance gives it
        double naturalWidth = 0; // of its first line
        bool oneLine = false;
    };
    static ShapedText shape(const QString& text, const QFont& font);
    struct LabelAdvances {
        int title = 0;
        int time = 0;
    };
    QList<LabelLine> layOutLabel(double textScale, const ShapedText& title, const ShapedText& time) const;
    void drawLabel(QPainter& painter) const;
    // timeRangeText() as last made for this time format; formatting it at every repaint cost a
    // crowded day about a millisecond.
    const QString& shownTimeRange();
    // The least text width at which the label is laid out whole, as it is at textWidth; none
    // when a text is wrapped or shortened there.
    std::optional<int> wholeLabelWidth(const LabelAdvances& advances, const QString& timeRange, int textWidth) const;
    static constexpr int labelLeading = 10;
    static constexpr int labelTrailing = 6;

    CardEnvironment m_environment;
    sources::CalendarEvent m_event;
    std::optional<qint64> m_labelStartMinutes;
    std::optional<qint64> m_labelDurationMinutes;
    LabelKey m_labelKey;
    QList<LabelLine> m_labelLines;
    std::optional<int> m_wholeLabelWidth;
    std::optional<qint64> m_timeRangeRevision;
    QString m_timeRange;
    bool m_paintedInLayer = false;
    // backgroundLook() as last made, and the key of the palette it was made for.
    mutable QString m_backgroundLook;
    mutable qint64 m_backgroundLookPalette = -1;
};

} // namespace hourlet::grid
