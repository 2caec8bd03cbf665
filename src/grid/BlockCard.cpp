/*
 * Implements the shared card widget, which turns Qt mouse, hover and tool-tip events into calls of
 * its actions and paints its background, texts, hover controls and selection ring. A card paints
 * its background and texts only while it is outside the layer or being dragged. Otherwise the
 * layer below draws them, and the card emits layerAreaChanged with the old and new areas whenever
 * what the layer shows of it moves or changes. ownPaintingChanged turns Qt updates off for a card
 * with nothing of its own to paint. The content lines, the time range text and the background look
 * are cached and dropped when the locale, palette, font, style, environment or block changes.
 */
#include "grid/BlockCard.h"

#include "style/ColorAlpha.h"
#include "style/Theme.h"
#include "grid/BlockCardAccessible.h"
#include "platform/SymbolIcon.h"
#include "style/FormatTime.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>
#include <limits>

namespace hourlet::grid {

namespace {

// Control layout in points, read from the right edge: 4 points of trailing padding, the 12-point
// delete symbol, 4 points of spacing, then the 10-point colour dot.
constexpr double contentPadding = 8;
constexpr double colorDotSize = 10;
constexpr double deleteSymbolSize = 12;
constexpr double controlSpacing = 4;
constexpr double controlTrailingPadding = 4;
constexpr double ringWidth = 2;

QPainterPath roundedShape(const QRectF& rect, double radius)
{
    QPainterPath path;
    // The radius is kept at zero or above because strokeInside passes radius minus half the pen
    // width; a 2-point ring on a card with radius 0.5 would otherwise ask for -0.5.
    path.addRoundedRect(rect, std::max(0.0, radius), std::max(0.0, radius));
    return path;
}

// Strokes the card's outline inside its edge, so the line never reaches outside the card.
void strokeInside(QPainter& painter, const QRectF& rect, double radius, QPen pen)
{
    // A pen is centred on its path, so moving the path in by half the width puts the whole line
    // inside: a 2-point ring on a path 1 point in covers points 0 to 2 from the edge. The radius
    // shrinks by the same amount so the line's outer side follows the card's corner.
    const double inset = pen.widthF() / 2;
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(roundedShape(rect.adjusted(inset, inset, -inset, -inset), radius - inset));
}

} // namespace

BlockCard::BlockCard(QString blockID, qint64 start, qint64 duration, BlockCardActions actions, QWidget* parent)
    : QWidget(parent)
    , m_blockID(std::move(blockID))
    , m_start(start)
    , m_duration(duration)
    , m_actions(std::move(actions))
    , m_drag(start, duration)
{
    // install registers the factory only on its first call, so building many cards costs one
    // registration. Mouse tracking delivers moves without a pressed button, which the edge cursor
    // needs.
    BlockCardAccessible::install();
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
}

void BlockCard::rebind(QString blockID, qint64 start, qint64 duration, BlockCardActions actions)
{
    m_blockID = std::move(blockID);
    m_start = start;
    m_duration = duration;
    m_actions = std::move(actions);
    // A fresh drag for the new block; a press or drag on the old block is dropped, not finished.
    m_drag = BlockDrag(start, duration);
    m_timeRangeRevision.reset();
    m_pressed = false;
    m_pressedControl = Control::none;
    // The colour and the corner radius may be others.
    m_backgroundLookPalette = -1;
    contentLinesChanged();
    // Screen readers are told the name changed, because the card now carries another block's
    // label.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

bool BlockCard::isInUse() const
{
    // Both the enter and leave flag and Qt's own underMouse() are checked, so either one alone
    // marks the card as in use.
    return m_pressed || m_drag.isActive() || m_pressedControl != Control::none || m_hovering || underMouse();
}

void BlockCard::setEnvironment(const CardEnvironment& environment)
{
    // Returning on an equal environment keeps the cached lines and spares the layer a repaint.
    if (m_environment == environment)
        return;
    const bool scaleChanged = m_environment.textScale != environment.textScale;
    m_environment = environment;
    // Child fonts follow the new scale before the lines are rebuilt. A new time format needs
    // nothing here, because timeRangeText compares its revision itself.
    if (scaleChanged)
        textScaleChanged();
    contentLinesChanged();
}

void BlockCard::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    ownPaintingChanged();
}

void BlockCard::setBaseGeometry(const QRect& rect)
{
    m_baseGeometry = rect;
    // During a drag the preview is laid out again from the new base place, and the card returns
    // there when the drag ends.
    if (m_drag.isActive())
        showPreview();
    else
        setGeometry(rect);
}

QStringList BlockCard::accessibleActionNames() const
{
    return {deleteActionName(), changeColorActionName()};
}

void BlockCard::triggerAccessibleAction(const QString& name)
{
    // Names outside the two actions are ignored.
    if (name == deleteActionName())
        report(m_actions.onDelete);
    else if (name == changeColorActionName())
        report(m_actions.onColorCycle);
}

QString BlockCard::deleteActionName()
{
    // The card's own action, named for what it does to the card; the control that does the same
    // carries a longer label of its own.
    return tr("Delete");
}

QString BlockCard::deleteControlLabel()
{
    return tr("Delete block");
}

QString BlockCard::changeColorActionName()
{
    return tr("Change color");
}

bool BlockCard::handleDoubleClick(const QPointF&)
{
    return false;
}

QString BlockCard::timeRangeText() const
{
    // The card's texts are asked for again after every palette change, which leaves this text
    // as it is: formatting the times of a crowded day's cards anew cost it about two milliseconds.
    if (m_timeRangeRevision == m_environment.timeFormatRevision)
        return m_timeRange;
    const QLocale locale;
    // The end is held at the top of the 64-bit range instead of wrapping: a start 10 below the
    // maximum with a duration of 30 ends at the maximum.
    const qint64 end = m_duration > 0 && m_start > std::numeric_limits<qint64>::max() - m_duration
                           ? std::numeric_limits<qint64>::max()
                           : m_start + m_duration;
    m_timeRange = style::formatTime(m_start, locale) + QStringLiteral(" \u2013 ") + style::formatTime(end, locale);
    m_timeRangeRevision = m_environment.timeFormatRevision;
    return m_timeRange;
}

QRectF BlockCard::contentArea() const
{
    // The full height is kept; only 8 points are taken off the left and the right.
    return QRectF(rect()).adjusted(contentPadding, 0, -contentPadding, 0);
}

const BlockCardText& BlockCard::contentText()
{
    layoutContent();
    return m_text;
}

void BlockCard::report(std::function<void()> action)
{
    if (action)
        action();
}

bool BlockCard::controlsShown() const
{
    // The controls disappear while a drag runs, so they can neither be pressed nor painted during
    // it.
    return m_hovering && !m_drag.isActive();
}

QRectF BlockCard::controlRect(Control control) const
{
    // For a card 200 by 40: middle 20, symbolLeft 184, the delete symbol at (184, 14, 12, 12) and
    // the colour dot at (170, 15, 10, 10).
    const double middle = height() / 2.0;
    const double symbolLeft = width() - controlTrailingPadding - deleteSymbolSize;
    switch (control) {
    case Control::remove:
        return QRectF(symbolLeft, middle - deleteSymbolSize / 2, deleteSymbolSize, deleteSymbolSize);
    case Control::color:
        return QRectF(symbolLeft - controlSpacing - colorDotSize, middle - colorDotSize / 2, colorDotSize,
                      colorDotSize);
    case Control::none:
        break;
    }
    return QRectF();
}

BlockCard::Control BlockCard::controlAt(const QPointF& position) const
{
    // While the controls are hidden every point counts as the card body, so a press there selects
    // or starts a drag.
    if (!controlsShown())
        return Control::none;
    for (Control control : {Control::color, Control::remove}) {
        if (controlRect(control).contains(position))
            return control;
    }
    return Control::none;
}

void BlockCard::layoutContent()
{
    // The lines are asked for once and kept until contentLinesChanged clears them. They are laid
    // out again on each call because the card's size may have changed.
    if (!m_lines)
        m_lines = contentLines();
    m_text.layout(*m_lines, contentArea());
}

void BlockCard::contentLinesChanged()
{
    m_lines.reset();
    // The layer repaints the card's area only while it shows the card there; a dragged or hidden
    // card reports its areas through its own events.
    if (inLayerNow())
        Q_EMIT layerAreaChanged(geometry());
    ownPaintingChanged();
}

bool BlockCard::paintsItself() const
{
    return !m_paintedInLayer || m_drag.isActive();
}

bool BlockCard::paintsAnything() const
{
    return paintsItself() || controlsShown() || isSelected() || showsChildWidget();
}

void BlockCard::ownPaintingChanged()
{
    const bool paints = paintsAnything();
    // Updates already match what the card paints, so a plain repaint is enough.
    if (paints == updatesEnabled()) {
        update();
        return;
    }
    if (paints) {
        // Repaints the card.
        setUpdatesEnabled(true);
        return;
    }
    // Three hundred cards that paint nothing still cost Qt a paint event each at every repaint of
    // the pane; a card with updates off is passed over. Its place shows the layers again.
    setUpdatesEnabled(false);
    // The parent repaints the card's area so the layers beneath replace what the card last drew
    // there.
    if (parentWidget() && isVisible())
        parentWidget()->update(geometry());
}

bool BlockCard::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    // The hover controls are drawn, not widgets: each one's label shows while the pointer rests on it.
    const auto* help = static_cast<QHelpEvent*>(event);
    const Control control = controlAt(help->pos());
    if (control == Control::none) {
        QToolTip::hideText();
        // Ignoring the event with no control under the pointer leaves the tool tip to Qt's further
        // handling. The control's rectangle given to showText hides the tip once the pointer
        // leaves that control.
        event->ignore();
        return true;
    }
    QToolTip::showText(help->globalPos(), control == Control::remove ? deleteControlLabel() : changeColorActionName(),
                       this, controlRect(control).toAlignedRect());
    return true;
}

