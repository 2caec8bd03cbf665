#include "tasklist/TaskListView.h"

#include "state/AppState.h"
#include "state/Detach.h"
#include "style/Theme.h"
#include "platform/DayChangeNotifier.h"
#include "tasklist/TaskListStatusView.h"
#include "tasklist/TaskSectionsView.h"

#include <QPainter>
#include <QStackedLayout>

namespace hourlet::tasklist {

using state::AppState;

TaskListView::TaskListView(AppState* appState, QWidget* parent) : QWidget(parent), m_appState(appState)
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_status = new TaskListStatusView(this);
    m_sections = new TaskSectionsView(appState, this);
    m_stack->addWidget(m_status);
    m_stack->addWidget(m_sections);
    connect(m_status, &TaskListStatusView::chooseFolderRequested, this, &TaskListView::chooseFolder);

    auto sections = [this] { m_sections->invalidateSections(); };
    auto lines = [this] { m_sections->invalidateLines(); };
    connect(appState, &AppState::taskProviderChanged, this, &TaskListView::watchTaskProvider);
    connect(appState, &AppState::hasInitializedChanged, this, &TaskListView::refresh);
    connect(appState, &AppState::hideScheduledTasksChanged, this, sections);
    connect(appState, &AppState::hideEmptyCategoriesChanged, this, sections);
    connect(appState, &AppState::scheduledTaskIDsChanged, this, [this] { m_sections->scheduledTasksChanged(); });
    connect(appState, &AppState::categoryExpansionChanged, this, lines);
    connect(appState, &AppState::hideEmptyProjectsChanged, this, lines);
    connect(appState, &AppState::showDatesChanged, this, lines);
    connect(appState, &AppState::textScaleChanged, this, lines);
    // Categories and deadline labels are worked out against the current day.
    connect(platform::DayChangeNotifier::instance(), &platform::DayChangeNotifier::dayChanged, this, [this] {
        m_sections->invalidateSections();
        m_sections->invalidateLines();
    });
    watchTaskProvider();
}

TaskListView::~TaskListView()
{
    for (const auto& connection : m_providerConnections)
        disconnect(connection);
}

void TaskListView::watchTaskProvider()
{
    for (const auto& connection : m_providerConnections)
        disconnect(connection);
    m_providerConnections.clear();
    if (const auto provider = m_appState->taskProvider()) {
        auto* source = provider.get();
        m_providerConnections = {
            connect(source, &sources::TaskProvider::isLoadingChanged, this, &TaskListView::refresh),
            connect(source, &sources::TaskProvider::errorChanged, this, &TaskListView::refresh),
            // Also when the tasks published are the arriving ones with their tags: the sections
            // made of these would keep the arriving tasks' memory as long as they last.
            connect(source, &sources::TaskProvider::tasksChanged, this, [this] {
                m_sections->invalidateSections();
                refresh();
            }),
            // The tasks of a first read, shown before the read ends; once the read's tasks are
            // published the list shows those, and the arriving ones going away changes nothing.
            connect(source, &sources::TaskProvider::arrivingTasksChanged, this, [this, source] {
                if (source->tasks().isEmpty())
                    m_sections->invalidateSections();
                refresh();
            }),
        };
    }
    m_sections->invalidateSections();
    refresh();
}

void TaskListView::refresh()
{
    const auto provider = m_appState->taskProvider();
    // Tasks arriving belong to a read that has gone well so far: they are shown in place of
    // the loading page, and of the error of an earlier read.
    const bool arriving = provider && !provider->arrivingTasks().isEmpty();
    if (provider && provider->isLoading() && !arriving) {
        m_content = Content::loading;
        m_status->showLoading();
    } else if (provider && provider->error() && !arriving) {
        m_content = Content::error;
        m_status->showError(provider->error()->description());
    } else if (provider && (!provider->tasks().isEmpty() || arriving)) {
        m_content = Content::tasks;
    } else if (!m_appState->hasInitialized()) {
        // The window's first frame comes before the start-up: "no tasks" would be said of a
        // source nobody has read yet.
        m_content = Content::starting;
        m_status->showNothing();
    } else {
        m_content = Content::empty;
        m_status->showEmpty();
    }
    m_stack->setCurrentWidget(m_content == Content::tasks ? static_cast<QWidget*>(m_sections) : m_status);
}

void TaskListView::chooseFolder()
{
    // Failures of the folder connection are the state's to show; the list only starts it.
    state::detach(m_appState->connectDatabase());
}

void TaskListView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), style::Theme::sidebarBackground().resolve(palette()));
}

} // namespace hourlet::tasklist
