#pragma once

#include "grid/BlockCardActions.h"
#include "grid/BlockCardDrag.h"
#include "grid/BlockCardText.h"
#include "grid/CardEnvironment.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QPainter;

namespace hourlet::grid {

// What the time block card and the standalone block card share: the shape and its selection
// ring, the pointer work (click to select, drag the middle to move, drag an edge to resize, with
// a live preview) and the hover controls that recolour or delete the block. A card changes
// nothing itself; everything goes to the grid through its actions, and the grid tells the card
// whether it is selected and what its environment is.
//
// The card is a child of the grid's content and is placed by the grid; while a drag runs it moves
// and resizes itself from that place to show the result, and goes back when the drag ends.
class BlockCard : public QWidget {
    Q_OBJECT

public:
    // The card's place in the parent when no drag is in progress.
    void setBaseGeometry(const QRect& rect);
    QRect baseGeometry() const { return m_baseGeometry; }

    const QString& blockID() const { return m_blockID; }
    qint64 startMinutes() const { return m_start; }
    qint64 durationMinutes() const { return m_duration; }

    const CardEnvironment& environment() const { return m_environment; }
    void setEnvironment(const CardEnvironment& environment);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // For a screen reader: the card is one element with this label and these named actions.
    virtual QString accessibleLabel() const = 0;
    virtual QStringList accessibleActionNames() const;
    virtual void triggerAccessibleAction(const QString& name);

    static QString deleteActionName();
    static QString changeColorActionName();
    // The labels of the hover controls, shown as their tool tips.
    static QString deleteControlLabel();

    // The card's fill and border, drawn into the rectangle. In the grid a layer under the cards
    // draws them for all cards at once (see CardStackPainter).
    void paintBackground(QPainter& painter, const QRectF& rect) const;
    // What the background depends on besides its size: cards with the same paint the same.
    QString backgroundLook() const;
    // Points after which the background repeats across and down, away from the corners: the
    // dashes' period, or 1 for a solid border.
    int backgroundPeriod() const;
    static constexpr int dashPeriod = 7; // 4 points drawn, 3 left out
    // The texts of the content column, drawn in the card's own coordinates.
    void paintTexts(QPainter& painter);

    // In the grid the layer under the cards keeps every card's background and texts in one
    // image (BlockBackdropView); the card then paints only what changes often: the hover
    // controls, the selection ring, itself whole while it is dragged, and its title editor.
    void setPaintedInLayer(bool inLayer);
    // Whether the layer leaves this card out, because the card paints itself whole.
    bool paintsItself() const;

    // Whether the user is working with the card: pressing or dragging it, pointing at it, or
    // (standalone blocks) renaming it. Only a card not in use is given another block.
    virtual bool isInUse() const;
    // The card's block is no longer shown (another day is, or the block was deleted) and the card
    // goes: what the user was typing into it is reported as when the field loses the focus.
    virtual void keepPendingEdit() {}

Q_SIGNALS:
    // What the layer shows of this card changed in the area (parent coordinates): its texts,
    // its place, or whether the layer or the card paints it.
    void layerAreaChanged(const QRect& area);

protected:
    BlockCard(QString blockID, qint64 start, qint64 duration, BlockCardActions actions, QWidget* parent);
    // The card shows another block from now on (a new day's): its texts, colour and actions are
    // that block's. The grid places it afterwards. Showing a new card costs Qt far more than
    // this (on X11 each show asks the server where the pointer is).
    void rebind(QString blockID, qint64 start, qint64 duration, BlockCardActions actions);

    struct Look {
        double fillOpacity = 0.25;
        double borderOpacity = 0.5;
        bool dashedBorder = false;
    };
    virtual Look look() const = 0;
    virtual QColor blockColor() const = 0;
    // The texts of the content column; none while the card shows something else there.
    virtual QList<BlockCardLine> contentLines() const = 0;
    // A double click at the point (card coordinates); true when the card made use of it.
    virtual bool handleDoubleClick(const QPointF& position);
    // Whether leaving the card puts back the arrow cursor even while a drag runs.
    virtual bool resetsCursorOnLeave() const = 0;
    // The text scale changed; fonts of child widgets follow it here.
    virtual void textScaleChanged() {}
    // Whether a child widget of the card shows something (the title editor).
    virtual bool showsChildWidget() const { return false; }
    // What contentLines() answers changed for another reason than the text scale, the time
    // format or the palette, which the card follows itself.
    void contentLinesChanged();
    // Something the card paints itself came or went: the hover, the selection, a drag, the editor.
    void ownPaintingChanged();

    double textScale() const { return m_environment.textScale; }
    // "9:00 AM – 10:30 AM" in the user's locale.
    QString timeRangeText() const;
    // Where the content column goes: the card less 8 points on either side.
    QRectF contentArea() const;
    // The content column as last laid out for the card's current size.
    const BlockCardText& contentText();

    // Calls an action of the grid. The grid may replace this card from inside the call, so
    // nothing of the card is touched afterwards and the callable is copied first.
    static void report(std::function<void()> action);
    const BlockCardActions& actions() const { return m_actions; }

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum class Control { none, color, remove };

    bool controlsShown() const;
    QRectF controlRect(Control control) const;
    Control controlAt(const QPointF& position) const;
    void trackHover(const QPointF& position);
    void showPreview();
    void finishDrag();
    void toggleSelection();
    void paintControls(QPainter& painter, const QColor& color) const;
    void layoutContent();
    QString makeBackgroundLook() const;
    bool paintsAnything() const;
    // The layer shows this card, at its place now.
    bool inLayerNow() const { return m_paintedInLayer && !m_drag.isActive() && isVisible(); }

    QString m_blockID;
    qint64 m_start;
    qint64 m_duration;
    BlockCardActions m_actions;
    CardEnvironment m_environment;
    bool m_selected = false;

    QRect m_baseGeometry;
    BlockDrag m_drag;
    BlockCardText m_text;
    // contentLines() as last asked; made again after a change it depends on.
    std::optional<QList<BlockCardLine>> m_lines;
    bool m_hovering = false;
    bool m_pressed = false;
    QPointF m_pressPosition;       // card coordinates, card at its base place
    QPointF m_pressGlobalPosition; // the drag is measured on the screen, as the card moves under it
    Control m_pressedControl = Control::none;
    bool m_paintedInLayer = false;
    // timeRangeText() as last made, and the time format it was made for.
    mutable QString m_timeRange;
    mutable std::optional<qint64> m_timeRangeRevision;
    // backgroundLook() as last made, and the key of the palette it was made for.
    mutable QString m_backgroundLook;
    mutable qint64 m_backgroundLookPalette = -1;
};

} // namespace hourlet::grid
