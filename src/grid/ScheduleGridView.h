#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

class QScrollArea;

namespace hourlet::state {
class AppState;
}

namespace hourlet::grid {

class ScheduleGridContent;
class SummaryBarView;

// The schedule pane: the summary bar, a divider, and the selected day's hour grid in a vertical
// scroll area. Follows every change of the application state it shows by its signals; keeps
// nothing of its own.
class ScheduleGridView : public QWidget {
    Q_OBJECT

public:
    explicit ScheduleGridView(state::AppState* appState, QWidget* parent = nullptr);
    ~ScheduleGridView() override;

    SummaryBarView* summaryBar() const { return m_summaryBar; }
    QScrollArea* scrollArea() const { return m_scrollArea; }
    ScheduleGridContent* content() const { return m_content; }

    // Scrolls the current-time line to the middle of the visible area, when it is drawn.
    void scrollToNowLine();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void watchStore();
    void watchTaskProvider();

    QPointer<state::AppState> m_appState;
    SummaryBarView* m_summaryBar;
    QScrollArea* m_scrollArea;
    ScheduleGridContent* m_content;
    QList<QMetaObject::Connection> m_storeWatch;
    QMetaObject::Connection m_taskWatch;
};

} // namespace hourlet::grid
