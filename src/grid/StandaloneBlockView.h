#pragma once

#include "grid/BlockCard.h"
#include "store/StandaloneBlock.h"

class QLineEdit;

namespace hourlet::grid {

// The card of one standalone block on the grid: a lighter card with a dashed border and the
// block's own italic title, which the user renames in place (double click on the title, or the
// "Rename" action). Return or leaving the field keeps the trimmed text; Escape keeps the old title.
class StandaloneBlockView : public BlockCard {
    Q_OBJECT

public:
    // The block is the copy fitted to the visible hours; every value the card reports is computed
    // from it.
    StandaloneBlockView(store::StandaloneBlock block, BlockCardActions actions, QWidget* parent = nullptr);
    ~StandaloneBlockView() override;

    const store::StandaloneBlock& block() const { return m_block; }
    // Shows another block (see BlockCard::rebind).
    void rebind(store::StandaloneBlock block, BlockCardActions actions);
    bool isInUse() const override { return m_editing || BlockCard::isInUse(); }
    void keepPendingEdit() override;

    // Shows the title field with the block's title, ready for typing.
    void beginEditing();
    bool isEditing() const { return m_editing; }

    QString accessibleLabel() const override;
    QStringList accessibleActionNames() const override;
    void triggerAccessibleAction(const QString& name) override;

    static QString renameActionName();

protected:
    Look look() const override;
    QColor blockColor() const override;
    QList<BlockCardLine> contentLines() const override;
    bool handleDoubleClick(const QPointF& position) override;
    bool resetsCursorOnLeave() const override { return false; }
    void textScaleChanged() override;
    bool showsChildWidget() const override { return m_editing; }

    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* titleField();
    QFont titleFieldFont() const;
    void placeTitleField();
    // Reports the trimmed text unless it is blank; editing ends either way.
    void commitTitle();
    void cancelEditing();
    void endEditing();
    bool isInsideCard(const QObject* object) const;

    store::StandaloneBlock m_block;
    QLineEdit* m_titleField = nullptr;
    bool m_editing = false;
};

} // namespace hourlet::grid
