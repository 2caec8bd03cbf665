// Calendar store benchmark, with the figures the store must meet:
//  - a vdir of 50,000 one-event files (about 650 of them recurring, some for ten years):
//    the first read (goal at most 1.3 times bare libical's read in the same run), the longest
//    main-thread gap while it runs (goal at most an idle main thread's longest gap in the same
//    run plus 4 ms), a re-read after 1,000 files change, and the load of one day;
//  - one Evolution calendar of 100,000 events (about 1,300 recurring): the read and the load of
//    one day (goal under 2 ms), also of a day years away whose occurrences are made on the spot.
// Beside them, the limit: listing, reading and parsing the same files with bare libical and
// picking out what any reader needs of each event (UID, SUMMARY, DTSTART, DTEND), on as many
// threads as the store parses on; nothing else.
//
// Run by hand: build/bench/bench_calendar

#include "BenchReport.h"

#include "TestSupport.h"

#include "sources/CalendarProvider.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <libical/ical.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>

using hourlet::sources::CalendarProvider;

namespace {

constexpr int vdirFiles = 50000;
constexpr int vdirCollections = 20;
constexpr int calendarEvents = 100000;

QByteArray stamp(const QDateTime& moment)
{
    return moment.toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1();
}

// One VEVENT: one in a hundred a weekly series (a third of them begun ten years earlier), one in
// a thousand a weekday series, one in five hundred a monthly one; a tenth of the rest all-day;
// the rest single events spread over the year before and the year after today.
QByteArray eventText(int index)
{
    QByteArray lines = "BEGIN:VEVENT\r\nUID:event-" + QByteArray::number(index) + "\r\nSUMMARY:Event "
                       + QByteArray::number(index) + "\r\n";
    const QDate firstDay = QDate::currentDate().addDays(-365);
    if (index % 100 == 0 || index % 1000 == 50 || index % 500 == 250) {
        const QDate seriesStart = index % 300 == 0 ? firstDay.addYears(-10) : firstDay;
        const QDateTime start(seriesStart.addDays(index % 7), QTime(7 + index % 12, (index % 4) * 15));
        const QByteArray rule = index % 100 == 0 ? "FREQ=WEEKLY"
                                : index % 500 == 250 ? "FREQ=MONTHLY;BYDAY=2TU"
                                                     : "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR";
        lines += "DTSTART;TZID=Europe/Berlin:" + stamp(start) + "\r\nDTEND;TZID=Europe/Berlin:"
                 + stamp(start.addSecs(45 * 60)) + "\r\nRRULE:" + rule + "\r\n";
        if (index % 200 == 0)
            lines += "EXDATE;TZID=Europe/Berlin:" + stamp(start.addDays(7 * 10)) + "\r\n";
    } else {
        // Spread over two years by a fixed scramble of the index.
        const int day = int((quint64(index) * 2654435761u) % 728);
        const QDate date = firstDay.addDays(day);
        if (index % 10 == 1) {
            lines += "DTSTART;VALUE=DATE:" + date.toString(QStringLiteral("yyyyMMdd")).toLatin1()
                     + "\r\nDTEND;VALUE=DATE:" + date.addDays(1).toString(QStringLiteral("yyyyMMdd")).toLatin1() + "\r\n";
        } else {
            const QDateTime start(date, QTime(6 + index % 14, (index % 2) * 30));
            lines += "DTSTART:" + stamp(start.toUTC()) + "Z\r\nDTEND:"
                     + stamp(start.addSecs(60 * (30 + index % 90)).toUTC()) + "Z\r\n";
        }
    }
    return lines + "END:VEVENT\r\n";
}

QByteArray wrap(const QByteArray& body)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Hourlet bench//EN\r\n" + body + "END:VCALENDAR\r\n";
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(path));
}

QString vdirItem(const QString& home, int index)
{
    return home + QStringLiteral("/.calendars/collection-%1/event-%2.ics").arg(index % vdirCollections).arg(index);
}

void writeVdir(const QString& home)
{
    for (int index = 0; index < vdirCollections; ++index) {
        const QString folder = home + QStringLiteral("/.calendars/collection-%1").arg(index);
        QDir().mkpath(folder);
        writeFile(folder + QStringLiteral("/color"), "#3366CC\n");
    }
    for (int index = 0; index < vdirFiles; ++index)
        writeFile(vdirItem(home, index), wrap(eventText(index)));
}

void writeEvolutionCalendar(const QString& home)
{
    const QString folder = home + QStringLiteral("/share/evolution/calendar/system");
    QDir().mkpath(folder);
    QByteArray body;
    for (int index = 0; index < calendarEvents; ++index)
        body += eventText(index);
    writeFile(folder + QStringLiteral("/calendar.ics"), wrap(body));
}

