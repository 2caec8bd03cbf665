#pragma once

#include "app/state/AppState.h"
#include "grid/BlockCardActions.h"
#include "store/StandaloneBlock.h"

#include <QWidget>

namespace hourlet::grid {

// The card of one standalone block on the hour grid.
class StandaloneBlockView : public QWidget {
    Q_OBJECT

public:
    StandaloneBlockView(app::AppState* appState, store::StandaloneBlock block, BlockCardActions actions,
                        QWidget* parent = nullptr);

    // The card's rectangle in the parent's coordinates while no drag is in progress.
    void setBaseGeometry(const QRect& rect);
    const store::StandaloneBlock& block() const { return m_block; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    store::StandaloneBlock m_block;
    BlockCardActions m_actions;
};

} // namespace hourlet::grid