void BlockCard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::LocaleChange:
        // A new locale changes the time format without changing the environment's revision, so the
        // cached time range is dropped here.
        m_timeRangeRevision.reset();
        contentLinesChanged();
        break;
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::StyleChange:
        contentLinesChanged();
        break;
    default:
        break;
    }
}

void BlockCard::setPaintedInLayer(bool inLayer)
{
    if (m_paintedInLayer == inLayer)
        return;
    m_paintedInLayer = inLayer;
    ownPaintingChanged();
}

void BlockCard::paintTexts(QPainter& painter)
{
    layoutContent();
    m_text.paintClipped(painter, rect());
}

void BlockCard::paintBackground(QPainter& painter, const QRectF& rect) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    // cornerRadius is a sixth of the card's height up to 8 points: 4 points for a card 24 points
    // tall, 8 for one 48 points or taller.
    const double radius = BlockCardMetrics::cornerRadius(m_duration);
    const QColor color = blockColor();
    const Look style = look();

    painter.fillPath(roundedShape(rect, radius), style::withAlphaScaled(color, style.fillOpacity));

    QPen border(style::withAlphaScaled(color, style.borderOpacity), 1);
    if (style.dashedBorder) {
        // With a 1-point pen the pattern draws 4 points and leaves 3 out. Flat caps and a zero
        // offset keep that 7-point period (dashPeriod) exact, so the layer can repeat the border
        // across and down.
        border.setDashPattern({4, 3});
        border.setDashOffset(0);
        border.setCapStyle(Qt::FlatCap);
    }
    strokeInside(painter, rect, radius, border);
}

