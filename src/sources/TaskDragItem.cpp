/*
 * Carries a dragged task's id and title as compact JSON under a private MIME type and reads them
 * back. mimeData and fromMimeData wrap encoded and decoded for Qt's drag-and-drop.
 */
#include "sources/TaskDragItem.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMimeData>

namespace hourlet::sources {

QString TaskDragItem::mimeType()
{
    static const QString type = QStringLiteral("application/x-com.dayslab.task-item");
    return type;
}

QByteArray TaskDragItem::encoded() const
{
    // QJsonObject sorts its keys, which would put "taskUUID" after "title"; the member order
    // carries no meaning to a reader, but the writer keeps the declared order.
    const QByteArray uuid = QJsonDocument(QJsonObject{{QStringLiteral("taskUUID"), taskUUID}}).toJson(QJsonDocument::Compact);
    const QByteArray name = QJsonDocument(QJsonObject{{QStringLiteral("title"), title}}).toJson(QJsonDocument::Compact);
    // This joins two one-key objects: {"taskUUID":"A"} loses its last brace, {"title":"B"} loses
    // its first, and the result is {"taskUUID":"A","title":"B"}. It relies on compact output
    // having no trailing newline.
    return uuid.left(uuid.size() - 1) + ',' + name.mid(1);
}

std::optional<TaskDragItem> TaskDragItem::decoded(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Malformed JSON, or a valid array or scalar, gives nothing.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue uuid = object.value(QStringLiteral("taskUUID"));
    const QJsonValue name = object.value(QStringLiteral("title"));
    if (!uuid.isString() || !name.isString())
        return std::nullopt;
    return TaskDragItem{uuid.toString(), name.toString()};
}

QMimeData* TaskDragItem::mimeData() const
{
    // The object is created without a parent, so ownership passes to the caller, such as a QDrag.
    auto* data = new QMimeData;
    data->setData(mimeType(), encoded());
    return data;
}

std::optional<TaskDragItem> TaskDragItem::fromMimeData(const QMimeData* mimeData)
{
    // A null pointer or a missing format returns before any parsing.
    if (!mimeData || !mimeData->hasFormat(mimeType()))
        return std::nullopt;
    return decoded(mimeData->data(mimeType()));
}

} // namespace hourlet::sources
