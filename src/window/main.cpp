#include "tasklist/TaskSectionsView.h"
#include "window/DayslabApp.h"
#include "window/DisplayCheck.h"
#include "window/FirstFrameProbe.h"
#include "window/MainWindow.h"

#include <QApplication>
#include <QIcon>
#include <QProcessEnvironment>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Without a display the toolkit would abort with a message of its own; say what is missing.
    if (const auto problem = hourlet::window::missingDisplayMessage(QProcessEnvironment::systemEnvironment())) {
        std::fprintf(stderr, "%s\n", qPrintable(*problem));
        return 1;
    }
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication application(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("hourlet"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/hourlet.svg")));

    hourlet::window::DayslabApp app;
    hourlet::window::FirstFrameProbe::installIfRequested(app.mainWindow());
    // The task list paints its first frame with tasks once they are read, after the window's.
    if (auto* sections = app.mainWindow()->findChild<hourlet::tasklist::TaskSectionsView*>())
        hourlet::window::FirstFrameProbe::installIfRequested(sections->viewport(),
                                                             hourlet::window::FirstFrameProbe::taskListMessage);
    app.showMainWindow();
    return application.exec();
}