QString BlockCard::backgroundLook() const
{
    // Asked of every card each time the layer paints rows; the colour follows the palette only.
    const qint64 paletteKey = palette().cacheKey();
    if (m_backgroundLookPalette != paletteKey) {
        // The look is rebuilt when the palette's cache key changes, which follows a palette
        // change, or when rebind resets the stored key.
        m_backgroundLook = makeBackgroundLook();
        m_backgroundLookPalette = paletteKey;
    }
    return m_backgroundLook;
}

QString BlockCard::makeBackgroundLook() const
{
    const Look style = look();
    // The colour is written at 8 bits per channel, so colours differing only below that precision
    // share a look.
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(blockColor().rgba64().toArgb32())
        .arg(style.fillOpacity)
        .arg(style.borderOpacity)
        .arg(style.dashedBorder)
        .arg(BlockCardMetrics::cornerRadius(m_duration));
}

int BlockCard::backgroundPeriod() const
{
    return look().dashedBorder ? dashPeriod : 1;
}

void BlockCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // The background and texts are skipped while the layer draws them. The controls and the ring
    // are drawn afterwards, so they always sit on top.
    if (paintsItself()) {
        paintBackground(painter, bounds);
        paintTexts(painter);
    }

    if (controlsShown())
        paintControls(painter, blockColor());

    if (isSelected()) {
        const double radius = BlockCardMetrics::cornerRadius(m_duration);
        strokeInside(painter, bounds, radius, QPen(style::Theme::accent(palette()), ringWidth));
    }
}

