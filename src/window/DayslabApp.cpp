#include "window/DayslabApp.h"

#include "state/AppState.h"
#include "platform/DesktopColorScheme.h"
#include "style/ControlStyle.h"
#include "window/AppearancePalette.h"
#include "window/MainWindow.h"
#include "window/SettingsView.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QVBoxLayout>

#include <xcb/xcb.h>

namespace hourlet::window {

DayslabApp::DayslabApp() : DayslabApp(std::make_unique<state::AppState>()) {}

DayslabApp::DayslabApp(std::unique_ptr<state::AppState> appState) : m_appState(std::move(appState))
{
    // Before any window exists, so every one is polished once, by this style.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setStyle(new style::ControlStyle);
    m_desktopColorScheme = new platform::DesktopColorScheme(this);
    applyAppearance();
    connect(m_appState.get(), &state::AppState::appearanceModeChanged, this, &DayslabApp::applyAppearance);
    connect(m_desktopColorScheme, &platform::DesktopColorScheme::preferenceChanged, this, &DayslabApp::applyAppearance);
    m_mainWindow = std::make_unique<MainWindow>(m_appState.get(), [this] { showSettings(); });
}

DayslabApp::~DayslabApp()
{
    // The windows read the state until they are gone.
    m_settingsWindow.reset();
    m_mainWindow.reset();
}

void DayslabApp::showMainWindow()
{
    m_mainWindow->show();
}

void DayslabApp::activateMainWindow()
{
    m_mainWindow->setWindowState((m_mainWindow->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
    // On X11 the toolkit asks for the focus with the time of the last X event the program saw.
    // The request came through the local socket, not with an X event, so any focus given since
    // (the user clicked another window) is newer and the X server would ignore the request.
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t* connection = x11->connection();
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(m_mainWindow->winId()), XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
}

void DayslabApp::showSettings()
{
    if (!m_settingsWindow) {
        m_settingsWindow = std::make_unique<QWidget>(nullptr, Qt::Window);
        m_settingsWindow->setObjectName(QStringLiteral("settingsWindow"));
        m_settingsWindow->setWindowTitle(tr("Settings"));
        // Closing only the Settings window never ends the program.
        m_settingsWindow->setAttribute(Qt::WA_QuitOnClose, false);
        auto* layout = new QVBoxLayout(m_settingsWindow.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        m_settingsView = new SettingsView(m_appState.get());
        layout->addWidget(m_settingsView);
        addWindowCommands(m_settingsWindow.get());
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

void DayslabApp::addWindowCommands(QWidget* settingsWindow)
{
    // The menu commands' keys work from this window too: a window-wide shortcut is live in every
    // window that holds its action. (Application-wide ones would also fire behind a dialog.)
    const auto commands = m_mainWindow->menuBar()->findChildren<QAction*>();
    for (QAction* command : commands) {
        if (!command->shortcuts().isEmpty())
            settingsWindow->addAction(command);
    }
    // Escape and Ctrl+W close it, as a settings window on Linux does.
    auto* close = new QAction(tr("Close"), settingsWindow);
    QList<QKeySequence> closeKeys{QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ControlModifier | Qt::Key_W)};
    // Plus the desktop's own close keys where they differ (Ctrl+F4 on some).
    for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Close))
        if (!closeKeys.contains(key))
            closeKeys.append(key);
    close->setShortcuts(closeKeys);
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, settingsWindow, &QWidget::close);
    settingsWindow->addAction(close);
}

void DayslabApp::applyAppearance()
{
    window::applyAppearance(m_appState->appearanceMode(), m_desktopColorScheme->preference());
}

} // namespace hourlet::window
