#include "window/ContentView.h"

#include "state/AppState.h"
#include "state/Detach.h"
#include "style/Theme.h"
#include "window/AbbreviatedDate.h"
#include "window/AlertWidth.h"
#include "window/BlockKeyActions.h"
#include "window/OnboardingView.h"
#include "grid/ScheduleGridView.h"
#include "tasklist/TaskListView.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedLayout>
#include <QTimer>

namespace hourlet::window {

namespace {

constexpr qint64 keyMoveMinutes = 15;

// A widget the user types text into. Such a widget may leave some keys to its parents (a line
// edit ignores Up and Down), and those keys must then not act on the selected block either.
bool takesText(const QWidget* widget)
{
    return widget
        && (widget->testAttribute(Qt::WA_InputMethodEnabled) || qobject_cast<const QLineEdit*>(widget)
            || qobject_cast<const QAbstractSpinBox*>(widget));
}

} // namespace

ContentView::ContentView(state::AppState* appState, QWidget* parent) : QWidget(parent), m_appState(appState)
{
    setObjectName(QStringLiteral("contentView"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    if (appState) {
        connect(appState, &state::AppState::needsOnboardingChanged, this, &ContentView::showCurrentBranch);
        connect(appState, &state::AppState::clearDayConfirmationPendingChanged, this, &ContentView::updateClearDayDialog);
        connect(appState, &state::AppState::errorChanged, this, &ContentView::updateErrorAlert);
    }
    showCurrentBranch();
    // The panes hold scrolling views that would take the arrow keys for themselves; a selected
    // block gets them first (see eventFilter).
    qApp->installEventFilter(this);
}

QWidget* ContentView::makeTaskListPane()
{
    return new tasklist::TaskListView(m_appState);
}

QWidget* ContentView::makeSchedulePane()
{
    return new grid::ScheduleGridView(m_appState);
}

bool ContentView::showsOnboarding() const
{
    return m_onboarding && m_stack->currentWidget() == m_onboarding;
}

void ContentView::showCurrentBranch()
{
    const bool onboarding = m_appState && m_appState->needsOnboarding();
    const bool wasOnboarding = showsOnboarding();
    const bool hadBranch = m_stack->currentWidget() != nullptr;
    if (onboarding) {
        if (!m_onboarding) {
            QPointer<state::AppState> state = m_appState;
            m_onboarding = new OnboardingView(
                [state] {
                    if (state)
                        state::detach(state->connectDatabase());
                },
                [state] {
                    if (state)
                        state::detach(state->enterDemoMode());
                });
            m_stack->addWidget(m_onboarding);
        }
        m_stack->setCurrentWidget(m_onboarding);
        setFocusPolicy(Qt::NoFocus);
    } else {
        if (!m_panes) {
            m_panes = new QSplitter(Qt::Horizontal);
            m_panes->setObjectName(QStringLiteral("panes"));
            m_panes->setChildrenCollapsible(false);
            // The keys reach this view through the split view, which takes the focus without
            // drawing a ring.
            m_panes->setFocusPolicy(Qt::StrongFocus);
            QWidget* taskList = makeTaskListPane();
            QWidget* schedule = makeSchedulePane();
            m_panes->addWidget(taskList);
            m_panes->addWidget(schedule);
            m_panes->setStretchFactor(0, 0);
            m_panes->setStretchFactor(1, 1);
            m_panes->setSizes({320, 1120});
            m_stack->addWidget(m_panes);
        }
        m_stack->setCurrentWidget(m_panes);
        if (isVisible())
            m_panes->setFocus(Qt::OtherFocusReason);
    }
    // Each branch shown starts the initialisation; after the first run it returns at once.
    if (isVisible() && (!hadBranch || wasOnboarding != onboarding))
        startInitialization();
}

void ContentView::startInitialization()
{
    if (m_appState)
        state::detach(m_appState->initialize());
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    if (m_panes && m_stack->currentWidget() == m_panes)
        m_panes->setFocus(Qt::OtherFocusReason);
    // The start-up task runs once the content is on screen: the window paints its first frame
    // at once, and the data fills it in as it arrives (see eventFilter).
    m_initializeAfterPaint = true;
}

bool ContentView::handleBlockKey(const QKeyEvent* event)
{
    // Only the two panes answer keys; the onboarding screen has none.
    if (!m_appState || showsOnboarding())
        return false;
    // While text is being typed every key belongs to the text, wherever it travels after the field.
    if (takesText(QApplication::focusWidget()))
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Up:
        return moveSelectedBlock(*m_appState, -keyMoveMinutes);
    case Qt::Key_Down:
        return moveSelectedBlock(*m_appState, keyMoveMinutes);
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return deleteSelectedBlock(*m_appState);
    default:
        return false;
    }
}

void ContentView::keyPressEvent(QKeyEvent* event)
{
    if (handleBlockKey(event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

bool ContentView::eventFilter(QObject* watched, QEvent* event)
{
    if (m_initializeAfterPaint && event->type() == QEvent::Paint && watched == window()) {
        // The frame is drawn into the backing store and put on screen when the paint returns;
        // the start-up begins on the next turn of the event loop.
        m_initializeAfterPaint = false;
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                startInitialization();
        });
        return false;
    }
    if (event->type() != QEvent::KeyPress || !m_panes || showsOnboarding())
        return false;
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || (target != m_panes && !m_panes->isAncestorOf(target)))
        return false;
    // A text being edited keeps its keys: Backspace there deletes a character, not the block.
    if (takesText(target))
        return false;
    return handleBlockKey(static_cast<QKeyEvent*>(event));
}

QString ContentView::clearDayTitle(const QDate& day)
{
    return tr("Clear all blocks on %1?").arg(abbreviatedDate(day));
}

void ContentView::updateClearDayDialog()
{
    if (!m_appState)
        return;
    const bool pending = m_appState->clearDayConfirmationPending();
    if (!pending) {
        if (m_clearDayDialog)
            m_clearDayDialog->close();
        return;
    }
    if (m_clearDayDialog)
        return;

    auto* dialog = new QMessageBox(this);
    dialog->setObjectName(QStringLiteral("clearDayDialog"));
    dialog->setIcon(QMessageBox::Warning);
    const QString title = clearDayTitle(m_appState->selectedDate().date());
    dialog->setWindowTitle(title);
    dialog->setText(title);
    dialog->setInformativeText(
        tr("This removes every task block and standalone block on this day. Your Things 3 tasks are not affected."));
    QPushButton* clear = dialog->addButton(tr("Clear Day"), QMessageBox::DestructiveRole);
    clear->setObjectName(QStringLiteral("clearDayButton"));
    // A button of our own, like "Clear Day": the standard one would bring an icon the other lacks.
    QPushButton* cancel = dialog->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    dialog->setDefaultButton(cancel);
    dialog->setEscapeButton(cancel);
    connect(dialog, &QMessageBox::buttonClicked, this, [this, clear](QAbstractButton* button) {
        if (button != clear || !m_appState)
            return;
        if (m_appState->scheduleStore())
            m_appState->clearSelectedDay();
    });
    // Any way out of the dialog ends the request.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (m_clearDayDialog == dialog)
            m_clearDayDialog = nullptr;
        dialog->deleteLater();
        if (m_appState)
            m_appState->setClearDayConfirmationPending(false);
    });
    fitSentencePerLine(dialog);
    m_clearDayDialog = dialog;
    dialog->open();
}

