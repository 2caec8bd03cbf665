#include "tasklist/TaskSectionsView.h"
#include "window/DayslabApp.h"
#include "window/DisplayCheck.h"
#include "window/FirstFrameProbe.h"
#include "window/MainWindow.h"
#include "window/SingleInstance.h"
#include "platform/AppSupport.h"

#include <QApplication>
#include <QIcon>
#include <QProcessEnvironment>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    // Without a display the toolkit would abort with a message of its own; say what is missing.
    if (const auto problem = hourlet::window::missingDisplayMessage(QProcessEnvironment::systemEnvironment())) {
        std::fprintf(stderr, "%s\n", qPrintable(*problem));
        return 1;
    }
    // A display that is named but not there (DISPLAY=:5 with no server) makes the toolkit abort.
    auto guard = std::make_unique<hourlet::window::DisplayConnectionGuard>(QProcessEnvironment::systemEnvironment());
    QApplication application(argc, argv);
    guard.reset();
    QGuiApplication::setDesktopFileName(QStringLiteral("hourlet"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/hourlet.svg")));

    // One Hourlet per user and data folder: a second start brings the first one's window forward.
    std::unique_ptr<hourlet::window::SingleInstance> instance;
    try {
        instance = std::make_unique<hourlet::window::SingleInstance>(hourlet::platform::applicationSupportDirectory());
    } catch (...) {
        // Without a data folder there is no schedule to share; the start-up says what went wrong.
    }
    if (instance && !instance->claim()) {
        if (instance->activateRunning())
            return 0;
        std::fprintf(stderr, "Hourlet is already running (process %lld) but does not answer.\n",
                     static_cast<long long>(instance->runningProcess()));
        return 1;
    }

    hourlet::window::DayslabApp app;
    if (instance)
        QObject::connect(instance.get(), &hourlet::window::SingleInstance::activationRequested, &app,
                         &hourlet::window::DayslabApp::activateMainWindow);
    hourlet::window::FirstFrameProbe::installIfRequested(app.mainWindow());
    // The task list paints its first frame with tasks once they are read, after the window's.
    if (auto* sections = app.mainWindow()->findChild<hourlet::tasklist::TaskSectionsView*>())
        hourlet::window::FirstFrameProbe::installIfRequested(sections->viewport(),
                                                             hourlet::window::FirstFrameProbe::taskListMessage);
    app.showMainWindow();
    return application.exec();
}
