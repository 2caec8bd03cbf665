/*
 * Paints the backgrounds and texts of a set of block cards in one cached layer behind them.
 * setCards moves cards into and out of the layer and listens to each card's layer-area signal, so
 * a change redraws only the rows it covers. A paint hands the layer the damaged region and a key
 * of palette, font and locale, and renderLayer draws the rows it is asked for.
 */
#include "grid/BlockBackdropView.h"

#include "grid/BlockCard.h"
#include "grid/CardStackPainter.h"

#include <QGuiApplication>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QSet>

namespace hourlet::grid {

BlockBackdropView::BlockBackdropView(QWidget* parent)
    : QWidget(parent)
{
    // The view only paints; mouse events go to the widgets beneath it.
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
    // Cards that stay but change their order change the stack wherever they lie.
    QList<BlockCard*> keptBefore, keptNow;
    for (BlockCard* card : std::as_const(before)) {
        if (now.contains(card)) {
            keptBefore << card;
            continue;
        }
        disconnect(card, &BlockCard::layerAreaChanged, this, &BlockBackdropView::invalidateRows);
        // A dropped card's rows are redrawn under both its geometry and its base geometry, and the
        // card learns it is no longer painted in the layer.
        invalidateRows(card->geometry());
        invalidateRows(card->baseGeometry());
        card->setPaintedInLayer(false);
    }
    for (BlockCard* card : cards) {
        if (earlier.contains(card)) {
            keptNow << card;
            continue;
        }
        connect(card, &BlockCard::layerAreaChanged, this, &BlockBackdropView::invalidateRows);
        card->setPaintedInLayer(true);
        // A new card's rows are drawn at its current geometry; later moves arrive through
        // layerAreaChanged.
        invalidateRows(card->geometry());
    }
    m_cards.clear();
    for (BlockCard* card : cards)
        m_cards << card;
    // Kept cards A, B arriving as B, A compare unequal, so the whole layer is dropped and
    // repainted.
    if (keptBefore != keptNow) {
        m_layer.invalidate();
        update();
    }
}

void BlockBackdropView::invalidateRows(const QRect& area)
{
    // Areas come in the parent's coordinates: a card at y 200 over a view at y 50 marks rows from
    // 150. An empty area does nothing.
    const QRect place = area.translated(-pos());
    if (place.isEmpty())
        return;
    // The end row is one past bottom, since QRect::bottom is inclusive.
    m_layer.invalidateRows(place.top(), place.bottom() + 1);
    update(QRect(0, place.top(), width(), place.height()));
}

QString BlockBackdropView::layerKey() const
{
    // The cards' colours follow the palette, their fonts the application's, their time ranges
    // the locale; a card follows its text scale and time format itself.
    return QStringLiteral("%1 %2 %3")
        .arg(palette().cacheKey())
        .arg(QGuiApplication::font().key(), QLocale().name());
}

void BlockBackdropView::renderLayer(QPainter& painter, const QRect& rows)
{
    QList<CardStackPainter::Card> stack;
    QList<std::pair<BlockCard*, QRect>> texts;
    stack.reserve(m_cards.size());
    for (const QPointer<BlockCard>& card : std::as_const(m_cards)) {
        // Destroyed or hidden cards, cards under another parent and cards that paint themselves
        // stay out of the stack.
        if (!card || card->isHidden() || card->parentWidget() != parentWidget() || card->paintsItself())
            continue;
        BlockCard* painted = card.data();
        const QRect place = card->geometry().translated(-pos());
        stack.append({place, [painted](QPainter& p, const QRectF& rect) { painted->paintBackground(p, rect); },
                      painted->backgroundLook(), painted->backgroundPeriod()});
        // Every card in the stack gets its background; texts are drawn only for cards meeting the
        // requested rows.
        if (place.intersects(rows))
            texts.append({painted, place});
    }
    if (stack.isEmpty())
        return;
    m_stackPainter.paint(painter, rows, stack);
    // Texts over every background: a later card's fill does not dim an earlier card's texts.
    for (const auto& [card, place] : std::as_const(texts)) {
        painter.save();
        painter.translate(place.topLeft());
        card->paintTexts(painter);
        painter.restore();
    }
}

void BlockBackdropView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    m_layer.paint(painter, event->region(), size(), layerKey(),
                  [this](QPainter& p, const QRect& rows) { renderLayer(p, rows); });
}

} // namespace hourlet::grid
