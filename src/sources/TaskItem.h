#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace hourlet::sources {

// One open task of Things 3 (or of the demo sample). Built field by field by its readers.
struct TaskItem {
    QString id;                            // the task's Things 3 UUID
    QString title;                         // empty when the task has none
    std::optional<QString> notes;
    std::optional<QString> projectName;
    std::optional<QString> projectUUID;    // key of project colour and project grouping
    std::optional<QString> areaName;
    std::optional<QString> headingName;
    QStringList tags;                      // tag titles in the order the source gives them
    std::optional<QDateTime> startDate;    // local midnight of the start day
    std::optional<QDateTime> deadline;     // local midnight of the deadline day
    std::optional<QDateTime> creationDate;
    qint64 todayIndex = 0;
    qint64 startValue = 1;                 // 0 inbox, 2 someday, anything else neither
    qint64 checklistTotal = 0;
    qint64 checklistOpen = 0;

    // A deadline before the start of the current day.
    bool isOverdue() const;
    // "Today", a short relative phrase or "MMM d"; nothing without a deadline.
    std::optional<QString> deadlineLabel() const;
    // The same against a given local day as today, for those who ask of many tasks at once.
    bool isOverdue(const QDate& today) const;
    std::optional<QString> deadlineLabel(const QDate& today) const;

    friend bool operator==(const TaskItem&, const TaskItem&) = default;
};

// A Things 3 project.
struct ProjectInfo {
    QString id;
    QString title;
    std::optional<QString> areaName;

    friend bool operator==(const ProjectInfo&, const ProjectInfo&) = default;
};

// A Things 3 tag.
struct TagInfo {
    QString id;
    QString title;
    std::optional<QString> shortcut;

    friend bool operator==(const TagInfo&, const TagInfo&) = default;
};

size_t qHash(const TaskItem& task, size_t seed = 0);
size_t qHash(const ProjectInfo& project, size_t seed = 0);
size_t qHash(const TagInfo& tag, size_t seed = 0);

} // namespace hourlet::sources

// Texts, dates, numbers and optionals of them only: moved in memory as it stands when a list grows.
Q_DECLARE_TYPEINFO(hourlet::sources::TaskItem, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(hourlet::sources::ProjectInfo, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(hourlet::sources::TagInfo, Q_RELOCATABLE_TYPE);

Q_DECLARE_METATYPE(hourlet::sources::TaskItem)
Q_DECLARE_METATYPE(hourlet::sources::ProjectInfo)
Q_DECLARE_METATYPE(hourlet::sources::TagInfo)
