/*
 * Builds the main window: a content view filling the centre, the menu bar's commands, and a 1440
 * by 900 start size that can shrink to 800 by 600.
 */
#include "app/window/MainWindow.h"

#include "app/window/ContentView.h"
#include "app/window/HourletCommands.h"

#include <QApplication>
#include <QMenuBar>

namespace hourlet::app {

MainWindow::MainWindow(AppState* appState, std::function<void()> openSettings, QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Hourlet"));
    m_contentView = new ContentView(appState);
    setCentralWidget(m_contentView);
    // The quit action ends the whole application, not only this window.
    m_commands = new HourletCommands(appState, menuBar(),
                                     {.openSettings = std::move(openSettings), .quit = [] { QApplication::quit(); }},
                                     this);
    setMinimumSize(800, 600);
    resize(1440, 900);
}

} // namespace hourlet::app
