/*
 * Runs end-to-end tests on a private X server. start launches Xvfb on a display that it picks
 * itself and opens the test's own xcb connection. environment gives launched programs that display
 * and a temporary home with its own XDG folders, and xdotool runs in the same environment drive
 * windows, keys and the pointer. Screenshots are read straight from the server; settledScreenshot
 * waits until the picture has changed and then held still. Shots taken with shoot are written by
 * saveShots together with the program's stderr. start must succeed before launching, driving or
 * screenshotting.
 */
#include "DesktopSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QTest>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/types.h>

namespace hourlet::e2e {

// A null image gives default stats. The mean uses the Rec. 601 luminance weights, so a 2x1 image
// of one white and one black pixel gives (255 + 0) / 2 = 127.5.
ImageStats imageStats(const QImage& image)
{
    ImageStats stats;
    if (image.isNull())
        return stats;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    double sum = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            sum += 0.299 * qRed(line[x]) + 0.587 * qGreen(line[x]) + 0.114 * qBlue(line[x]);
            // The set stops growing at 100000 colours, so distinctColours saturates there and
            // large noisy images don't grow the set without end.
            if (colours.size() < 100000)
                colours.insert(line[x]);
        }
    }
    stats.meanLuminance = sum / (double(rgb.width()) * rgb.height());
    stats.distinctColours = int(colours.size());
    return stats;
}

DesktopSession::DesktopSession(QSize screen) : m_screen(screen) {}

// The program goes first while its display still exists, then the test's connection, then the
// server.
DesktopSession::~DesktopSession()
{
    kill(m_program.get());
    if (m_x)
        xcb_disconnect(m_x);
    kill(m_server.get());
}

// Does nothing for null or stopped processes. SIGKILL ends even a hung program, and the wait of up
// to 5 s reaps it.
void DesktopSession::kill(QProcess* process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    const qint64 pid = process->processId();
    if (pid > 0)
        ::kill(pid_t(pid), SIGKILL);
    process->waitForFinished(5000);
}

