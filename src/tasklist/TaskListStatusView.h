#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace hourlet::tasklist {

// What the task list shows instead of its sections: the loading indicator, the task source's
// error with a button to choose the folder again, or the empty state with a button to choose
// another folder. Both buttons only report the click.
class TaskListStatusView : public QWidget {
    Q_OBJECT

public:
    explicit TaskListStatusView(QWidget* parent = nullptr);

    void showLoading();
    void showError(const QString& description);
    void showEmpty();
    // No page: the list's background alone.
    void showNothing();

Q_SIGNALS:
    void chooseFolderRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateErrorSymbol();
    void showPage(QWidget* page);

    QWidget* m_loading;
    QWidget* m_error;
    QWidget* m_empty;
    QLabel* m_errorSymbol;
    QLabel* m_errorText;
};

} // namespace hourlet::tasklist
