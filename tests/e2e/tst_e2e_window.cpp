#include "DesktopSession.h"

#include <QTest>

using hourlet::e2e::DesktopSession;
using hourlet::e2e::imageStats;

class TestE2eWindow : public QObject {
    Q_OBJECT

private slots:
    void demoWindowSettingsDarkAndQuit()
    {
        DesktopSession session;
        QVERIFY2(session.start(), qPrintable(session.error()));
        QProcessEnvironment demo;
        demo.insert(QStringLiteral("HOURLET_DEMO"), QStringLiteral("1"));
        QVERIFY2(session.launch(QStringLiteral(HOURLET_BINARY), {}, demo), qPrintable(session.error()));

        const auto main = session.waitForWindow(QStringLiteral("^Hourlet$"));
        QVERIFY2(main, qPrintable(session.error() + session.program().readAllStandardError()));
        QTest::qWait(1000); // let the demo day load and paint

        const QImage light = session.screenshot(*main);
        DesktopSession::keep(light, QStringLiteral("main-light"));
        QVERIFY2(!light.isNull(), qPrintable(session.error()));
        QCOMPARE(light.size(), QSize(1440, 900));
        const auto lightStats = imageStats(light);
        // Drawn, not blank: several colours, mostly light.
        QVERIFY2(lightStats.distinctColours > 8, qPrintable(QString::number(lightStats.distinctColours)));
        QVERIFY2(lightStats.meanLuminance > 150, qPrintable(QString::number(lightStats.meanLuminance)));

        // Settings by its key; the Settings window opens with the focus on its first control,
        // and one step back from there is the last one: the "Dark" segment.
        QVERIFY2(session.key(*main, {QStringLiteral("ctrl+comma")}), qPrintable(session.error()));
        const auto settings = session.waitForWindow(QStringLiteral("^Settings$"));
        QVERIFY2(settings, qPrintable(session.error()));
        QTest::qWait(300);
        QVERIFY2(session.key(*settings, {QStringLiteral("shift+Tab"), QStringLiteral("space")}), qPrintable(session.error()));

        QImage dark;
        QDeadlineTimer deadline(10000);
        double darkLuminance = lightStats.meanLuminance;
        while (!deadline.hasExpired()) {
            QTest::qWait(200);
            dark = session.screenshot(*main);
            darkLuminance = imageStats(dark).meanLuminance;
            if (darkLuminance < lightStats.meanLuminance / 2)
                break;
        }
        DesktopSession::keep(dark, QStringLiteral("main-dark"));
        QVERIFY2(darkLuminance < lightStats.meanLuminance / 2,
                 qPrintable(QStringLiteral("light %1, dark %2").arg(lightStats.meanLuminance).arg(darkLuminance)));
        const QImage settingsShot = session.screenshot(*settings);
        DesktopSession::keep(settingsShot, QStringLiteral("settings-dark"));
        QVERIFY(imageStats(settingsShot).meanLuminance < 128);

        QVERIFY2(session.key(*main, {QStringLiteral("ctrl+q")}), qPrintable(session.error()));
        const auto status = session.waitForExit(10000);
        QVERIFY2(status, "the program did not end after Ctrl+Q");
        QCOMPARE(*status, 0);
    }
};

QTEST_GUILESS_MAIN(TestE2eWindow)
#include "tst_e2e_window.moc"