// Ticks on the main thread every millisecond and keeps the longest time between two ticks.
class MainThreadGapProbe {
public:
    MainThreadGapProbe()
    {
        m_timer.setInterval(1);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceTick.nsecsElapsed() / 1e6);
            m_sinceTick.restart();
        });
    }
    void start()
    {
        m_longest = 0;
        m_sinceTick.start();
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    double m_longest = 0;
};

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
    std::printf("%-52s fastest %9.3f ms   median %9.3f ms   slowest %9.3f ms\n", what, figures.fastest,
                figures.median, figures.slowest);
}

void printOne(const char* what, double milliseconds)
{
    std::printf("%-52s %9.3f ms\n", what, milliseconds);
}

// The threads the store parses files on (its parser pool), which bare libical gets as well.
int parserThreads()
{
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

// Lists, reads and parses every calendar file with libical alone, on parserThreads() threads:
// what no store can beat.
double bareLibicalRead(const QString& root);

// The longest gap of the probe while bare libical parses every file on another thread: what
// any reading in the background costs the main thread on this machine.
double gapBesideBareRead(const QString& root)
{
    MainThreadGapProbe probe;
    QEventLoop loop;
    std::thread reader([&loop, root] {
        bareLibicalRead(root);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    probe.start();
    loop.exec();
    reader.join();
    return probe.stop();
}

double bareLibicalRead(const QString& root)
{
    QElapsedTimer timer;
    timer.start();
    QDir::Filters filters = QDir::Files;
    QStringList files;
    for (const QString& folder : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QString& name : QDir(root + QLatin1Char('/') + folder).entryList({QStringLiteral("*.ics")}, filters))
            files.append(root + QLatin1Char('/') + folder + QLatin1Char('/') + name);
    }
    std::atomic<qsizetype> next{0};
    std::atomic<qint64> events{0};
    auto parse = [&] {
        for (qsizetype index = next++; index < files.size(); index = next++) {
            QFile file(files[index]);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = file.readAll();
            icalcomponent* root = icalparser_parse_string(text.constData());
            for (icalcomponent* event = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); event;
                 event = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
                const bool complete = icalcomponent_get_uid(event) && icalcomponent_get_summary(event)
                                      && !icaltime_is_null_time(icalcomponent_get_dtstart(event))
                                      && !icaltime_is_null_time(icalcomponent_get_dtend(event));
                events += complete ? 1 : 0;
            }
            icalcomponent_free(root);
        }
    };
    std::vector<std::thread> threads;
    for (int index = 1; index < parserThreads(); ++index)
        threads.emplace_back(parse);
    parse();
    for (std::thread& thread : threads)
        thread.join();
    if (events.load() != files.size())
        qFatal("bare libical found %lld complete events in %lld files", events.load(), qint64(files.size()));
    return timer.nsecsElapsed() / 1e6;
}

struct LoadFigures {
    double milliseconds;
    double longestGap;
};

LoadFigures timedAccess(CalendarProvider& provider)
{
    MainThreadGapProbe probe;
    QElapsedTimer timer;
    probe.start();
    timer.start();
    hourlet::test::waitFor(provider.requestAccess(), 600000);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    const double gap = probe.stop();
    if (!provider.accessGranted())
        qFatal("access was not granted");
    return {elapsed, gap};
}

// The store's query alone, without the provider's conversion of each event.
Figures storeQueries(CalendarProvider& provider, const QDateTime& day, int rounds)
{
    const auto* store = provider.store();
    const QDate date = day.date();
    std::vector<double> queries;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const auto events = store->events(store->predicateForEvents(date.startOfDay(), date.addDays(1).startOfDay()));
        queries.push_back(timer.nsecsElapsed() / 1e6);
        if (events.isEmpty())
            qFatal("the day is empty");
    }
    return summarise(queries);
}

// The longest gap of the probe with nothing else to do: what the machine itself allows.
double idleGap(int milliseconds)
{
    MainThreadGapProbe probe;
    probe.start();
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    return probe.stop();
}

Figures dayLoads(CalendarProvider& provider, const QDateTime& day, int rounds)
{
    std::vector<double> loads;
    for (int round = 0; round < rounds; ++round) {
        provider.setEvents({});
        QElapsedTimer timer;
        timer.start();
        provider.loadEvents(day);
        loads.push_back(timer.nsecsElapsed() / 1e6);
    }
    return summarise(loads);
}

// The machine's load average, which the figures depend on.
void printLoad()
{
    std::printf("load average: %s\n", qPrintable(loadAverage()));
}

