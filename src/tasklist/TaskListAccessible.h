#pragma once

#include <QAccessibleWidget>
#include <QHash>

namespace hourlet::tasklist {

class TaskSectionsView;

// The painted list as assistive technology sees it: one element per header and task row, in
// list order. Headers are buttons whose press opens or closes them; rows carry the task's title.
class TaskSectionsAccessible : public QAccessibleWidget {
public:
    explicit TaskSectionsAccessible(TaskSectionsView* view);
    ~TaskSectionsAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    // Registered once; gives the list this interface.
    static QAccessibleInterface* factory(const QString& className, QObject* object);

private:
    TaskSectionsView* view() const;
    void dropStaleChildren() const;

    mutable QHash<int, QAccessible::Id> m_children; // by line index, for one generation of lines
    mutable quint64 m_generation = 0;
};

} // namespace hourlet::tasklist
