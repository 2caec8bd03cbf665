// The desktop portal's colour-scheme setting as a program of its own, for the program under test
// to find on the session bus it is given (DBUS_SESSION_BUS_ADDRESS), as it finds the real one.
// It takes the portal's name with the value given as its argument (0 no preference, 1 dark,
// 2 light) and prints "ready"; each number read from standard input then becomes the value,
// announced on the bus, and is confirmed with "set <number>". Every read of the setting by a
// client prints "read". It ends when its input closes.
#include "dbus/FakeDesktopPortal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    hourlet::test::FakeDesktopPortal portal(address);
    portal.onRead = [] {
        std::printf("read\n");
        std::fflush(stdout);
    };
    portal.setColorScheme(argc > 1 ? QByteArray(argv[1]).toUInt() : 0);
    if (address.isEmpty() || !portal.start()) {
        std::fprintf(stderr, "cannot take the portal's name on %s\n", qPrintable(address));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, count);
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            bool isNumber = false;
            const uint value = line.toUInt(&isNumber);
            if (!isNumber)
                continue;
            portal.setColorScheme(value);
            std::printf("set %u\n", value);
            std::fflush(stdout);
        }
    });
    return application.exec();
}
