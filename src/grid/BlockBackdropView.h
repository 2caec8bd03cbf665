#pragma once

#include "grid/CardStackPainter.h"
#include "grid/LayerImage.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace hourlet::grid {

class BlockCard;

// The layer right under the block cards that paints them, backgrounds and texts, all cards at
// once and from one kept image (see LayerImage), so a crowded day costs no more than a sparse one
// (see CardStackPainter). The cards stay where they are, take the pointer and paint only what
// changes often; the pointer passes through this layer.
class BlockBackdropView : public QWidget {
    Q_OBJECT

public:
    explicit BlockBackdropView(QWidget* parent = nullptr);

    // The cards this layer paints, the lowest first; each card stops painting them itself.
    void setCards(const QList<BlockCard*>& cards);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The rows of the area (parent coordinates) are painted again.
    void invalidateRows(const QRect& area);
    void renderLayer(QPainter& painter, const QRect& rows);
    // Everything the kept image depends on besides the size and the cards.
    QString layerKey() const;

    QList<QPointer<BlockCard>> m_cards;
    CardStackPainter m_stackPainter;
    LayerImage m_layer{false};
};

} // namespace hourlet::grid