void BlockCard::paintControls(QPainter& painter, const QColor& color) const
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(controlRect(Control::color));

    const QRectF symbol = controlRect(Control::remove);
    painter.drawPixmap(symbol.topLeft(),
                       platform::symbolPixmap(QStringLiteral("xmark.circle.fill"), int(deleteSymbolSize),
                                              style::Theme::tertiaryText(palette()), devicePixelRatioF()));
}

void BlockCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // A press on a control remembers only the control; it neither selects the card nor starts a
    // drag.
    m_pressedControl = controlAt(event->position());
    if (m_pressedControl != Control::none)
        return;
    m_pressed = true;
    // The card position later chooses the drag mode; the screen position measures the translation.
    m_pressPosition = event->position();
    m_pressGlobalPosition = event->globalPosition();
}

void BlockCard::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed) {
        // With no press of its own the card only tracks the hover cursor, and only when the left
        // button is up.
        if (!(event->buttons() & Qt::LeftButton))
            trackHover(event->position());
        return;
    }
    const QPointF translation = event->globalPosition() - m_pressGlobalPosition;
    // Nothing moves until the pointer has travelled dragThreshold in any direction. After that,
    // every move updates the drag.
    if (!m_drag.isActive() && std::hypot(translation.x(), translation.y()) < BlockCardMetrics::dragThreshold)
        return;
    const bool starting = !m_drag.isActive();
    // The first change fixes the mode from where the press landed: near the top edge, near the
    // bottom edge, or in between.
    m_drag.change(m_pressPosition.y(), translation.y());
    if (starting && m_paintedInLayer) {
        // The card leaves the layer and paints itself whole as it follows the pointer.
        Q_EMIT layerAreaChanged(m_baseGeometry);
    }
    showPreview();
    if (starting)
        ownPaintingChanged(); // the hover controls go away while the drag runs
}

void BlockCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_pressedControl != Control::none) {
        const Control pressed = std::exchange(m_pressedControl, Control::none);
        // A control acts only when the release lands on the same control; sliding off it cancels.
        // report may replace the card, so nothing follows it.
        if (controlAt(event->position()) == pressed)
            report(pressed == Control::color ? m_actions.onColorCycle : m_actions.onDelete);
        return;
    }
    // std::exchange clears the press before the action runs, and a release without a matching
    // press is ignored.
    if (!std::exchange(m_pressed, false))
        return;
    if (m_drag.isActive())
        finishDrag();
    else
        toggleSelection();
}

void BlockCard::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends press, release, double click, release. A double click the card does not use is
    // treated as another press, so its release toggles the selection again.
    if (event->button() == Qt::LeftButton && controlAt(event->position()) == Control::none
        && handleDoubleClick(event->position())) {
        // The release that follows belongs to the double click, not to a click of its own.
        event->accept();
        m_pressed = false;
        m_pressedControl = Control::none;
        return;
    }
    mousePressEvent(event);
}

