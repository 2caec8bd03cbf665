#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace hourlet::test {

// A temporary home folder (HOME and XDG_DATA_HOME point into it while the fixture lives) in
// which tests write calendars as the event store finds them.
class CalendarFixture {
public:
    CalendarFixture();
    ~CalendarFixture();
    CalendarFixture(const CalendarFixture&) = delete;
    CalendarFixture& operator=(const CalendarFixture&) = delete;

    QString home() const { return m_home.path(); }
    QString vdirRoot() const;

    // ~/.calendars/<name>, with "color" and "displayname" files when given.
    QString addCollection(const QString& name, const std::optional<QString>& color = std::nullopt,
                          const std::optional<QString>& displayName = std::nullopt) const;
    // A file in a collection; bodies without BEGIN:VCALENDAR are wrapped in one.
    QString writeItem(const QString& collection, const QString& fileName, const QByteArray& body) const;
    // $XDG_DATA_HOME/evolution/calendar/<name>/calendar.ics.
    QString writeEvolutionCalendar(const QString& name, const QByteArray& body) const;

    // A VEVENT with the given properties, one "NAME:VALUE" or "NAME;PARAM=X:VALUE" per line.
    static QByteArray event(const QByteArrayList& properties);
    static QByteArray calendar(const QByteArray& body);
    static void writeFile(const QString& path, const QByteArray& contents);

    // Makes path impossible to open, also for root: without read permission, and where that
    // is not enough, a link that leads to itself.
    static void makeUnreadable(const QString& path);

private:
    QTemporaryDir m_home;
    QByteArray m_oldHome;
    std::optional<QByteArray> m_oldDataHome;
};

// Sets the process's time zone (TZ) for a scope.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const QByteArray& zone);
    ~ScopedTimeZone();

private:
    std::optional<QByteArray> m_old;
};

} // namespace hourlet::test
