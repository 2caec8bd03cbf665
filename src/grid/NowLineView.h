#pragma once

#include <QDateTime>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace hourlet::grid {

// The current time of day across the hour grid: a red dot where the hour lines begin and a thin
// red line to the right edge. Redraws itself once a minute; the pointer passes through it.
// It lies over the whole grid content; the line of startHour is topPadding below its top.
class NowLineView : public QWidget {
    Q_OBJECT

public:
    NowLineView(qint64 startHour, qint64 endHour, double topPadding, QWidget* parent = nullptr);

    qint64 startHour() const { return m_startHour; }
    qint64 endHour() const { return m_endHour; }
    double topPadding() const { return m_topPadding; }

    // Points below the line of startHour for the hour and minute of the moment (seconds
    // ignored), or nothing outside the visible hours.
    std::optional<double> yOffset(const QDateTime& date) const;
    // The position of the line in the view's coordinates at the last refresh, if drawn.
    std::optional<double> lineY() const;

    // Refreshes at once and every 60 seconds from now.
    void restartTimeline();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    QRect lineRect(std::optional<double> y) const;

    qint64 m_startHour;
    qint64 m_endHour;
    double m_topPadding;
    QDateTime m_entryDate;
    QTimer m_timer;
};

} // namespace hourlet::grid
