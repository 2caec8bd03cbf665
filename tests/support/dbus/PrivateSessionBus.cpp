/*
 * Starts a private dbus-daemon from a configuration written into a temporary folder, reads the
 * address the daemon prints, and, if asked, exports it as the session bus address. Each failing
 * step records a message in m_error and returns early. The address then stays empty, so isRunning
 * reports false. The destructor asks the daemon to terminate and kills it if it has not finished
 * within three seconds.
 */
#include "dbus/PrivateSessionBus.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace hourlet::test {

namespace {

// The session bus's own configuration less everything that reaches into the machine: no
// standard service folders, no included configuration folders, no systemd activation.
QByteArray configuration(const QString& socketFolder, const QString& serviceFolder)
{
    // The policy lets any client own any name and eavesdrop. Both folder paths are HTML-escaped
    // because they are placed inside XML.
    return QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <servicedir>%2</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
        .arg(socketFolder.toHtmlEscaped(), serviceFolder.toHtmlEscaped())
        .toUtf8();
}

} // namespace

PrivateSessionBus::PrivateSessionBus(bool becomeSessionBus)
{
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder for the bus: ") + m_folder.errorString();
        return;
    }
    const QDir folder(m_folder.path());
    folder.mkpath(QStringLiteral("services"));
    folder.mkpath(QStringLiteral("socket"));
    const QString configPath = folder.filePath(QStringLiteral("session.conf"));
    QFile config(configPath);
    // QFile::write returns -1 on failure, caught by the negative check.
    if (!config.open(QIODevice::WriteOnly) || config.write(configuration(folder.filePath(QStringLiteral("socket")), serviceFolder())) < 0) {
        m_error = QStringLiteral("cannot write %1: %2").arg(configPath, config.errorString());
        return;
    }
    config.close();

    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    // --nofork keeps the daemon as this QProcess's child; --print-address=1 writes its address to
    // standard output, read below.
    m_daemon.setArguments({QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                           QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    // The daemon goes when this process goes, however that happens.
    const pid_t parent = getpid();
    // The modifier runs in the child before exec. PR_SET_PDEATHSIG sends SIGTERM when the parent
    // dies, and the getppid check covers a parent that died before the request took effect.
    m_daemon.setChildProcessModifier([parent] {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
    });
    m_daemon.start();
    if (!m_daemon.waitForStarted(5000)) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return;
    }
    // Waits up to five seconds at a time for a complete line. A timeout ends the loop, and the
    // empty address then reports the failure.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon gave no address: ") + QString::fromUtf8(m_daemon.readAllStandardError());
        return;
    }
    // Exported only after an address was read, so a failed start leaves the environment untouched.
    if (becomeSessionBus)
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        // terminate sends SIGTERM; kill is the fallback.
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
    }
}

QString PrivateSessionBus::serviceFolder() const
{
    return QDir(m_folder.path()).filePath(QStringLiteral("services"));
}

} // namespace hourlet::test
