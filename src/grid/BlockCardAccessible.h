#pragma once

#include <QAccessibleWidget>

namespace hourlet::grid {

class BlockCard;

// A block card as a screen reader sees it: one button, named by the card's label, with the
// card's named actions; what the card paints inside it is not offered as children.
class BlockCardAccessible : public QAccessibleWidget {
public:
    explicit BlockCardAccessible(BlockCard* card);

    // Registers the interface for every block card; further calls do nothing.
    static void install();

    QString text(QAccessible::Text type) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    QStringList actionNames() const override;
    QString localizedActionDescription(const QString& name) const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString& name) const override;

private:
    BlockCard* card() const;
};

} // namespace hourlet::grid
