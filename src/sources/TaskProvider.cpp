#include "sources/TaskProvider.h"

namespace hourlet::sources {

namespace {

// Stores the value and tells whether observers are to hear of it.
template<class T>
bool assignChanged(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

TaskProvider::TaskProvider(QObject* parent) : QObject(parent) {}

TaskProvider::~TaskProvider() = default;

void TaskProvider::setTasks(const QList<TaskItem>& tasks)
{
    if (assignChanged(m_tasks, tasks))
        Q_EMIT tasksChanged();
}

QList<TaskItem> TaskProvider::replaceTasks(const QList<TaskItem>& tasks)
{
    QList<TaskItem> replaced = std::exchange(m_tasks, tasks);
    Q_EMIT tasksChanged();
    return replaced;
}

void TaskProvider::setProjects(const QList<ProjectInfo>& projects)
{
    if (assignChanged(m_projects, projects))
        Q_EMIT projectsChanged();
}

void TaskProvider::setTags(const QList<TagInfo>& tags)
{
    if (assignChanged(m_tags, tags))
        Q_EMIT tagsChanged();
}

void TaskProvider::setIsLoading(bool isLoading)
{
    if (assignChanged(m_isLoading, isLoading))
        Q_EMIT isLoadingChanged();
}

void TaskProvider::setError(ProviderError error)
{
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

QList<TaskItem> TaskProvider::setArrivingTasks(const QList<TaskItem>& tasks)
{
    if (tasks.isEmpty() && m_arrivingTasks.isEmpty())
        return {};
    QList<TaskItem> replaced = std::exchange(m_arrivingTasks, tasks);
    Q_EMIT arrivingTasksChanged();
    return replaced;
}

} // namespace hourlet::sources
