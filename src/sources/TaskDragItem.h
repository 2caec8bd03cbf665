#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QMimeData;

namespace hourlet::sources {

// What travels from a task row to the hour grid when a task is dragged: the task's identifier and
// its title, as one JSON object under the program's own MIME type.
struct TaskDragItem {
    QString taskUUID;
    QString title;

    friend bool operator==(const TaskDragItem&, const TaskDragItem&) = default;

    // The MIME type of the payload, the only one a drag carries and the grid accepts.
    static QString mimeType();

    // Compact JSON, "taskUUID" first, then "title".
    QByteArray encoded() const;
    // A JSON object with both keys holding strings; other members are ignored. Anything else
    // gives nothing.
    static std::optional<TaskDragItem> decoded(const QByteArray& json);

    // Drag data holding exactly the encoded payload under mimeType(); the caller owns it.
    QMimeData* mimeData() const;
    static std::optional<TaskDragItem> fromMimeData(const QMimeData* mimeData);
};

} // namespace hourlet::sources
