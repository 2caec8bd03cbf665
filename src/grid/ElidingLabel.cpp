/*
 * Draws a label's text cut at the right edge with an ellipsis to fit the contents width, while
 * text() stays whole. The minimum size hint asks only for one letter plus the ellipsis.
 */
#include "grid/ElidingLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace hourlet::grid {

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent)
{
    // Plain text with no wrapping keeps the single-line elided measure matching what paintEvent
    // draws.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Wants its whole text, but makes do with a little.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QString ElidingLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidingLabel::minimumSizeHint() const
{
    // One letter and the ellipsis.
    const QFontMetrics metrics = fontMetrics();
    // An empty text needs no width, so the hint is then just the margins.
    const QString least = text().isEmpty() ? QString() : text().left(1) + QStringLiteral("…");
    const QMargins margins = contentsMargins();
    return QSize(metrics.horizontalAdvance(least) + margins.left() + margins.right(),
                 QLabel::minimumSizeHint().height());
}

void ElidingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextSingleLine, option.palette, isEnabled(),
                          shownText(), foregroundRole());
}

} // namespace hourlet::grid
