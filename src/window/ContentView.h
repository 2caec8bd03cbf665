#pragma once

#include <QPointer>
#include <QWidget>

#include <QMessageBox>
class QSplitter;
class QStackedLayout;

namespace hourlet::state {
class AppState;
}

namespace hourlet::window {
class OnboardingView;

// The main window's content: onboarding while there is no access to Things 3, otherwise the task
// list beside the day's grid. It starts the state's initialisation once it has been painted and
// whenever it shows another branch,
// turns the arrow and delete keys into moves and deletions of the selected block, and hosts the
// clear-day confirmation and the error alert.
class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(state::AppState* appState, QWidget* parent = nullptr);

    bool showsOnboarding() const;
    OnboardingView* onboardingView() const { return m_onboarding; }
    QSplitter* panes() const { return m_panes; }
    // The open dialogs, or null while none is shown.
    QMessageBox* clearDayDialog() const { return m_clearDayDialog; }
    QMessageBox* errorAlert() const { return m_errorAlert; }

    // The clear-day dialog's title for a day, in the current locale.
    static QString clearDayTitle(const QDate& day);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeTaskListPane();
    QWidget* makeSchedulePane();
    // Moves or deletes the selected block for an arrow or delete key; false when the key is not
    // for this view.
    bool handleBlockKey(const QKeyEvent* event);
    void showCurrentBranch();
    void startInitialization();
    void updateClearDayDialog();
    void updateErrorAlert();

    QPointer<state::AppState> m_appState;
    QStackedLayout* m_stack = nullptr;
    OnboardingView* m_onboarding = nullptr;
    QSplitter* m_panes = nullptr;
    QPointer<QMessageBox> m_clearDayDialog;
    QPointer<QMessageBox> m_errorAlert;
    // Shown, and waiting for the first frame to start the initialisation.
    bool m_initializeAfterPaint = false;
};

} // namespace hourlet::window
