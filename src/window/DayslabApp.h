#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

namespace hourlet::state {
class AppState;
}

namespace hourlet::platform {
class DesktopColorScheme;
}

namespace hourlet::window {
class MainWindow;
class SettingsView;

// The application: the one application state of the process, the main window with its menus,
// and the Settings window, made when first opened. The appearance setting installs its palette on
// the whole application, so both windows change together; on auto it follows the desktop's
// light or dark preference while the program runs.
class DayslabApp : public QObject {
    Q_OBJECT
public:
    DayslabApp();
    // Uses a given state (tests build it with their own folder chooser).
    explicit DayslabApp(std::unique_ptr<state::AppState> appState);
    ~DayslabApp() override;

    state::AppState* appState() const { return m_appState.get(); }
    MainWindow* mainWindow() const { return m_mainWindow.get(); }
    // The Settings window, or null before it was first opened.
    QWidget* settingsWindow() const { return m_settingsWindow.get(); }
    SettingsView* settingsView() const { return m_settingsView; }

    void showMainWindow();
    void showSettings();
    // Brings the main window to the front, as a second start of the program asks.
    void activateMainWindow();

private:
    void applyAppearance();
    // The menu commands' keys, and the keys that close it, for the Settings window.
    void addWindowCommands(QWidget* settingsWindow);

    std::unique_ptr<state::AppState> m_appState;
    platform::DesktopColorScheme* m_desktopColorScheme = nullptr;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<QWidget> m_settingsWindow;
    SettingsView* m_settingsView = nullptr;
};

} // namespace hourlet::window
