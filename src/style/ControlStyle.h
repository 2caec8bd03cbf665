#pragma once

#include <QProxyStyle>

namespace hourlet::style {

// The program's widget style: Fusion, with the states of two controls made plain in light and
// dark alike. A checkbox's box is outlined in a tone that stands out from the window at least
// 3:1, and a checked push button (a selected segment) is filled with the palette's highlight,
// its label in the highlighted text colour. A push button's label keeps a padding of
// `buttonPadding` on either side, as roomy as the desktops' own styles, where Fusion lets long
// labels touch the frame.
class ControlStyle : public QProxyStyle {
    Q_OBJECT
public:
    ControlStyle();

    static constexpr int buttonPadding = 12;

    // The outline of a checkbox's box for a palette.
    static QColor checkBoxOutline(const QPalette& palette);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

} // namespace hourlet::style
