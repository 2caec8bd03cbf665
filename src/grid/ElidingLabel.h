#pragma once

#include <QLabel>

namespace hourlet::grid {

// A one-line plain-text label that gives up width before its neighbours do: narrower than its
// text it shows the start of the text and "…". Its full text stays its text and accessible name.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    // The text as it is drawn at the current width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace hourlet::grid
