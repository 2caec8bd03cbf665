#include "grid/BlockBackdropView.h"

#include "grid/BlockCard.h"
#include "grid/CardStackPainter.h"

#include <QPaintEvent>
#include <QPainter>
#include <QSet>

namespace hourlet::grid {

BlockBackdropView::BlockBackdropView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_stackPainter.period = BlockCard::dashPeriod;
}

void BlockBackdropView::setCards(const QList<BlockCard*>& cards)
{
    QList<BlockCard*> before;
    for (const QPointer<BlockCard>& card : std::as_const(m_cards)) {
        if (card)
            before << card.data();
    }
    const QSet<BlockCard*> now(cards.cbegin(), cards.cend());
    const QSet<BlockCard*> earlier(before.cbegin(), before.cend());
    // Cards that stay but change their order change the stack without moving.
    QList<BlockCard*> keptBefore, keptNow;
    for (BlockCard* card : std::as_const(before)) {
        if (now.contains(card))
            keptBefore << card;
        else
            card->setBackgroundPaintedBelow(false);
    }
    for (BlockCard* card : cards) {
        if (earlier.contains(card))
            keptNow << card;
        card->setBackgroundPaintedBelow(true);
    }
    m_cards.clear();
    for (BlockCard* card : cards)
        m_cards << card;
    if (keptBefore != keptNow)
        update();
}

void BlockBackdropView::paintEvent(QPaintEvent* event)
{
    QList<CardStackPainter::Card> stack;
    stack.reserve(m_cards.size());
    for (const QPointer<BlockCard>& card : std::as_const(m_cards)) {
        if (!card || card->isHidden() || card->parentWidget() != parentWidget())
            continue;
        // The card's place right now, which is not its base place while it is dragged.
        BlockCard* painted = card.data();
        stack.append({card->geometry().translated(-pos()),
                      [painted](QPainter& painter, const QRectF& rect) { painted->paintBackground(painter, rect); },
                      painted->backgroundLook(), painted->backgroundPeriod()});
    }
    if (stack.isEmpty())
        return;
    QPainter painter(this);
    m_stackPainter.paint(painter, event->region(), stack);
}

} // namespace hourlet::grid
