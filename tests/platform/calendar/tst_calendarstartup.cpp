// The first load of a process, started many times over: libical's zone data is filled in once
// per process, while the first files are parsed on several threads, so a fault there shows only
// in some starts. Each start is a fresh process (this test run again as a child).

#include "CalendarFixture.h"
#include "TestSupport.h"

#include "platform/calendar/EventStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <memory>

using hourlet::platform::calendar::Event;
using hourlet::platform::calendar::EventStore;
using hourlet::test::CalendarFixture;

namespace {

const char* const childVariable = "HOURLET_TEST_CALENDAR_START";
const QDate day(2024, 5, 10);

// The child: loads the calendars of $HOME once and prints each event of the day as
// "identifier HH:mm" in UTC (the child runs with TZ=UTC).
int loadOnce(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    EventStore store;
    if (!hourlet::test::waitFor(store.requestFullAccessToEvents(), 60000))
        return 2;
    const QDateTime start(day, QTime(0, 0), Qt::UTC);
    for (const Event& event : store.events(store.predicateForEvents(start, start.addDays(1))))
        std::printf("%s %s\n", qPrintable(event.eventIdentifier),
                    qPrintable(event.startDate.toUTC().toString(QStringLiteral("HH:mm"))));
    return 0;
}

// A file of one event at 08:00 UTC on the day, written with a DTSTAMP in UTC as every
// calendar program writes one.
QByteArray eventFile(const QByteArray& uid, const QByteArray& start)
{
    return CalendarFixture::event({"UID:" + uid, "DTSTAMP:20240401T120000Z", "SUMMARY:Meeting", start,
                                   "DURATION:PT1H"});
}

} // namespace

class TestCalendarStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyStartReadsEveryZone_data();
    void everyStartReadsEveryZone();
};

void TestCalendarStartup::everyStartReadsEveryZone_data()
{
    QTest::addColumn<QByteArray>("zonedStart");
    QTest::addColumn<QString>("zonedClock");
    // The zone is looked up while other threads parse times in UTC; a lookup that misses reads
    // the event as floating, two hours late.
    QTest::newRow("a known zone beside UTC times") << QByteArray("DTSTART;TZID=Europe/Berlin:20240510T100000")
                                                   << QStringLiteral("08:00");
    // A zone libical does not know is searched for through its whole list of zones; it reads as
    // floating, on the UTC clock of the child.
    QTest::newRow("an unknown zone beside UTC times") << QByteArray("DTSTART;TZID=Nowhere/Atlantis:20240510T080000")
                                                      << QStringLiteral("08:00");
}

void TestCalendarStartup::everyStartReadsEveryZone()
{
    QFETCH(QByteArray, zonedStart);
    QFETCH(QString, zonedClock);

    CalendarFixture fixture;
    QStringList expected;
    constexpr int files = 200;
    for (int index = 0; index < files; ++index) {
        const bool zoned = index % 2 == 0;
        const QByteArray uid = (zoned ? "zoned-" : "utc-") + QByteArray::number(index);
        fixture.writeItem(QStringLiteral("work"), QString::fromLatin1(uid) + QStringLiteral(".ics"),
                          eventFile(uid, zoned ? zonedStart : QByteArray("DTSTART:20240510T080000Z")));
        expected.append(QStringLiteral("vdir:work:") + QString::fromLatin1(uid) + QLatin1Char(' ')
                        + (zoned ? zonedClock : QStringLiteral("08:00")));
    }
    std::sort(expected.begin(), expected.end());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    // Freed memory is overwritten, so that a read of it shows.
    environment.insert(QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("165"));

    // Fresh processes, a few at a time: libical's state lasts as long as its process. As many
    // starts as a minute allows, within bounds: a sanitized build starts far more slowly.
    constexpr int leastStarts = 30;
    constexpr int mostStarts = 150;
    constexpr int atOnce = 6;
    QElapsedTimer timer;
    timer.start();
    int finished = 0;
    while (finished < leastStarts || (finished < mostStarts && timer.elapsed() < 60000)) {
        std::vector<std::unique_ptr<QProcess>> children;
        for (int index = 0; index < atOnce && finished + index < mostStarts; ++index) {
            auto child = std::make_unique<QProcess>();
            child->setProcessEnvironment(environment);
            child->start(QCoreApplication::applicationFilePath(), {});
            children.push_back(std::move(child));
        }
        for (const std::unique_ptr<QProcess>& child : children) {
            const QString start = QStringLiteral("start %1").arg(++finished);
            QVERIFY2(child->waitForFinished(60000), qPrintable(start + QStringLiteral(" did not end")));
            QVERIFY2(child->exitStatus() == QProcess::NormalExit,
                     qPrintable(start + QStringLiteral(" crashed: ")
                                + QString::fromUtf8(child->readAllStandardError()).right(2000)));
            QVERIFY2(child->exitCode() == 0,
                     qPrintable(start + QStringLiteral(" failed: ")
                                + QString::fromUtf8(child->readAllStandardError()).right(2000)));
            QStringList lines = QString::fromUtf8(child->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            std::sort(lines.begin(), lines.end());
            if (lines != expected) {
                QStringList wrong;
                for (const QString& line : lines) {
                    if (!expected.contains(line))
                        wrong.append(line);
                }
                QFAIL(qPrintable(start + QStringLiteral(": %1 of %2 events, misplaced: %3")
                                             .arg(lines.size())
                                             .arg(expected.size())
                                             .arg(wrong.mid(0, 5).join(QStringLiteral(", ")))));
            }
        }
    }
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(childVariable))
        return loadOnce(argc, argv);
    QTEST_QAPP_SETUP(QCoreApplication)
    TestCalendarStartup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_calendarstartup.moc"
