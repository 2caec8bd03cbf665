/*
 * Builds throwaway calendar trees for tests. The fixture points HOME and XDG_DATA_HOME at a fresh
 * temporary folder for as long as it lives, and its writers put vdir collections under
 * ~/.calendars and Evolution calendars under .local/share/evolution/calendar in that folder. Item
 * bodies go through calendar() unless they already contain BEGIN:VCALENDAR, so tests can pass bare
 * events built by event(). Environment values are saved before they are overwritten and restored
 * in the destructor, and variables that were unset are unset again. ScopedTimeZone does the same
 * for TZ and calls tzset after each change.
 */
#include "CalendarFixture.h"

#include <QDir>
#include <QFile>

#include <ctime>
#include <stdexcept>

namespace hourlet::test {

namespace {

// Keeps "unset" apart from "set but empty", which qgetenv alone reports the same way, as an empty
// array.
std::optional<QByteArray> environmentValue(const char* name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

void restoreEnvironmentValue(const char* name, const std::optional<QByteArray>& value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

// Also creates missing parent folders, and throws so that a test never goes on to write into a
// folder that is absent.
void makeFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        throw std::runtime_error("cannot create " + path.toStdString());
}

} // namespace

// HOME is saved as plain bytes, so an unset HOME comes back as set but empty; XDG_DATA_HOME is
// saved as an optional and keeps the difference.
CalendarFixture::CalendarFixture()
    : m_oldHome(qgetenv("HOME")), m_oldDataHome(environmentValue("XDG_DATA_HOME"))
{
    if (!m_home.isValid())
        throw std::runtime_error("no temporary folder");
    // Both variables are set, so any lookup through either one lands inside the temporary folder.
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/.local/share")));
}

// m_home is destroyed after this body runs, so the temporary folder is removed only once the old
// environment is back.
CalendarFixture::~CalendarFixture()
{
    qputenv("HOME", m_oldHome);
    restoreEnvironmentValue("XDG_DATA_HOME", m_oldDataHome);
}

QString CalendarFixture::vdirRoot() const
{
    return home() + QStringLiteral("/.calendars");
}

QString CalendarFixture::addCollection(const QString& name, const std::optional<QString>& color,
                                       const std::optional<QString>& displayName) const
{
    const QString folder = vdirRoot() + QLatin1Char('/') + name;
    makeFolder(folder);
    if (color)
        writeFile(folder + QStringLiteral("/color"), color->toUtf8() + '\n');
    if (displayName)
        writeFile(folder + QStringLiteral("/displayname"), displayName->toUtf8() + '\n');
    return folder;
}

QString CalendarFixture::writeItem(const QString& collection, const QString& fileName,
                                   const QByteArray& body) const
{
    const QString folder = vdirRoot() + QLatin1Char('/') + collection;
    makeFolder(folder);
    const QString path = folder + QLatin1Char('/') + fileName;
    writeFile(path, body.contains("BEGIN:VCALENDAR") ? body : calendar(body));
    return path;
}

QString CalendarFixture::writeEvolutionCalendar(const QString& name, const QByteArray& body) const
{
    const QString folder = home() + QStringLiteral("/.local/share/evolution/calendar/") + name;
    makeFolder(folder);
    const QString path = folder + QStringLiteral("/calendar.ics");
    writeFile(path, body.contains("BEGIN:VCALENDAR") ? body : calendar(body));
    return path;
}

QByteArray CalendarFixture::event(const QByteArrayList& properties)
{
    return "BEGIN:VEVENT\r\n" + properties.join("\r\n") + "\r\nEND:VEVENT\r\n";
}

// The body is appended unchanged and must already end in CRLF; output from event() does.
QByteArray CalendarFixture::calendar(const QByteArray& body)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Hourlet tests//EN\r\n" + body
           + "END:VCALENDAR\r\n";
}

void CalendarFixture::writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    // Truncates an existing file, so a rewrite replaces its whole content; a short write throws
    // just as a failed open does.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

void CalendarFixture::makeUnreadable(const QString& path)
{
    // With every permission bit cleared, an ordinary user can no longer open a file, and the early
    // return below keeps it that way.
    QFile::setPermissions(path, {});
    QFile probe(path);
    // A directory never returns here, and neither does a file that still opens, as happens for
    // root; both are removed and replaced by a link.
    if (!QFileInfo(path).isDir() && !probe.open(QIODevice::ReadOnly))
        return;
    probe.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
    // The link's target is its own file name, relative to its folder, so resolving it loops back
    // to itself and every open fails.
    if (!QFile::link(QFileInfo(path).fileName(), path))
        throw std::runtime_error("cannot make " + path.toStdString() + " unreadable");
}

ScopedTimeZone::ScopedTimeZone(const QByteArray& zone) : m_old(environmentValue("TZ"))
{
    // tzset makes the C library reread TZ now, so local-time conversions pick up the new zone at
    // once.
    qputenv("TZ", zone);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    restoreEnvironmentValue("TZ", m_old);
    ::tzset();
}

} // namespace hourlet::test
