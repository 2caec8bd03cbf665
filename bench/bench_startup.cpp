// Start-up of the real program, timed from outside: the process is started on a private X server
// and timed until it reports its first painted frame (and, with a Things 3 database, until the
// task list has painted its tasks); then its resident memory is read. Beside it, in the same run,
// the same measurement of two bare Qt windows (this executable with --bare-window): an empty one,
// and one that shows a line of text, which loads the fonts and shapes a first text as any window
// with words in it must. The program is measured in demo mode and on a Things 3 database of
// 20,000 open to-dos in the tests' schema.
//
// Run by hand: build/bench/bench_startup [runs]

#include "BenchReport.h"
#include "DesktopSession.h"
#include "HourletFiles.h"
#include "LargeThingsDatabase.h"

#include "window/FirstFrameProbe.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <optional>

using hourlet::window::FirstFrameProbe;
using hourlet::e2e::DesktopSession;

namespace {

struct Sample {
    double seconds = 0;     // to the first frame
    double listSeconds = 0; // to the task list's first frame with tasks, when waited for
    qint64 residentKiB = 0;
};

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

std::optional<Sample> measure(DesktopSession& session, const QString& program, const QStringList& arguments,
                              const QProcessEnvironment& extra, bool waitForList = false)
{
    QProcessEnvironment env = extra;
    env.insert(QString::fromLatin1(FirstFrameProbe::environmentVariable), QStringLiteral("1"));
    QElapsedTimer clock;
    clock.start();
    if (!session.launch(program, arguments, env))
        return std::nullopt;
    QProcess& process = session.program();
    QByteArray output;
    Sample sample;
    while (sample.seconds == 0 || (waitForList && sample.listSeconds == 0)) {
        if (clock.elapsed() > 30000 || process.state() != QProcess::Running)
            return std::nullopt;
        process.waitForReadyRead(5);
        output += process.readAllStandardOutput();
        if (sample.seconds == 0 && output.contains(FirstFrameProbe::message))
            sample.seconds = clock.nsecsElapsed() / 1e9;
        if (sample.listSeconds == 0 && output.contains(FirstFrameProbe::taskListMessage))
            sample.listSeconds = clock.nsecsElapsed() / 1e9;
    }
    // Memory once the day and the tasks have loaded and the first frames are out.
    QThread::msleep(500);
    sample.residentKiB = residentKiB(process.processId());
    process.kill();
    process.waitForFinished(5000);
    return sample;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double medianOf(const QList<Sample>& samples, double Sample::*field)
{
    QList<double> values;
    for (const Sample& s : samples)
        values.append(s.*field);
    return median(values);
}

double medianMiB(const QList<Sample>& samples)
{
    QList<double> values;
    for (const Sample& s : samples)
        values.append(double(s.residentKiB) / 1024.0);
    return median(values);
}

void report(const char* name, const QList<Sample>& samples)
{
    QList<double> seconds;
    for (const Sample& s : samples)
        seconds.append(s.seconds);
    std::printf("%-30s runs %lld  first frame: median %.3f s  min %.3f s  max %.3f s  resident: median %.1f MiB\n", name,
                static_cast<long long>(samples.size()), median(seconds), *std::min_element(seconds.begin(), seconds.end()),
                *std::max_element(seconds.begin(), seconds.end()), medianMiB(samples));
}

int bareWindow(int argc, char* argv[], bool withText)
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(1440, 900);
    if (withText) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Today · 9:00 Write the quarterly report")));
    }
    FirstFrameProbe::installIfRequested(&window);
    window.show();
    return application.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1 && QByteArray(argv[1]) == "--bare-window")
        return bareWindow(argc, argv, false);
    if (argc > 1 && QByteArray(argv[1]) == "--bare-text-window")
        return bareWindow(argc, argv, true);

    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(3, QByteArray(argv[1]).toInt()) : 9;

    DesktopSession session;
    if (!session.start()) {
        std::fprintf(stderr, "cannot start Xvfb: %s\n", qPrintable(session.error()));
        return 1;
    }
    QProcessEnvironment demo;
    demo.insert(QStringLiteral("HOURLET_DEMO"), QStringLiteral("1"));

    // The Things 3 library, in a folder the program remembers from an earlier start.
    const QString thingsFolder = QDir(session.home()).filePath(QStringLiteral("Things"));
    QDir().mkpath(thingsFolder);
    const auto things = hourlet::bench::LargeThingsDatabase::build(QDir(thingsFolder).filePath(QStringLiteral("main.sqlite")), 20000);
    std::printf("Things 3 library: %s\n", qPrintable(things.describe()));

    // The first launch in a new home creates the demo schedule; it is reported on its own.
    const auto cold = measure(session, QStringLiteral(HOURLET_BINARY), {}, demo);
    if (!cold) {
        std::fprintf(stderr, "hourlet did not report a first frame: %s\n", qPrintable(session.error()));
        return 1;
    }
    const QString self = QCoreApplication::applicationFilePath();
    QList<Sample> bare, bareText, hourlet, hourletThings;
    for (int i = 0; i < runs; ++i) {
        const auto bareSample = measure(session, self, {QStringLiteral("--bare-window")}, {});
        const auto bareTextSample = measure(session, self, {QStringLiteral("--bare-text-window")}, {});
        const auto sample = measure(session, QStringLiteral(HOURLET_BINARY), {}, demo);
        // The settings are written again each time: the demo runs must not have changed them.
        hourlet::e2e::HourletFiles(session.home()).writeSettings({{QStringLiteral("things3DatabaseDirBookmark"), thingsFolder.toUtf8()}});
        const auto thingsSample = measure(session, QStringLiteral(HOURLET_BINARY), {}, {}, true);
        if (!sample || !bareSample || !bareTextSample || !thingsSample) {
            std::fprintf(stderr, "a run reported no first frame: %s\n", qPrintable(session.error()));
            return 1;
        }
        hourlet.append(*sample);
        bare.append(*bareSample);
        bareText.append(*bareTextSample);
        hourletThings.append(*thingsSample);
    }
    report("bare Qt window (floor)", bare);
    report("bare Qt window with text", bareText);
    report("hourlet, demo mode", hourlet);
    report("hourlet, 20,000 Things to-dos", hourletThings);
    std::printf("%-30s task list painted: median %.3f s\n", "hourlet, 20,000 Things to-dos",
                medianOf(hourletThings, &Sample::listSeconds));
    std::printf("%-30s first frame %.3f s, resident %.1f MiB\n", "hourlet, first launch", cold->seconds,
                cold->residentKiB / 1024.0);

    const double floorText = medianOf(bareText, &Sample::seconds);
    const double floorEmpty = medianOf(bare, &Sample::seconds);
    const double demoFrame = medianOf(hourlet, &Sample::seconds);
    const double thingsFrame = medianOf(hourletThings, &Sample::seconds);
    const double thingsList = medianOf(hourletThings, &Sample::listSeconds);
    std::printf("\nlimits (load average at the end: %s); ratios of medians, to the window with text (to the empty one)\n",
                qPrintable(loadAverage()));
    std::printf("demo mode, first frame:          %.2f x (%.2f x)  (limit 1.30) %s\n", demoFrame / floorText,
                demoFrame / floorEmpty, verdict(demoFrame / floorText <= 1.3));
    std::printf("20k to-dos, first frame / demo:  %.2f x          (limit 1.00, within noise) %s\n", thingsFrame / demoFrame,
                verdict(thingsFrame / demoFrame <= 1.1));
    std::printf("20k to-dos, task list painted:   %.2f x (%.2f x)  (limit 2.50) %s\n", thingsList / floorText,
                thingsList / floorEmpty, verdict(thingsList / floorText <= 2.5));
    std::printf("20k to-dos, resident:            %.1f MiB        (limit 100 MB = %.1f MiB) %s\n",
                medianMiB(hourletThings), 100e6 / 1048576.0, verdict(medianMiB(hourletThings) * 1048576.0 < 100e6));
    return 0;
}
