#pragma once

#include <QMainWindow>

namespace hourlet::state {
class AppState;
}

namespace hourlet::window {
class ContentView;
class HourletCommands;

// The one main window: "Hourlet", 1440 × 900 at first, never smaller than 800 × 600, holding the
// content view and the menus.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(state::AppState* appState, std::function<void()> openSettings, QWidget* parent = nullptr);

    ContentView* contentView() const { return m_contentView; }
    HourletCommands* commands() const { return m_commands; }

private:
    ContentView* m_contentView = nullptr;
    HourletCommands* m_commands = nullptr;
};

} // namespace hourlet::window
