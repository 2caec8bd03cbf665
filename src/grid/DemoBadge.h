#pragma once

#include <QWidget>

namespace hourlet::grid {

// "Sample Data" on a capsule in the today colour: the sign that the schedule is the demo one.
class DemoBadge : public QWidget {
    Q_OBJECT

public:
    explicit DemoBadge(QWidget* parent = nullptr);

    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace hourlet::grid