bool DesktopSession::start(int timeoutMs)
{
    if (!m_home.isValid()) {
        m_error = QStringLiteral("no temporary home folder");
        return false;
    }
    // Gives the home the XDG config, data, cache and runtime folders. The runtime folder is made
    // owner-only, as the XDG runtime folder rules require.
    for (const char* folder : {".config", ".local/share", ".cache", "runtime"})
        QDir(m_home.path()).mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(QDir(m_home.path()).filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    // With -displayfd the server picks a free display itself and writes its number to stdout
    // once it accepts connections, so parallel sessions never race for a number.
    m_server->start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("%1x%2x24").arg(m_screen.width()).arg(m_screen.height()), QStringLiteral("-nolisten"),
                     QStringLiteral("tcp")});
    if (!m_server->waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_server->errorString();
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    QByteArray output;
    // Reads until the display number's line ends, the deadline passes or the server exits.
    while (!output.contains('\n') && !deadline.hasExpired() && m_server->state() == QProcess::Running) {
        // At least 1 ms, so an expired deadline does not turn into a zero-length wait.
        m_server->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        output += m_server->readAllStandardOutput();
    }
    // A line such as "5\n" becomes the display ":5". Anything that doesn't parse as a number means
    // the server never became ready.
    const QByteArray number = output.trimmed();
    bool ok = false;
    number.toInt(&ok);
    if (!ok) {
        m_error = QStringLiteral("Xvfb reported no display: ") + QString::fromLocal8Bit(m_server->readAllStandardError());
        kill(m_server.get());
        return false;
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
    // The test's own connection, for screenshots: reading the picture straight from the server
    // costs milliseconds where a screenshot program's start costs a tenth of a second or more.
    m_x = xcb_connect(m_display.toLocal8Bit().constData(), nullptr);
    // xcb_connect returns a connection object even on failure, so the error is read from it, and
    // it must still be disconnected.
    if (xcb_connection_has_error(m_x)) {
        m_error = QStringLiteral("no X connection to ") + m_display;
        xcb_disconnect(m_x);
        m_x = nullptr;
        kill(m_server.get());
        return false;
    }
    return true;
}

// Removes the variables that would send the program to another display, platform plugin, X
// authority or session bus, or into demo mode. extra is applied last, so a test can set any of
// them back.
QProcessEnvironment DesktopSession::environment(const QProcessEnvironment& extra) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "HOURLET_DEMO", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QString::fromLatin1(name));
    const QDir home(m_home.path());
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(".config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(".local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(".cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath("runtime"));
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    return env;
}

// Keeps the previous program's stderr before killing it, so programErrors covers every launch of
// the session.
bool DesktopSession::launch(const QString& program, const QStringList& arguments, const QProcessEnvironment& extra)
{
    if (m_program)
        m_programErrors += m_program->readAllStandardError();
    kill(m_program.get());
    m_program = std::make_unique<QProcess>();
    m_program->setProcessEnvironment(environment(extra));
    m_program->setWorkingDirectory(m_home.path());
    m_program->start(program, arguments);
    if (!m_program->waitForStarted(10000)) {
        m_error = QStringLiteral("%1 did not start: %2").arg(program, m_program->errorString());
        return false;
    }
    return true;
}

bool DesktopSession::programRunning() const
{
    return m_program && m_program->state() != QProcess::NotRunning;
}

QString DesktopSession::programErrors()
{
    if (m_program)
        m_programErrors += m_program->readAllStandardError();
    return QString::fromLocal8Bit(m_programErrors);
}

// nullopt when nothing was launched, when the program still runs after the timeout, or when it
// crashed or was killed; otherwise its exit code.
std::optional<int> DesktopSession::waitForExit(int timeoutMs)
{
    if (!m_program)
        return std::nullopt;
    if (m_program->state() != QProcess::NotRunning && !m_program->waitForFinished(timeoutMs))
        return std::nullopt;
    if (m_program->exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return m_program->exitCode();
}

// Runs in the session's environment, so the tool works on the session's display. Returns stdout
// only on a normal exit with code 0; every failure sets m_error.
std::optional<QString> DesktopSession::runTool(const QString& tool, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(tool, arguments);
    if (!process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("%1 did not start: %2").arg(tool, process.errorString());
        return std::nullopt;
    }
    if (!process.waitForFinished(timeoutMs)) {
        kill(&process);
        m_error = QStringLiteral("%1 %2 did not finish in time").arg(tool, arguments.join(u' '));
        return std::nullopt;
    }
    const QByteArray output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = QStringLiteral("%1 %2 failed: %3").arg(tool, arguments.join(u' '), QString::fromLocal8Bit(process.readAllStandardError()));
        return std::nullopt;
    }
    return QString::fromLocal8Bit(output);
}

std::optional<QString> DesktopSession::xdotool(const QStringList& arguments, int timeoutMs)
{
    return runTool(QStringLiteral("xdotool"), arguments, timeoutMs);
}

// Repeats the search until it names a visible window, giving each search the whole timeout; only
// the first ID listed is returned.
std::optional<QString> DesktopSession::waitForWindow(const QString& namePattern, int timeoutMs)
{
    // Asked again and again rather than with xdotool's own --sync, which looks only twice a
    // second.
    QString first;
    waitFor(
        [&] {
            const auto found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), namePattern},
                                       timeoutMs);
            first = found ? found->section(u'\n', 0, 0).trimmed() : QString();
            return !first.isEmpty();
        },
        timeoutMs);
    if (first.isEmpty())
        return std::nullopt;
    return first;
}

bool DesktopSession::focus(const QString& windowID)
{
    return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowID}).has_value();
}

// Keys go to the focused window, so focus is moved first; windowfocus --sync waits until the focus
// has changed.
bool DesktopSession::key(const QString& windowID, const QStringList& keys)
{
    if (!focus(windowID))
        return false;
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--clearmodifiers")};
    arguments += keys;
    return xdotool(arguments).has_value();
}

// Leaves 30 ms between keystrokes.
bool DesktopSession::type(const QString& text)
{
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text}).has_value();
}

// Reads the KEY=VALUE lines of the --shell output; a missing X, Y, WIDTH or HEIGHT fails the whole
// call.
std::optional<QRect> DesktopSession::windowGeometry(const QString& windowID)
{
    const auto shell = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), windowID});
    if (!shell)
        return std::nullopt;
    QHash<QString, int> values;
    for (const QString& line : shell->split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0)
            values.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed().toInt());
    }
    for (const char* name : {"X", "Y", "WIDTH", "HEIGHT"}) {
        if (!values.contains(QString::fromLatin1(name))) {
            m_error = QStringLiteral("no window geometry: ") + *shell;
            return std::nullopt;
        }
    }
    return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")), values.value(QStringLiteral("WIDTH")),
                 values.value(QStringLiteral("HEIGHT")));
}

