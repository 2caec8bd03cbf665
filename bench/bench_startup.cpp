// Start-up of the real program in demo mode, timed from outside: the process is started on a
// private X server and timed until it reports its first painted frame; then its resident memory
// is read. Beside it, in the same run, the same measurement of a bare Qt window (this executable
// with --bare-window), the floor any Qt Widgets program on this machine starts from.
//
// Run by hand: build/bench/bench_startup [runs]

#include "DesktopSession.h"

#include "window/FirstFrameProbe.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTextStream>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <optional>

using hourlet::window::FirstFrameProbe;
using hourlet::e2e::DesktopSession;

namespace {

struct Sample {
    double seconds = 0;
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
                              const QProcessEnvironment& extra)
{
    QProcessEnvironment env = extra;
    env.insert(QString::fromLatin1(FirstFrameProbe::environmentVariable), QStringLiteral("1"));
    QElapsedTimer clock;
    clock.start();
    if (!session.launch(program, arguments, env))
        return std::nullopt;
    QProcess& process = session.program();
    QByteArray output;
    while (!output.contains(FirstFrameProbe::message)) {
        if (clock.elapsed() > 20000 || process.state() != QProcess::Running)
            return std::nullopt;
        process.waitForReadyRead(50);
        output += process.readAllStandardOutput();
    }
    Sample sample;
    sample.seconds = clock.nsecsElapsed() / 1e9;
    // Memory once the demo day has loaded and the first frames are out.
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

void report(const char* name, const QList<Sample>& samples)
{
    QList<double> seconds;
    QList<double> memory;
    for (const Sample& s : samples) {
        seconds.append(s.seconds);
        memory.append(double(s.residentKiB));
    }
    std::printf("%-28s runs %lld  first frame: median %.3f s  min %.3f s  max %.3f s  resident: median %.1f MiB\n", name,
                static_cast<long long>(samples.size()), median(seconds), *std::min_element(seconds.begin(), seconds.end()),
                *std::max_element(seconds.begin(), seconds.end()), median(memory) / 1024.0);
}

int bareWindow(int argc, char* argv[])
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(1440, 900);
    FirstFrameProbe::installIfRequested(&window);
    window.show();
    return application.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1 && QByteArray(argv[1]) == "--bare-window")
        return bareWindow(argc, argv);

    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(3, QByteArray(argv[1]).toInt()) : 9;

    DesktopSession session;
    if (!session.start()) {
        std::fprintf(stderr, "cannot start Xvfb: %s\n", qPrintable(session.error()));
        return 1;
    }
    QProcessEnvironment demo;
    demo.insert(QStringLiteral("HOURLET_DEMO"), QStringLiteral("1"));

    // The first launch in a new home creates the demo schedule; it is reported on its own.
    const auto cold = measure(session, QStringLiteral(HOURLET_BINARY), {}, demo);
    if (!cold) {
        std::fprintf(stderr, "hourlet did not report a first frame: %s\n", qPrintable(session.error()));
        return 1;
    }
    QList<Sample> hourlet;
    QList<Sample> bare;
    for (int i = 0; i < runs; ++i) {
        const auto bareSample = measure(session, QCoreApplication::applicationFilePath(), {QStringLiteral("--bare-window")}, {});
        const auto sample = measure(session, QStringLiteral(HOURLET_BINARY), {}, demo);
        if (!sample || !bareSample) {
            std::fprintf(stderr, "a run reported no first frame: %s\n", qPrintable(session.error()));
            return 1;
        }
        hourlet.append(*sample);
        bare.append(*bareSample);
    }
    report("bare Qt window (floor)", bare);
    report("hourlet, demo mode", hourlet);
    std::printf("%-28s first frame %.3f s, resident %.1f MiB\n", "hourlet, first launch", cold->seconds,
                cold->residentKiB / 1024.0);
    const double goal = 0.5;
    const double medianSeconds = [&] {
        QList<double> s;
        for (const Sample& x : hourlet)
            s.append(x.seconds);
        return median(s);
    }();
    std::printf("goal: first frame under %.1f s: %s\n", goal, medianSeconds < goal ? "met" : "NOT met");
    return 0;
}
