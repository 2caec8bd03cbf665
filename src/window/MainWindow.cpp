/*
 * Builds the main window around the content view and the menu commands, sending Settings to the
 * given callback and Quit to QApplication::quit.
 */
#include "window/MainWindow.h"

#include "window/ContentView.h"
#include "window/HourletCommands.h"

#include <QApplication>
#include <QMenuBar>

namespace hourlet::window {

MainWindow::MainWindow(state::AppState* appState, std::function<void()> openSettings, QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Hourlet"));
    m_contentView = new ContentView(appState);
    setCentralWidget(m_contentView);
    // Parented to the window, so the commands are destroyed with it.
    m_commands = new HourletCommands(appState, menuBar(),
                                     {.openSettings = std::move(openSettings), .quit = [] { QApplication::quit(); }},
                                     this);
    setMinimumSize(800, 600);
    resize(1440, 900);
}

} // namespace hourlet::window