bool DesktopSession::moveTo(QPoint point)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())}).has_value();
}

// Presses button 1 count times, 60 ms apart, after moving the pointer to the point.
bool DesktopSession::click(QPoint point, int count)
{
    if (!moveTo(point))
        return false;
    QTest::qWait(80); // let the program see the pointer arrive before the press
    return xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(count), QStringLiteral("--delay"),
                    QStringLiteral("60"), QStringLiteral("1")})
        .has_value();
}

// The steps lie on the straight line; from (0,0) to (100,0) in 4 steps visits x = 25, 50, 75, 100.
// A failed move stops the motion, but the button is still released, so no press is left held.
bool DesktopSession::drag(QPoint from, QPoint to, int steps, int stepDelayMs)
{
    if (!moveTo(from))
        return false;
    QTest::qWait(100);
    if (!xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}))
        return false;
    bool moved = true;
    for (int step = 1; step <= steps && moved; ++step) {
        QTest::qWait(stepDelayMs);
        const QPoint at = from + (to - from) * step / steps;
        moved = moveTo(at);
    }
    // A last small motion at the target, so the drop target has its final position before the
    // button goes up; the pauses leave time for the drag's messages between the windows, which
    // the motions do not wait for.
    const int settleMs = std::max(100, stepDelayMs * 4);
    QTest::qWait(settleMs);
    moved = moved && moveTo(to);
    QTest::qWait(settleMs);
    const bool released = xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}).has_value();
    return moved && released;
}

// Returns the reply, which the caller frees. On an X error, lost connection or timeout it returns
// null and sets m_error. The flush sends the queued request before waiting.
void* DesktopSession::xReply(unsigned int sequence, int timeoutMs)
{
    // The reply is awaited with poll() on the connection, so a server that stops answering ends
    // the wait instead of the test.
    const QDeadlineTimer deadline(timeoutMs);
    xcb_flush(m_x);
    while (true) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(m_x, sequence, &reply, &error)) {
            if (error) {
                m_error = QStringLiteral("X error %1").arg(error->error_code);
                std::free(error);
            }
            return reply;
        }
        if (xcb_connection_has_error(m_x) || deadline.hasExpired()) {
            m_error = QStringLiteral("no answer from the X server");
            return nullptr;
        }
        // Sleeps until the connection has data, for at most the time left and at least 1 ms.
        pollfd readable{xcb_get_file_descriptor(m_x), POLLIN, 0};
        ::poll(&readable, 1, int(std::max<qint64>(1, deadline.remainingTime())));
        // Reading an event reads what the server sent, the reply among it; the session asks for
        // no events, so anything else is dropped.
        std::free(xcb_poll_for_event(m_x));
    }
}

