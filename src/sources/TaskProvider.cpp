#include "sources/TaskProvider.h"

#include <QThreadPool>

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

std::shared_ptr<const TaskIndex> TaskProvider::indexTasks(const QList<TaskItem>& tasks)
{
    auto index = std::make_shared<TaskIndex>();
    index->reserve(tasks.size());
    // From the end, so that the first task with an identifier has the last word.
    for (qsizetype i = tasks.size() - 1; i >= 0; --i)
        index->insert(tasks[i].id, i);
    return index;
}

std::shared_ptr<const TaskIndex> TaskProvider::taskIndex() const
{
    if (!m_taskIndex)
        m_taskIndex = indexTasks(m_tasks);
    return m_taskIndex;
}

void TaskProvider::replaceIndex(std::shared_ptr<const TaskIndex> index)
{
    // The index of tens of thousands of tasks takes a while to free: it goes on a worker.
    if (std::shared_ptr<const TaskIndex> replaced = std::exchange(m_taskIndex, std::move(index)))
        QThreadPool::globalInstance()->start([replaced = std::move(replaced)] {});
}

void TaskProvider::setTasks(const QList<TaskItem>& tasks, std::shared_ptr<const TaskIndex> index)
{
    if (!assignChanged(m_tasks, tasks))
        return;
    replaceIndex(std::move(index));
    Q_EMIT tasksChanged();
}

QList<TaskItem> TaskProvider::replaceTasks(const QList<TaskItem>& tasks, std::shared_ptr<const TaskIndex> index)
{
    QList<TaskItem> replaced = std::exchange(m_tasks, tasks);
    replaceIndex(std::move(index));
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