void BlockCard::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    trackHover(event->position());
    ownPaintingChanged();
}

void BlockCard::leaveEvent(QEvent*)
{
    m_hovering = false;
    // The arrow comes back unless a drag is running and the card keeps the drag's cursor when the
    // pointer leaves.
    if (resetsCursorOnLeave() || !m_drag.isActive())
        setCursor(Qt::ArrowCursor);
    ownPaintingChanged();
}

void BlockCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The layer repaints the card's area now that it is shown there.
    if (inLayerNow())
        Q_EMIT layerAreaChanged(geometry());
}

void BlockCard::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (inLayerNow()) {
        // Both the old and the new area are repainted, so the layer clears the old place and draws
        // the new one.
        Q_EMIT layerAreaChanged(QRect(event->oldPos(), size()));
        Q_EMIT layerAreaChanged(geometry());
    }
}

void BlockCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (inLayerNow()) {
        Q_EMIT layerAreaChanged(QRect(pos(), event->oldSize()));
        Q_EMIT layerAreaChanged(geometry());
    }
}

void BlockCard::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_paintedInLayer) {
        // Both the current geometry and the base place are sent, so a card hidden mid-drag with a
        // preview away from its base leaves nothing behind in the layer.
        Q_EMIT layerAreaChanged(geometry());
        Q_EMIT layerAreaChanged(m_baseGeometry);
    }
    // The grid hides a card it replaces. Its actions carry the block as it was before that
    // change, so a drag or a control press still running on it is dropped instead of reported.
    if (isHidden()) {
        m_drag = BlockDrag(m_start, m_duration);
        m_pressed = false;
        m_pressedControl = Control::none;
        m_hovering = false;
        ownPaintingChanged();
    }
}

void BlockCard::trackHover(const QPointF& position)
{
    if (m_drag.isActive())
        return;
    // The same edge zones as BlockDrag::modeAt, so the resize cursor shows exactly where a press
    // would resize. A card 40 points tall has 10-point zones, above 10 and below 30.
    const double e = BlockCardMetrics::edgeZone(m_duration);
    const double h = BlockCardMetrics::height(m_duration);
    const bool onEdge = position.y() < e || position.y() > h - e;
    setCursor(onEdge ? Qt::SizeVerCursor : Qt::ArrowCursor);
}

void BlockCard::showPreview()
{
    // Positions are whole pixels; the top and the bottom are rounded on their own so the edge
    // that stays put does not wobble while the other follows the pointer.
    const double h = BlockCardMetrics::height(m_duration);
    const double top = m_baseGeometry.top() + m_drag.previewOffset();
    // The base height may differ from the block's own height, so only the preview's change in
    // height is added. A move with base top 100, height 40 and offset 12.4 gives a top of 112.4
    // and a bottom of 152.4, shown at 112 with height 40.
    const double bottom = top + m_drag.previewHeight() - h + m_baseGeometry.height();
    const int shownTop = int(std::lround(top));
    setGeometry(m_baseGeometry.left(), shownTop, m_baseGeometry.width(), int(std::lround(bottom)) - shownTop);
}

void BlockCard::finishDrag()
{
    const BlockDragResult result = m_drag.finish();
    // The card goes back to its base place and the layer repaints it before the grid hears of the
    // change, since the grid may place or replace the card in the call.
    setGeometry(m_baseGeometry);
    if (m_paintedInLayer)
        Q_EMIT layerAreaChanged(m_baseGeometry);
    ownPaintingChanged();
    switch (result.mode) {
    case DragMode::move:
        // The callable is copied out first, so it survives the card being replaced while it runs.
        if (auto onMove = m_actions.onMove)
            onMove(result.start);
        break;
    case DragMode::resizeTop:
    case DragMode::resizeBottom:
        if (auto onResize = m_actions.onResize)
            onResize(result.start, result.duration);
        break;
    // A drag that never picked a mode reports nothing.
    case DragMode::none:
        break;
    }
}

void BlockCard::toggleSelection()
{
    report(m_actions.onToggleSelection);
}

} // namespace hourlet::grid
