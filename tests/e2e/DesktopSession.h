#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

struct xcb_connection_t;

namespace hourlet::e2e {

// Brightness and variety of a screenshot, to tell a drawn window from a blank one and light from
// dark.
struct ImageStats {
    double meanLuminance = 0; // 0 black .. 255 white
    int distinctColours = 0;
};
ImageStats imageStats(const QImage& image);

// A private X desktop for driving the real program: its own Xvfb server (the display number
// chosen by the server itself), a temporary home with its own XDG folders, the program under
// test, xdotool for input, and screenshots read from the server over the session's own X
// connection. Every wait is bounded; everything started is killed by its process ID when the
// session ends.
class DesktopSession {
public:
    explicit DesktopSession(QSize screen = QSize(1600, 1000));
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Starts the X server; false with the reason in error() when it cannot.
    bool start(int timeoutMs = 10000);
    const QString& error() const { return m_error; }
    const QString& display() const { return m_display; }
    QString home() const { return m_home.path(); }

    // The environment a program of the session gets: the display, the temporary home and XDG
    // folders, no Wayland; extra values on top.
    QProcessEnvironment environment(const QProcessEnvironment& extra = {}) const;

    // Starts the program under test. Its standard error is kept for failure messages.
    bool launch(const QString& program, const QStringList& arguments = {}, const QProcessEnvironment& extra = {});
    QProcess& program() { return *m_program; }
    bool programRunning() const;
    // What the program wrote to its standard error so far.
    QString programErrors();
    // The program's exit status, or nothing when it has not ended in time.
    std::optional<int> waitForExit(int timeoutMs);

    // Runs xdotool on the session's display; its output, or nothing on failure or time-out.
    std::optional<QString> xdotool(const QStringList& arguments, int timeoutMs = 10000);
    // The ID of the first window whose name matches the pattern, waiting until it is mapped.
    std::optional<QString> waitForWindow(const QString& namePattern, int timeoutMs = 15000);
    // Gives the window the keyboard focus (there is no window manager to do it) and types keys.
    bool focus(const QString& windowID);
    bool key(const QString& windowID, const QStringList& keys);
    // Types text into the window that has the focus.
    bool type(const QString& text);

    // The window's place on the screen; nothing when it cannot be asked.
    std::optional<QRect> windowGeometry(const QString& windowID);

    // Pointer input in screen coordinates, through the X server as a person's mouse would.
    bool moveTo(QPoint point);
    bool click(QPoint point, int count = 1);
    // Presses the left button at `from`, moves to `to` in `steps` motions `stepDelayMs` apart
    // (so a drag threshold is crossed and the drop target sees the pointer arrive), and
    // releases it there after a pause in which the drop target answers the last motion.
    bool drag(QPoint from, QPoint to, int steps = 16, int stepDelayMs = 10);

    // A screenshot of one window, or of the whole screen ("root"); null on failure.
    QImage screenshot(const QString& windowID = QStringLiteral("root"), int timeoutMs = 10000);
    // A screenshot of a window once its picture holds still (alike for `steadyMs`, over two
    // shots at least), and, when `from` is given, differs from it (in `area`, or anywhere): what
    // the program shows after it handled the input before. Null when that does not happen in time.
    QImage settledScreenshot(const QString& windowID, const QImage& from = {}, const QRect& area = {},
                             int timeoutMs = 10000);
    // Saves the image for a person to look at when the directory named by HOURLET_E2E_SHOTS is set.
    static void keep(const QImage& image, const QString& name);

    // Screenshots taken along a scenario, kept in memory and written out only when it fails.
    QImage shoot(const QString& name, const QString& windowID = QStringLiteral("root"));
    // Writes the shots taken so far, a last one of the whole screen and the program's standard
    // error into the folder named by HOURLET_E2E_SHOTS (default: "e2e-shots" in the working
    // folder) below a folder of the scenario's name; the folder written.
    QString saveShots(const QString& scenario);

private:
    std::optional<QString> runTool(const QString& tool, const QStringList& arguments, int timeoutMs);
    // The reply to an X request sent on the session's connection, or nothing on an error or when
    // it does not come in time; the caller frees it.
    void* xReply(unsigned int sequence, int timeoutMs);
    static void kill(QProcess* process);

    xcb_connection_t* m_x = nullptr;

    QList<std::pair<QString, QImage>> m_shots;
    QByteArray m_programErrors;
    QSize m_screen;
    QTemporaryDir m_home;
    QString m_display;
    QString m_error;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_program;
};

// Polls a condition every `intervalMs`, processing events between polls, until it holds or the
// time runs out; whether it held.
bool waitFor(const std::function<bool()>& condition, int timeoutMs, int intervalMs = 20);

// How long a picture or what is read from it must stay the same to count as settled: longer
// than the program's frames after an input, short beside the waits of a scenario.
constexpr int steadyMs = 150;

} // namespace hourlet::e2e