void ContentView::updateErrorAlert()
{
    if (!m_appState)
        return;
    const state::AppError error = m_appState->error();
    if (!error) {
        if (m_errorAlert)
            m_errorAlert->close();
        return;
    }
    const QString message = error->description();
    if (!m_errorAlert) {
        auto* alert = new QMessageBox(this);
        alert->setObjectName(QStringLiteral("errorAlert"));
        alert->setIcon(QMessageBox::Warning);
        alert->setWindowTitle(tr("Something Went Wrong"));
        alert->setText(tr("Something Went Wrong"));
        QPushButton* ok = alert->addButton(tr("OK"), QMessageBox::AcceptRole);
        alert->setDefaultButton(ok);
        alert->setEscapeButton(ok);
        // Any way out of the alert clears the error, so it is not shown again.
        connect(alert, &QDialog::finished, this, [this, alert] {
            if (m_errorAlert == alert)
                m_errorAlert = nullptr;
            alert->deleteLater();
            if (m_appState && m_appState->error())
                m_appState->setError(nullptr);
        });
        m_errorAlert = alert;
    }
    // The description is shown as it is, never read as markup.
    m_errorAlert->setInformativeText(message);
    if (auto* label = m_errorAlert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    fitSentencePerLine(m_errorAlert);
    if (!m_errorAlert->isVisible())
        m_errorAlert->open();
}

} // namespace hourlet::window