void benchVdir(const QString& home)
{
    std::printf("\n%d vdir files in %d collections (about one in eighty recurring)\n", vdirFiles, vdirCollections);
    printLoad();
    QElapsedTimer timer;
    timer.start();
    writeVdir(home);
    printOne("writing the files (setup)", timer.nsecsElapsed() / 1e6);
    printOne("  longest main-thread gap meanwhile (on another thread)", gapBesideBareRead(home + "/.calendars"));

    // On a shared machine one pair of figures says little: the store's first read and bare
    // libical's take turns, and each round gives a ratio and a gap beside the idle one.
    std::printf("rounds: bare libical on %d threads (as many as the store parses on), the store's first read\n"
                "(requestAccess, a new store each time), the longest main-thread gap meanwhile, and that of an\n"
                "idle main thread for 1 s right after\n",
                parserThreads());
    constexpr int rounds = 5;
    std::vector<double> ratios;
    std::vector<double> gapExcess;
    std::unique_ptr<CalendarProvider> provider;
    for (int round = 0; round < rounds; ++round) {
        const double bare = bareLibicalRead(home + "/.calendars");
        provider = std::make_unique<CalendarProvider>();
        const LoadFigures first = timedAccess(*provider);
        const double idle = idleGap(1000);
        ratios.push_back(first.milliseconds / bare);
        gapExcess.push_back(first.longestGap - idle);
        std::printf("  bare %8.1f ms  first read %8.1f ms  ratio %5.2f x  gap %6.2f ms  idle gap %6.2f ms\n", bare,
                    first.milliseconds, ratios.back(), first.longestGap, idle);
        if (round + 1 < rounds) {
            provider.reset();
            // What the store left to its loader thread ends before the next round.
            QEventLoop pause;
            QTimer::singleShot(500, &pause, &QEventLoop::quit);
            pause.exec();
        }
    }
    std::printf("%-52s %9.2f x    (goal at most 1.30 x)\n", "first read / bare libical, median of rounds",
                summarise(ratios).median);
    std::printf("%-52s %9.3f ms   (goal at most 4 ms)\n", "gap during the read - idle gap, median of rounds",
                summarise(gapExcess).median);
    std::printf("%-52s %9.3f ms\n", "  the same, the worst round", summarise(gapExcess).slowest);
    printLoad();

    const QDateTime day(QDate::currentDate().addDays(3), QTime(12, 0));
    print("store query of one day", storeQueries(*provider, day, 200));
    print("loadEvents one day", dayLoads(*provider, day, 200));
    std::printf("  the day shows %lld events\n", qint64(provider->events().size()));

    // A sync run rewrites 1,000 files: the store re-reads them once the burst is over.
    QEventLoop loop;
    QObject::connect(provider->store(), &hourlet::platform::calendar::EventStore::changed, &loop, &QEventLoop::quit);
    for (int index = 0; index < 1000; ++index)
        writeFile(vdirItem(home, index * 7), wrap(eventText(index * 7).replace("SUMMARY:Event", "SUMMARY:Changed")));
    MainThreadGapProbe probe;
    probe.start();
    timer.restart();
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    printOne("re-read after 1,000 files changed (from the last write)", timer.nsecsElapsed() / 1e6);
    printOne("  longest main-thread gap meanwhile", probe.stop());
    printLoad();
}

void benchEvolution(const QString& home)
{
    std::printf("\none Evolution calendar of %d events (about one in eighty recurring)\n", calendarEvents);
    writeEvolutionCalendar(home);
    CalendarProvider provider;
    const LoadFigures first = timedAccess(provider);
    printOne("first read (requestAccess)", first.milliseconds);
    printOne("  longest main-thread gap meanwhile", first.longestGap);
    const QDateTime day(QDate::currentDate().addDays(3), QTime(12, 0));
    print("store query of one day", storeQueries(provider, day, 200));
    print("loadEvents one day", dayLoads(provider, day, 200));
    std::printf("  the day shows %lld events\n", qint64(provider.events().size()));

    const QDateTime farDay(QDate::currentDate().addYears(7), QTime(12, 0));
    QElapsedTimer timer;
    timer.start();
    provider.loadEvents(farDay);
    printOne("loadEvents a day 7 years on, first time (one month made)", timer.nsecsElapsed() / 1e6);
    print("loadEvents a day 7 years on, afterwards", dayLoads(provider, farDay, 200));
    std::printf("  the day shows %lld events\n", qint64(provider.events().size()));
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
    // An argument picks one part: "vdir" or "evolution".
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only.isEmpty() || only == QLatin1String("vdir")) {
        benchVdir(home.path());
        QDir(home.path() + QStringLiteral("/.calendars")).removeRecursively();
    }
    if (only.isEmpty() || only == QLatin1String("evolution"))
        benchEvolution(home.path());
    return 0;
}
