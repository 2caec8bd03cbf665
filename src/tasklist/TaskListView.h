#pragma once

#include <QList>
#include <QMetaObject>
#include <QWidget>

class QStackedLayout;

namespace hourlet::state {
class AppState;
}

namespace hourlet::tasklist {

class TaskListStatusView;
class TaskSectionsView;

// The sidebar's task list: the current task source's tasks by category, or what stands in for
// them while the source loads, has failed or has no tasks. Owns no state: it follows the
// application state and its task source and repaints when they change.
class TaskListView : public QWidget {
    Q_OBJECT

public:
    // `starting`: the start-up has not begun, so nothing is known of the tasks and nothing is said.
    enum class Content { starting, loading, error, tasks, empty };

    explicit TaskListView(state::AppState* appState, QWidget* parent = nullptr);
    ~TaskListView() override;

    Content content() const { return m_content; }
    TaskSectionsView* sectionsView() const { return m_sections; }
    TaskListStatusView* statusView() const { return m_status; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void watchTaskProvider();
    void refresh();
    void chooseFolder();

    state::AppState* m_appState;
    QStackedLayout* m_stack;
    TaskListStatusView* m_status;
    TaskSectionsView* m_sections;
    Content m_content = Content::empty;
    QList<QMetaObject::Connection> m_providerConnections;
};

} // namespace hourlet::tasklist
