/*
 * Sets a minimum width on a message box's informative label, so the whole alert comes out about
 * alertWidth wide. The width given is alertWidth minus the grid's side margins and, when an icon
 * is shown, the icon's width and the column spacing.
 */
#include "window/AlertWidth.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>

#include <algorithm>

namespace hourlet::window {

void fitSentencePerLine(QMessageBox* alert)
{
    auto* grid = qobject_cast<QGridLayout*>(alert->layout());
    auto* informative = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (!grid || !informative)
        return;
    // What the icon column and the margins take; the texts get the rest.
    int beside = grid->contentsMargins().left() + grid->contentsMargins().right();
    if (const auto* icon = alert->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"))) {
        // A negative horizontal spacing means the layout takes its spacing from the style, so the
        // style's metric is asked instead.
        const int spacing = grid->horizontalSpacing() >= 0
            ? grid->horizontalSpacing()
            : alert->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, alert);
        beside += icon->sizeHint().width() + std::max(0, spacing);
    }
    informative->setMinimumWidth(std::max(0, alertWidth - beside));
}

} // namespace hourlet::window
