/*
 * Exposes the painted task list to assistive technology as a list with one child per accessible
 * line. TaskSectionsAccessible hands out a TaskLineAccessible for each index in the view's
 * accessibleLines, registers it once and caches its id by line index. Each line object keeps the
 * view's line generation from when it was made. After the view rebuilds its lines, the old objects
 * report themselves invalid, and the parent deletes and forgets them at its next lookup. Header
 * lines offer a press action that calls toggleHeader on the view.
 */
#include "tasklist/TaskListAccessible.h"

#include "tasklist/TaskSectionsView.h"

#include <QPointer>

namespace hourlet::tasklist {

namespace {

using Kind = TaskListItem::Kind;

// One line of the list. Valid while the list keeps the lines it was made for.
class TaskLineAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TaskLineAccessible(TaskSectionsView* view, int line, quint64 generation)
        : m_view(view), m_line(line), m_generation(generation)
    {
    }

    // The QPointer turns null when the view is destroyed. A new generation means the index may now
    // name another line. In either case the object answers with empty values.
    bool isValid() const override { return m_view && m_view->lineGeneration() == m_generation; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const TaskListItem& line = item();
        if (t == QAccessible::Name)
            return line.kind == Kind::task ? line.task->title : line.text;
        if (t == QAccessible::Description && line.kind == Kind::task)
            return line.deadlineLabel.value_or(QString());
        // Only a category header has a value, which is its task count as a string.
        if (t == QAccessible::Value && line.kind == Kind::categoryHeader)
            return QString::number(line.count);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = m_view->itemRect(m_line);
        // itemRect is in viewport coordinates, so its top-left is mapped to the screen to give a
        // global rectangle.
        return QRect(m_view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override
    {
        if (!isValid())
            return QAccessible::NoRole;
        // Headers are buttons because pressing one opens or closes it, and every other line is a
        // list item.
        return item().isHeader() ? QAccessible::Button : QAccessible::ListItem;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const TaskListItem& line = item();
        if (line.isHeader()) {
            state.expandable = true;
            state.expanded = line.expanded;
            state.collapsed = !line.expanded;
        }
        const QRect shown = m_view->itemRect(m_line);
        // A line scrolled outside the viewport is marked both invisible and offscreen.
        state.invisible = !m_view->viewport()->rect().intersects(shown);
        state.offscreen = state.invisible;
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Only valid header lines hand out the action interface, so task rows have no actions.
        if (type == QAccessible::ActionInterface && isValid() && item().isHeader())
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override
    {
        return isValid() && item().isHeader() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override
    {
        // The name and validity are checked again because the call can arrive after the lines were
        // rebuilt.
        if (name == pressAction() && isValid() && item().isHeader())
            m_view->toggleHeader(m_line);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Every caller checks isValid first, so the index refers to the lines of this object's
    // generation.
    const TaskListItem& item() const { return m_view->items().at(m_line); }

    QPointer<TaskSectionsView> m_view;
    int m_line;
    quint64 m_generation;
};

} // namespace

TaskSectionsAccessible::TaskSectionsAccessible(TaskSectionsView* view) : QAccessibleWidget(view, QAccessible::List)
{
}

TaskSectionsAccessible::~TaskSectionsAccessible()
{
    for (QAccessible::Id id : std::as_const(m_children))
        QAccessible::deleteAccessibleInterface(id);
}

TaskSectionsView* TaskSectionsAccessible::view() const
{
    return static_cast<TaskSectionsView*>(widget());
}

void TaskSectionsAccessible::dropStaleChildren() const
{
    // Laying out first makes the generation compared below match the current lines.
    view()->ensureLaidOut();
    if (view()->lineGeneration() == m_generation)
        return;
    for (QAccessible::Id id : std::as_const(m_children))
        QAccessible::deleteAccessibleInterface(id);
    m_children.clear();
    // Taking the new generation after emptying the cache means children are made fresh for the new
    // lines.
    m_generation = view()->lineGeneration();
}

int TaskSectionsAccessible::childCount() const
{
    // This counts lines without dropping stale children, since child() does that when asked.
    return int(view()->accessibleLines().size());
}

QAccessibleInterface* TaskSectionsAccessible::child(int index) const
{
    dropStaleChildren();
    const QList<int>& lines = view()->accessibleLines();
    if (index < 0 || index >= lines.size())
        return nullptr;
    const int line = lines.at(index);
    // Children are cached by line index, not by their position in accessibleLines.
    auto found = m_children.constFind(line);
    if (found != m_children.constEnd())
        return QAccessible::accessibleInterface(*found);
    // The new object takes the generation that dropStaleChildren just set.
    auto* made = new TaskLineAccessible(view(), line, m_generation);
    // The object now belongs to Qt's registry, and it is deleted through its id by
    // dropStaleChildren or the destructor.
    m_children.insert(line, QAccessible::registerAccessibleInterface(made));
    return made;
}

int TaskSectionsAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    dropStaleChildren();
    for (auto it = m_children.constBegin(); it != m_children.constEnd(); ++it) {
        if (QAccessible::accessibleInterface(it.value()) == child)
            return int(view()->accessibleLines().indexOf(it.key()));
    }
    return -1;
}

QAccessibleInterface* TaskSectionsAccessible::childAt(int x, int y) const
{
    // Screen coordinates are mapped into the viewport, where itemAt works.
    const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
    const int line = view()->itemAt(local);
    if (line < 0)
        return nullptr;
    // A line under the point that is not among accessibleLines yields no child.
    const int index = int(view()->accessibleLines().indexOf(line));
    return index >= 0 ? child(index) : nullptr;
}

QAccessibleInterface* TaskSectionsAccessible::factory(const QString&, QObject* object)
{
    // Any other object gets nullptr, which leaves it to other factories.
    if (auto* view = qobject_cast<TaskSectionsView*>(object))
        return new TaskSectionsAccessible(view);
    return nullptr;
}

} // namespace hourlet::tasklist