// windowID is "root" or a decimal window ID, the form xdotool prints. Both requests share one
// deadline.
QImage DesktopSession::screenshot(const QString& windowID, int timeoutMs)
{
    if (!m_x)
        return {};
    const xcb_setup_t* setup = xcb_get_setup(m_x);
    xcb_window_t window = 0;
    if (windowID == QStringLiteral("root")) {
        window = xcb_setup_roots_iterator(setup).data->root;
    } else {
        bool ok = false;
        window = windowID.toUInt(&ok);
        if (!ok) {
            m_error = QStringLiteral("no window ID: ") + windowID;
            return {};
        }
    }
    const QDeadlineTimer deadline(timeoutMs);
    auto* geometry = static_cast<xcb_get_geometry_reply_t*>(xReply(xcb_get_geometry(m_x, window).sequence, timeoutMs));
    if (!geometry)
        return {};
    const int width = geometry->width;
    const int height = geometry->height;
    const int depth = geometry->depth;
    std::free(geometry);
    // The picture as the screen shows it, in the server's own pixel layout: with a 24-bit
    // screen, 32 bits a pixel, as Qt's RGB32 holds them when both sides are little-endian.
    bool layoutKnown = false;
    // Looks for a pixmap format of the window's depth with 32 bits a pixel and 32-bit row padding,
    // so rows are exactly width * 4 bytes.
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format))
        layoutKnown |= format.data->depth == depth && format.data->bits_per_pixel == 32 && format.data->scanline_pad == 32;
    if (depth != 24 || !layoutKnown || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST
        || QSysInfo::ByteOrder != QSysInfo::LittleEndian) {
        m_error = QStringLiteral("a screen of depth %1 in a pixel layout the screenshots do not read").arg(depth);
        return {};
    }
    auto* image = static_cast<xcb_get_image_reply_t*>(
        xReply(xcb_get_image(m_x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, quint16(width), quint16(height), ~0u).sequence,
               int(std::max<qint64>(1, deadline.remainingTime()))));
    if (!image)
        return {};
    QImage shot;
    // The length is checked before the data is wrapped. copy() is needed because the reply is
    // freed right after.
    if (xcb_get_image_data_length(image) >= width * height * 4)
        shot = QImage(xcb_get_image_data(image), width, height, width * 4, QImage::Format_RGB32).copy();
    else
        m_error = QStringLiteral("a short screenshot of %1x%2").arg(width).arg(height);
    std::free(image);
    return shot;
}

// Polls every 30 ms. It returns a shot only when the area differs from from (or from is null or of
// another size) and at least two shots in a row have been equal for steadyMs. Otherwise it returns
// a null image when the timeout ends.
QImage DesktopSession::settledScreenshot(const QString& windowID, const QImage& from, const QRect& area, int timeoutMs)
{
    QImage now;
    int alike = 0;
    QElapsedTimer steady;
    const bool settled = waitFor(
        [&] {
            QImage next = screenshot(windowID);
            if (next.isNull())
                return false;
            if (!now.isNull() && next == now) {
                ++alike;
            } else {
                alike = 1;
                steady.start();
            }
            now = std::move(next);
            const QRect part = area.isEmpty() ? now.rect() : area;
            const bool changed = from.isNull() || from.size() != now.size() || from.copy(part) != now.copy(part);
            return changed && alike >= 2 && steady.elapsed() >= steadyMs;
        },
        timeoutMs, 30);
    return settled ? now : QImage();
}

// Saves only when HOURLET_E2E_SHOTS names a folder.
void DesktopSession::keep(const QImage& image, const QString& name)
{
    const QString folder = qEnvironmentVariable("HOURLET_E2E_SHOTS");
    if (folder.isEmpty() || image.isNull())
        return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

QImage DesktopSession::shoot(const QString& name, const QString& windowID)
{
    const QImage image = screenshot(windowID);
    if (!image.isNull())
        m_shots.append({name, image});
    return image;
}

// The scenario becomes a folder name with every other character replaced, so "drag a block"
// becomes "drag_a_block". A last screen shot is added while the server still runs, and the shots
// are numbered 01-name.png, 02-name.png and so on.
QString DesktopSession::saveShots(const QString& scenario)
{
    QString folder = qEnvironmentVariable("HOURLET_E2E_SHOTS");
    if (folder.isEmpty())
        folder = QDir::current().filePath(QStringLiteral("e2e-shots"));
    QString name = scenario;
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    const QDir dir(QDir(folder).filePath(name));
    QDir().mkpath(dir.path());
    if (!m_display.isEmpty() && m_server && m_server->state() == QProcess::Running)
        shoot(QStringLiteral("last-screen"));
    int number = 0;
    for (const auto& [shotName, image] : std::as_const(m_shots))
        image.save(dir.filePath(QStringLiteral("%1-%2.png").arg(++number, 2, 10, QLatin1Char('0')).arg(shotName)));
    QFile errors(dir.filePath(QStringLiteral("program-stderr.txt")));
    if (errors.open(QIODevice::WriteOnly))
        errors.write(programErrors().toLocal8Bit());
    return dir.path();
}

// The condition is checked at least once, even with a zero timeout. QTest::qWait keeps the event
// loop running between checks, and each pause ends by the deadline.
bool waitFor(const std::function<bool()>& condition, int timeoutMs, int intervalMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(int(std::min<qint64>(intervalMs, std::max<qint64>(1, deadline.remainingTime()))));
    }
}

} // namespace hourlet::e2e
