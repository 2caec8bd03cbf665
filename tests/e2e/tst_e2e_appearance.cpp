// The appearance "Auto" on the real program: it follows the desktop's light or dark preference
// as a desktop portal in another process announces it on the session bus, while it runs.
#include "DesktopSession.h"
#include "PlannerSession.h"
#include "ThingsDatabaseBuilder.h"
#include "dbus/PrivateSessionBus.h"

#include <QColor>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace hourlet::e2e;
using hourlet::test::PrivateSessionBus;

namespace {

// Weighted brightness on the 0–255 scale; the checks below call a colour dark under 80 and light
// over 170, so a mid grey such as 128 counts as neither and keeps a wait going.
double luminance(QColor colour)
{
    return 0.299 * colour.red() + 0.587 * colour.green() + 0.114 * colour.blue();
}

// A program's standard output, read line by line as it comes.
class OutputLines {
public:
    explicit OutputLines(QProcess& process) : m_process(process) {}

    // Waits for the line; lines before it are passed over.
    bool waitFor(const QByteArray& line, int timeoutMs = 10000)
    {
        // Polls until the line arrives or time runs out. The buffer lives in the object, so a line
        // cut off at the end of one read waits for its rest. Every line examined is removed,
        // including passed-over ones, so each later wait sees only output that came after the
        // matched line.
        return hourlet::e2e::waitFor(
            [&] {
                m_buffer += m_process.readAllStandardOutput();
                qsizetype end = 0;
                while ((end = m_buffer.indexOf('\n')) >= 0) {
                    // trimmed drops the newline's carriage return and spaces so the comparison is
                    // exact.
                    const QByteArray next = m_buffer.left(end).trimmed();
                    m_buffer.remove(0, end + 1);
                    if (next == line)
                        return true;
                }
                return false;
            },
            timeoutMs);
    }

private:
    QProcess& m_process;
    QByteArray m_buffer;
};

} // namespace

class TestE2eAppearance : public QObject {
    Q_OBJECT

    std::unique_ptr<PlannerSession> m_run;

private slots:
    void init() { m_run = std::make_unique<PlannerSession>(); }

    void cleanup()
    {
        m_run->keepShotsOfScenario();
        m_run.reset();
    }

    void autoFollowsTheDesktopWhileRunning()
    {
        // The bus must be running first, because both the portal and the program are given its
        // address.
        PrivateSessionBus bus(false);
        QVERIFY2(bus.isRunning(), qPrintable(bus.error()));
        QVERIFY2(m_run->start(), qPrintable(m_run->error()));
        m_run->files().writeSettings({{QStringLiteral("showCurrentTimeLine"), false}});
        m_run->things(); // no tasks: nothing is drawn on the grid

        // The desktop states no preference at first.
        QProcess portal;
        QProcessEnvironment portalEnvironment = QProcessEnvironment::systemEnvironment();
        portalEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        portalEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        portal.setProcessEnvironment(portalEnvironment);
        portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Argument 0 starts the portal with no preference, which the first check expects to look
        // light.
        portal.start(QStringLiteral(HOURLET_DESKTOP_PORTAL), {QStringLiteral("0")});
        OutputLines portalSays(portal);
        QVERIFY2(portalSays.waitFor("ready"), "the desktop portal did not take its name");

        QProcessEnvironment onTheBus;
        onTheBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        QVERIFY2(m_run->launch(true, 9, onTheBus), qPrintable(m_run->error()));
        // Waiting for "read" makes sure the program has asked the portal before any colour is
        // judged, so a light first picture is not merely the program's default before it asks.
        QVERIFY2(portalSays.waitFor("read"), "the program never read the desktop's preference");

        DesktopSession& desktop = m_run->desktop();
        // Opens Settings so a second window is checked as well; both must follow the preference.
        QVERIFY(desktop.key(m_run->window(), {QStringLiteral("ctrl+comma")}));
        const auto settings = desktop.waitForWindow(QStringLiteral("^Settings$"));
        QVERIFY2(settings, qPrintable(m_run->error()));
        QVERIFY2(!desktop.settledScreenshot(*settings).isNull(), "the Settings window was not drawn");

        // Between the hour lines, right of the hour labels; and the Settings window's corner.
        const QPoint inGrid = m_run->grid().pointAt(12 * 60 + 15, 120);
        const QPoint inSettings(3, 3);
        QColor grid;
        QColor settingsColour;
        // Keeps the colours last read in outer variables so a failure message can print them.
        const auto shows = [&](bool dark) {
            grid = desktop.screenshot(m_run->window()).pixelColor(inGrid);
            settingsColour = desktop.screenshot(*settings).pixelColor(inSettings);
            const auto matches = [dark](QColor colour) { return dark ? luminance(colour) < 80 : luminance(colour) > 170; };
            return matches(grid) && matches(settingsColour);
        };
        QVERIFY2(waitFor([&] { return shows(false); }, 5000),
                 qPrintable(QStringLiteral("no preference: grid %1, Settings %2").arg(grid.name(), settingsColour.name())));

        struct Step {
            uint value;
            bool dark;
        };
        // Dark, light, dark, then no preference: each step differs from the one before, so every
        // wait needs a visible change, and the last one checks that 0 falls back to light.
        for (const Step step : {Step{1, true}, Step{2, false}, Step{1, true}, Step{0, false}}) {
            const QByteArray value = QByteArray::number(step.value);
            portal.write(value + '\n');
            QVERIFY2(portalSays.waitFor("set " + value), "the desktop portal took no new value");
            const bool followed = waitFor([&] { return shows(step.dark); }, 5000);
            // The shots are taken before the verdict so a failed step still has pictures in the
            // report.
            m_run->shot(QStringLiteral("color-scheme-") + QString::number(step.value));
            desktop.shoot(QStringLiteral("settings-color-scheme-") + QString::number(step.value), *settings);
            QVERIFY2(followed, qPrintable(QStringLiteral("color-scheme %1 should look %2: grid %3, Settings %4\n%5")
                                              .arg(step.value)
                                              .arg(step.dark ? "dark" : "light", grid.name(), settingsColour.name(),
                                                   desktop.programErrors())));
        }
        QVERIFY2(!desktop.programErrors().contains(QStringLiteral("light or dark preference")),
                 qPrintable(desktop.programErrors()));

        // Closing its input makes the portal's read return nothing, which ends it.
        portal.closeWriteChannel();
        QVERIFY(portal.waitForFinished(5000));
        QCOMPARE(m_run->quit(), std::optional<int>(0));
    }
};

QTEST_GUILESS_MAIN(TestE2eAppearance)
#include "tst_e2e_appearance.moc"
