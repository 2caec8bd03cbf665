#pragma once

#include "app/style/AdaptiveColor.h"

#include <QPointer>
#include <QWidget>

namespace hourlet::app {

class AppState;

// Stands in a pane of the main window until its real view is part of the build: a quiet
// background with the pane's name.
class PanePlaceholder : public QWidget {
    Q_OBJECT
public:
    PanePlaceholder(AppState* appState, const QString& title, style::AdaptiveColor background,
                    QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<AppState> m_appState;
    QString m_title;
    style::AdaptiveColor m_background;
};

} // namespace hourlet::app
