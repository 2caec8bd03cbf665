// Calendar store benchmark: 20 vdir collections holding 5,000 events, 500 of them weekly over
// two years. Measures the first read of the calendars and the synchronous load of one day.
//
// Run by hand: build/bench/bench_calendar

#include "TestSupport.h"

#include "sources/CalendarProvider.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>

using hourlet::sources::CalendarProvider;

namespace {

constexpr int collectionCount = 20;
constexpr int eventCount = 5000;
constexpr int recurringCount = 500;

QByteArray stamp(const QDateTime& moment)
{
    return moment.toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1();
}

QByteArray eventText(int index)
{
    QByteArray lines = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Hourlet bench//EN\r\nBEGIN:VEVENT\r\n"
                       "UID:event-" + QByteArray::number(index) + "\r\nSUMMARY:Event " + QByteArray::number(index) + "\r\n";
    const QDate firstDay(2025, 1, 6);
    if (index < recurringCount) {
        const QDateTime start(firstDay.addDays(index % 7), QTime(7 + index % 12, (index % 4) * 15));
        lines += "DTSTART;TZID=Europe/Berlin:" + stamp(start) + "\r\nDTEND;TZID=Europe/Berlin:"
                 + stamp(start.addSecs(45 * 60)) + "\r\nRRULE:FREQ=WEEKLY;UNTIL=20261231T230000Z\r\n";
        if (index % 5 == 0)
            lines += "EXDATE;TZID=Europe/Berlin:" + stamp(start.addDays(7 * 10)) + "\r\n";
    } else {
        // Spread over the same two years by a fixed scramble of the index.
        const int day = int((quint64(index) * 2654435761u) % 728);
        const QDate date = firstDay.addDays(day);
        if (index % 10 == 0) {
            lines += "DTSTART;VALUE=DATE:" + date.toString(QStringLiteral("yyyyMMdd")).toLatin1()
                     + "\r\nDTEND;VALUE=DATE:" + date.addDays(1).toString(QStringLiteral("yyyyMMdd")).toLatin1() + "\r\n";
        } else {
            const QDateTime start(date, QTime(6 + index % 14, (index % 2) * 30));
            lines += "DTSTART:" + stamp(start.toUTC()) + "Z\r\nDTEND:" + stamp(start.addSecs(60 * (30 + index % 90)).toUTC()) + "Z\r\n";
        }
    }
    return lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

void writeCalendars(const QString& home)
{
    for (int index = 0; index < eventCount; ++index) {
        const QString folder = home + QStringLiteral("/.calendars/collection-%1").arg(index % collectionCount);
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/event-%1.ics").arg(index));
        if (!file.open(QIODevice::WriteOnly) || file.write(eventText(index)) < 0)
            qFatal("cannot write %s", qPrintable(file.fileName()));
    }
    for (int index = 0; index < collectionCount; ++index) {
        QFile color(home + QStringLiteral("/.calendars/collection-%1/color").arg(index));
        if (color.open(QIODevice::WriteOnly))
            color.write("#3366CC\n");
    }
}

struct Figures {
    double fastest;
    double median;
    double slowest;
};

Figures summarise(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return {samples.front(), samples[samples.size() / 2], samples.back()};
}

void print(const char* what, const Figures& figures)
{
    std::printf("%-40s fastest %9.3f ms   median %9.3f ms   slowest %9.3f ms\n", what, figures.fastest,
                figures.median, figures.slowest);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/share")));
    QCoreApplication app(argc, argv);
    writeCalendars(home.path());

    std::vector<double> parses;
    for (int round = 0; round < 5; ++round) {
        CalendarProvider provider;
        QElapsedTimer timer;
        timer.start();
        hourlet::test::waitFor(provider.requestAccess(), 600000);
        parses.push_back(timer.nsecsElapsed() / 1e6);
        if (!provider.accessGranted())
            qFatal("access was not granted");
    }

    CalendarProvider provider;
    hourlet::test::waitFor(provider.requestAccess(), 600000);
    const QDateTime day(QDate(2026, 3, 11), QTime(12, 0)); // a Wednesday in the middle of the span
    std::vector<double> loads;
    for (int round = 0; round < 200; ++round) {
        provider.setEvents({});
        QElapsedTimer timer;
        timer.start();
        provider.loadEvents(day);
        loads.push_back(timer.nsecsElapsed() / 1e6);
    }

    std::printf("%d collections, %d events (%d weekly over two years); the day shows %lld events\n",
                collectionCount, eventCount, recurringCount, qint64(provider.events().size()));
    print("initial read and parse (requestAccess)", summarise(parses));
    print("loadEvents(for:) one day", summarise(loads));
    return 0;
}
