#include "window/DayslabApp.h"

#include "state/AppState.h"
#include "window/AppearancePalette.h"
#include "window/MainWindow.h"
#include "window/SettingsView.h"

#include <QVBoxLayout>

namespace hourlet::window {

DayslabApp::DayslabApp() : DayslabApp(std::make_unique<state::AppState>()) {}

DayslabApp::DayslabApp(std::unique_ptr<state::AppState> appState) : m_appState(std::move(appState))
{
    applyAppearance();
    connect(m_appState.get(), &state::AppState::appearanceModeChanged, this, &DayslabApp::applyAppearance);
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
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

void DayslabApp::applyAppearance()
{
    window::applyAppearance(m_appState->appearanceMode());
}

} // namespace hourlet::window
