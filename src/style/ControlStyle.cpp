/*
 * Implements the Fusion-based style. drawPrimitive lets Fusion draw the checkbox and then strokes
 * its own outline over it. For checked push buttons, it replaces Fusion's panel with a highlight
 * fill. drawControl recolours those buttons' labels to the highlighted text colour so they read on
 * the fill, and sizeFromContents widens push buttons to keep the padding.
 */
#include "style/ControlStyle.h"

#include "style/Contrast.h"

#include <QPainter>
#include <QStyleOption>

#include <algorithm>

namespace hourlet::style {

namespace {

// Non-text contrast asks for 3:1; a little more keeps the outline clear after antialiasing.
constexpr double outlineContrast = 3.5;

bool hasKeyboardFocus(const QStyleOption* option)
{
    // Both flags must be set, so a ring appears only when focus arrived by keyboard, not when a
    // control was focused by a click.
    return (option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_KeyboardFocusChange);
}

} // namespace

// QProxyStyle creates its base style from this key and owns it, so everything not overridden is
// drawn by Fusion.
ControlStyle::ControlStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

QColor ControlStyle::checkBoxOutline(const QPalette& palette)
{
    return contrastingTone(palette.color(QPalette::Window), palette.color(QPalette::WindowText), outlineContrast);
}

void ControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    if (element == PE_IndicatorCheckBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // Fusion outlines the box in a shade of the window colour, which disappears in the dark.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setBrush(Qt::NoBrush);
        // A keyboard-focused box is outlined in the highlight colour instead, which also serves as
        // its focus mark.
        painter->setPen(hasKeyboardFocus(option) ? option->palette.color(QPalette::Highlight)
                                                 : checkBoxOutline(option->palette));
        // The half-pixel inset puts the one-pixel pen on pixel centres inside the rect, so the
        // line is neither blurred nor clipped.
        painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
        return;
    }
    if (element == PE_PanelButtonCommand && (option->state & State_On)) {
        // A checked button looks pressed in Fusion, hardly different from the others: fill it.
        QColor fill = option->palette.color(QPalette::Highlight);
        if (option->state & State_Sunken)
            fill = fill.darker(115);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(fill.darker(125));
        painter->setBrush(fill);
        const QRectF frame = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->drawRoundedRect(frame, 2, 2);
        if (hasKeyboardFocus(option)) {
            // The focus ring lies 60% of the way from the fill to the highlighted text colour, so
            // it shows on the fill without matching the label.
            painter->setPen(mixColors(fill, option->palette.color(QPalette::HighlightedText), 0.6));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(frame.adjusted(1.5, 1.5, -1.5, -1.5), 1.5, 1.5);
        }
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QSize ControlStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                     const QWidget* widget) const
{
    QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    if (type == CT_PushButton) {
        // Example: contents 80 wide with a frame width of 1 give at least 80 + 24 + 2 = 106; a
        // wider Fusion size is kept.
        const int frame = 2 * pixelMetric(PM_DefaultFrameWidth, option, widget);
        size.setWidth(std::max(size.width(), contents.width() + 2 * buttonPadding + frame));
    }
    return size;
}

void ControlStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    if (element == CE_PushButtonLabel && (option->state & State_On)) {
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            QStyleOptionButton onFill = *button;
            // All three colour groups are set, so the label keeps the highlighted text colour in
            // active, inactive and disabled states.
            for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                onFill.palette.setColor(group, QPalette::ButtonText, button->palette.color(group, QPalette::HighlightedText));
            QProxyStyle::drawControl(element, &onFill, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

} // namespace hourlet::style
