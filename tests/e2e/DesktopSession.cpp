#include "DesktopSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace hourlet::e2e {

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
            if (colours.size() < 100000)
                colours.insert(line[x]);
        }
    }
    stats.meanLuminance = sum / (double(rgb.width()) * rgb.height());
    stats.distinctColours = int(colours.size());
    return stats;
}

DesktopSession::DesktopSession(QSize screen) : m_screen(screen) {}

DesktopSession::~DesktopSession()
{
    kill(m_program.get());
    kill(m_server.get());
}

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
    while (!output.contains('\n') && !deadline.hasExpired() && m_server->state() == QProcess::Running) {
        m_server->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        output += m_server->readAllStandardOutput();
    }
    const QByteArray number = output.trimmed();
    bool ok = false;
    number.toInt(&ok);
    if (!ok) {
        m_error = QStringLiteral("Xvfb reported no display: ") + QString::fromLocal8Bit(m_server->readAllStandardError());
        kill(m_server.get());
        return false;
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
    return true;
}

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

std::optional<QString> DesktopSession::runTool(const QString& tool, const QStringList& arguments, int timeoutMs,
                                               QByteArray* binaryOutput)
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
    if (binaryOutput)
        *binaryOutput = output;
    return QString::fromLocal8Bit(output);
}

std::optional<QString> DesktopSession::xdotool(const QStringList& arguments, int timeoutMs)
{
    return runTool(QStringLiteral("xdotool"), arguments, timeoutMs);
}

std::optional<QString> DesktopSession::waitForWindow(const QString& namePattern, int timeoutMs)
{
    const auto found = xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                QStringLiteral("--name"), namePattern},
                               timeoutMs);
    if (!found)
        return std::nullopt;
    const QString first = found->section(u'\n', 0, 0).trimmed();
    if (first.isEmpty())
        return std::nullopt;
    return first;
}

bool DesktopSession::focus(const QString& windowID)
{
    return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowID}).has_value();
}

bool DesktopSession::key(const QString& windowID, const QStringList& keys)
{
    if (!focus(windowID))
        return false;
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--clearmodifiers")};
    arguments += keys;
    return xdotool(arguments).has_value();
}

bool DesktopSession::type(const QString& text)
{
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text}).has_value();
}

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

bool DesktopSession::click(QPoint point, int count)
{
    if (!moveTo(point))
        return false;
    QTest::qWait(80); // let the program see the pointer arrive before the press
    return xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(count), QStringLiteral("--delay"),
                    QStringLiteral("60"), QStringLiteral("1")})
        .has_value();
}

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
    // button goes up.
    QTest::qWait(stepDelayMs * 4);
    moved = moved && moveTo(to);
    QTest::qWait(stepDelayMs * 4);
    const bool released = xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}).has_value();
    return moved && released;
}

QImage DesktopSession::screenshot(const QString& windowID, int timeoutMs)
{
    QByteArray png;
    if (!runTool(QStringLiteral("import"),
                 {QStringLiteral("-display"), m_display, QStringLiteral("-window"), windowID, QStringLiteral("png:-")},
                 timeoutMs, &png))
        return {};
    return QImage::fromData(png, "PNG");
}

QImage DesktopSession::settledScreenshot(const QString& windowID, const QImage& from, const QRect& area, int timeoutMs)
{
    QImage now;
    int alike = 0;
    const bool settled = waitFor(
        [&] {
            QImage next = screenshot(windowID);
            if (next.isNull())
                return false;
            alike = (!now.isNull() && next == now) ? alike + 1 : 1;
            now = std::move(next);
            const QRect part = area.isEmpty() ? now.rect() : area;
            const bool changed = from.isNull() || from.size() != now.size() || from.copy(part) != now.copy(part);
            return changed && alike >= 2;
        },
        timeoutMs, 50);
    return settled ? now : QImage();
}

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
