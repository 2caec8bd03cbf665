#pragma once

#include "grid/CardStackPainter.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace hourlet::grid {

class BlockCard;

// The layer right under the block cards that paints their fills and borders, all cards at once,
// so a crowded day costs no more than a sparse one (see CardStackPainter). The cards stay where
// they are, take the pointer and paint what lies on top of their background; the pointer passes
// through this layer.
class BlockBackdropView : public QWidget {
    Q_OBJECT

public:
    explicit BlockBackdropView(QWidget* parent = nullptr);

    // The cards whose backgrounds this layer paints, the lowest first; each card stops painting
    // its own. Where only cards were added or taken away, Qt repaints their places on its own.
    void setCards(const QList<BlockCard*>& cards);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QPointer<BlockCard>> m_cards;
    CardStackPainter m_stackPainter;
};

} // namespace hourlet::grid
