#pragma once

#include "platform/Error.h"
#include "sources/TaskItem.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>

#include <memory>

namespace hourlet::sources {

// A failure a provider publishes; empty when there is none.
using ProviderError = std::shared_ptr<const Error>;

// The identifiers of a task list, each with the place of the first task that bears it.
using TaskIndex = QHash<QString, qsizetype>;

// A source of tasks, lived in and used on the main thread. Its lists and flags notify only when
// a new value differs from the current one; `error` notifies on every assignment.
class TaskProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<hourlet::sources::TaskItem> tasks READ tasks NOTIFY tasksChanged)
    Q_PROPERTY(QList<hourlet::sources::ProjectInfo> projects READ projects NOTIFY projectsChanged)
    Q_PROPERTY(QList<hourlet::sources::TagInfo> tags READ tags NOTIFY tagsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(hourlet::sources::ProviderError error READ error NOTIFY errorChanged)

public:
    explicit TaskProvider(QObject* parent = nullptr);
    ~TaskProvider() override;

    const QList<TaskItem>& tasks() const { return m_tasks; }
    const QList<ProjectInfo>& projects() const { return m_projects; }
    const QList<TagInfo>& tags() const { return m_tags; }
    bool isLoading() const { return m_isLoading; }
    ProviderError error() const { return m_error; }
    // The identifiers of `tasks`, each with the place of the first task that bears it; never
    // empty while `tasks` is not. A source that reads its tasks off the main thread hands it over
    // with them, made there; for any other it is made at the first call after a change.
    std::shared_ptr<const TaskIndex> taskIndex() const;
    // Made on any thread.
    static std::shared_ptr<const TaskIndex> indexTasks(const QList<TaskItem>& tasks);
    // The tasks of a first read still under way, without their tags: what `tasks` will hold,
    // tags aside, once the read ends well. A view may show them while `isLoading` is true.
    // Empty once `tasks` is published, when the read fails, and whenever tasks are on show.
    // While they are there, `tasks` is published only with these very tasks (tags added).
    const QList<TaskItem>& arrivingTasks() const { return m_arrivingTasks; }

    // Starts providing data; returns once the first data (or the failure) is published.
    virtual QCoro::Task<> startObserving() = 0;
    // Stops watching for changes.
    virtual void stopObserving() = 0;
    // Reads the data again.
    virtual QCoro::Task<> refresh() = 0;

Q_SIGNALS:
    void tasksChanged();
    void projectsChanged();
    void tagsChanged();
    void isLoadingChanged();
    void errorChanged();
    void arrivingTasksChanged();

protected:
    // `index`, when given, is indexTasks() of these very tasks.
    void setTasks(const QList<TaskItem>& tasks, std::shared_ptr<const TaskIndex> index = {});
    // Stores a list already found to differ from the one on show, without comparing the two
    // again, notifies, and hands back the list it replaced, so that the caller may free it
    // elsewhere.
    QList<TaskItem> replaceTasks(const QList<TaskItem>& tasks, std::shared_ptr<const TaskIndex> index = {});
    void setProjects(const QList<ProjectInfo>& projects);
    void setTags(const QList<TagInfo>& tags);
    void setIsLoading(bool isLoading);
    void setError(ProviderError error);
    // Hands back the list it replaced, so that the caller may free it elsewhere.
    QList<TaskItem> setArrivingTasks(const QList<TaskItem>& tasks);

private:
    void replaceIndex(std::shared_ptr<const TaskIndex> index);

    QList<TaskItem> m_tasks;
    // Made on demand when the tasks came without it.
    mutable std::shared_ptr<const TaskIndex> m_taskIndex;
    QList<ProjectInfo> m_projects;
    QList<TagInfo> m_tags;
    bool m_isLoading = false;
    ProviderError m_error;
    QList<TaskItem> m_arrivingTasks;
};

} // namespace hourlet::sources
