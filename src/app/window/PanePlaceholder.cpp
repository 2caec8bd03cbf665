/*
 * Paints a pane as a flat background with its title centred in secondary text, repainting whenever
 * the application's text scale changes so the title's size follows it.
 */
#include "app/window/PanePlaceholder.h"

#include "app/state/AppState.h"
#include "app/style/Theme.h"

#include <QPainter>

namespace hourlet::app {

PanePlaceholder::PanePlaceholder(AppState* appState, const QString& title, style::AdaptiveColor background,
                                 QWidget* parent)
    : QWidget(parent), m_appState(appState), m_title(title), m_background(std::move(background))
{
    setObjectName(QStringLiteral("panePlaceholder"));
    setAccessibleName(title);
    // With no state the title never follows scale changes.
    if (appState)
        connect(appState, &AppState::textScaleChanged, this, qOverload<>(&QWidget::update));
}

QSize PanePlaceholder::sizeHint() const
{
    return {360, 600};
}

void PanePlaceholder::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background.resolve(this));
    painter.setPen(style::Theme::secondaryText(palette()));
    // m_appState is a QPointer, so once the state is destroyed the title falls back to scale 1.
    painter.setFont(style::scaledFont(14, m_appState ? m_appState->textScale() : 1.0));
    painter.drawText(rect(), Qt::AlignCenter, m_title);
}

} // namespace hourlet::app
