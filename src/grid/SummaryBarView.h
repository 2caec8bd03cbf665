#pragma once

#include "grid/DaySummary.h"

#include <QDateTime>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace hourlet::state {
class AppState;
}

namespace hourlet::grid {

class SummaryBadge;

// The bar above the hour grid: the selected day with a star when it is today, buttons to the
// previous and next day and back to today, the sample-data badge with a way out of demo mode,
// and the day's figures (tasks with time, hours planned, hours left free). Holds no state of its
// own; it follows the application state and the open store's lists.
class SummaryBarView : public QWidget {
    Q_OBJECT

public:
    explicit SummaryBarView(state::AppState* appState, QWidget* parent = nullptr);
    ~SummaryBarView() override;

    DaySummary summary() const;

    // The selected day as the header shows it: full weekday, full month, day of the month.
    static QString dateHeaderText(const QDateTime& date);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int oneRowWidth() const;
    void placeFigures();
    void updateMinimumWidth();

    void watchStore();
    void refresh();

    QPointer<state::AppState> m_appState;
    QMetaObject::Connection m_timeBlocksWatch;
    QMetaObject::Connection m_standaloneBlocksWatch;

    QHBoxLayout* m_topRow;
    QHBoxLayout* m_secondRow;
    QWidget* m_figures;
    QLabel* m_daySymbol;
    QLabel* m_dateLabel;
    QToolButton* m_previousDayButton;
    QToolButton* m_nextDayButton;
    QPushButton* m_todayButton;
    QWidget* m_demoBadge;
    QPushButton* m_exitDemoButton;
    QLabel* m_taskCountIcon;
    QLabel* m_taskCountLabel;
    QLabel* m_plannedIcon;
    QLabel* m_plannedLabel;
    QLabel* m_freeIcon;
    QLabel* m_freeLabel;
};

} // namespace hourlet::grid
