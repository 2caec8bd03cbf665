/*
 * Lets a screen reader see each block card as one button. A factory, registered once by install,
 * builds the interface when Qt asks for a BlockCard by class name. Qt tries an object's own class
 * name and then those of its base classes, so subclasses match too. The name comes from the card's
 * accessibleLabel, the actions are passed to the card, and no children are offered.
 */
#include "grid/BlockCardAccessible.h"

#include "grid/BlockCard.h"

namespace hourlet::grid {

namespace {

QAccessibleInterface* makeInterface(const QString& className, QObject* object)
{
    // Other classes get nullptr, which leaves them to Qt's other factories and its default
    // interfaces.
    if (className != QLatin1String(BlockCard::staticMetaObject.className()))
        return nullptr;
    auto* card = qobject_cast<BlockCard*>(object);
    return card ? new BlockCardAccessible(card) : nullptr;
}

} // namespace

BlockCardAccessible::BlockCardAccessible(BlockCard* card)
    : QAccessibleWidget(card, QAccessible::Button)
{
}

void BlockCardAccessible::install()
{
    // A function-local static is initialised only once, so repeated calls register the factory a
    // single time.
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

BlockCard* BlockCardAccessible::card() const
{
    return static_cast<BlockCard*>(widget());
}

QString BlockCardAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Name)
        return card()->accessibleLabel();
    return QAccessibleWidget::text(type);
}

int BlockCardAccessible::childCount() const
{
    return 0;
}

QAccessibleInterface* BlockCardAccessible::child(int) const
{
    return nullptr;
}

int BlockCardAccessible::indexOfChild(const QAccessibleInterface*) const
{
    return -1;
}

QAccessibleInterface* BlockCardAccessible::childAt(int, int) const
{
    return nullptr;
}

QStringList BlockCardAccessible::actionNames() const
{
    return card()->accessibleActionNames();
}

QString BlockCardAccessible::localizedActionDescription(const QString& name) const
{
    return name;
}

void BlockCardAccessible::doAction(const QString& name)
{
    // Only names the card offers at this moment are passed on; any other name does nothing.
    if (actionNames().contains(name))
        card()->triggerAccessibleAction(name);
}

QStringList BlockCardAccessible::keyBindingsForAction(const QString&) const
{
    return {};
}

} // namespace hourlet::grid
