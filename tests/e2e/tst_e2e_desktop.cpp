/*
 * Runs the real program next to other things on one desktop and checks what it does there. init
 * gives each scenario a fresh PlannerSession, and cleanup keeps its shots and then destroys it, so
 * no X server, home or program outlives a scenario. startWithTasks brings up the common case of
 * one task in the Things database and a located grid. startAgain runs a second copy under the same
 * environment and home, and focusedWindow and stackingOrder read the X server's view of focus and
 * stacking through xdotool and xwininfo. The unusable-display scenario sets up its own environment
 * and skips the session entirely.
 */
#include "PlannerSession.h"
#include "ThingsDatabaseBuilder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <memory>

using namespace hourlet::e2e;
using hourlet::test::ThingsTaskRow;

// The real program among the other things on a desktop: a second start of it, a start after it
// was killed, a display that is not there, its schedule file copied after it quit, and a task
// dragged into another program.
class TestE2eDesktop : public QObject {
    Q_OBJECT

    std::unique_ptr<PlannerSession> m_run;
    // The task UUID that addTask returns, compared with the dragged payload.
    QString m_flights;

    // Settings and the task must be written before launch, because launch starts the program that
    // reads them.
    bool startWithTasks(const QProcessEnvironment& extra = {})
    {
        if (!m_run->start())
            return false;
        m_run->files().writeSettings({{QStringLiteral("showCurrentTimeLine"), false}});
        m_flights = m_run->things().addTask(ThingsTaskRow{.title = QStringLiteral("Book the flights"), .start = 0});
        return m_run->launch(true, 9, extra);
    }

    // Another start of the program on the same desktop and home; its exit status, or nothing
    // when it did not end in time.
    std::optional<int> startAgain(const QProcessEnvironment& extra, QString* errors)
    {
        QProcess second;
        second.setProcessEnvironment(m_run->desktop().environment(extra));
        second.setWorkingDirectory(m_run->desktop().home());
        second.start(QStringLiteral(HOURLET_BINARY), {});
        // Standard error is read before any kill, so the failure message has what the program
        // said.
        const bool ended = second.waitForFinished(15000);
        *errors = QString::fromLocal8Bit(second.readAllStandardError());
        if (!ended) {
            second.kill();
            second.waitForFinished(5000);
            return std::nullopt;
        }
        // A crash is reported like a timeout, as nothing.
        if (second.exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        return second.exitCode();
    }

    std::optional<QString> focusedWindow()
    {
        // Returns the focused window's ID trimmed of its newline; callers compare it as a string
        // with the session's window IDs.
        const auto focused = m_run->desktop().xdotool({QStringLiteral("getwindowfocus")});
        if (!focused)
            return std::nullopt;
        return focused->trimmed();
    }

    // The top-level windows of the screen from the bottom of the stack to the top.
    QStringList stackingOrder()
    {
        // Only visible windows titled exactly Hourlet or Settings count; other windows in the tree
        // are skipped.
        const auto listed = m_run->desktop().xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                      QStringLiteral("--name"), QStringLiteral("^(Hourlet|Settings)$")});
        QProcess tree;
        tree.setProcessEnvironment(m_run->desktop().environment());
        tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
        // Either tool failing gives an empty list, so every endsWith check then fails.
        if (!listed || !tree.waitForFinished(10000))
            return {};
        const QStringList ours = listed->split(u'\n', Qt::SkipEmptyParts);
        QStringList order;
        // xwininfo lists the children from the top of the stack down, with hexadecimal IDs.
        for (const QString& line : QString::fromLocal8Bit(tree.readAllStandardOutput()).split(u'\n')) {
            bool ok = false;
            // The hexadecimal ID is turned into decimal to match xdotool's list; prepending
            // reverses xwininfo's top-down order, so the topmost window ends up last.
            const qulonglong id = line.trimmed().section(u' ', 0, 0).toULongLong(&ok, 16);
            if (ok && ours.contains(QString::number(id)))
                order.prepend(QString::number(id));
        }
        return order;
    }

private slots:
    void init() { m_run = std::make_unique<PlannerSession>(); }

    void cleanup()
    {
        m_run->keepShotsOfScenario();
        m_run.reset();
    }

    void secondStartRaisesTheFirst()
    {
        // In demo mode a second program would start the demo schedule afresh under the first.
        QProcessEnvironment demo;
        demo.insert(QStringLiteral("HOURLET_DEMO"), QStringLiteral("1"));
        QVERIFY2(m_run->start(), qPrintable(m_run->error()));
        m_run->files().writeSettings({{QStringLiteral("showCurrentTimeLine"), false}});
        // Launched without locating the grid; the demo schedule is checked through its file
        // instead.
        QVERIFY2(m_run->launch(false, 9, demo), qPrintable(m_run->error()));
        // The demo day is seeded once its file is loaded: the count of blocks that holds still.
        qsizetype demoBlocks = -1;
        QElapsedTimer steady;
        // The timer restarts whenever the count changes, so this passes once a positive count has
        // held for 300 ms; an unreadable file counts as -1 and keeps it waiting.
        QVERIFY2(waitFor(
                     [&] {
                         const auto blocks = m_run->files().standaloneBlocks(true);
                         const qsizetype count = blocks ? blocks->size() : -1;
                         if (count != demoBlocks)
                             steady.start();
                         demoBlocks = count;
                         return demoBlocks > 0 && steady.elapsed() >= 300;
                     },
                     15000),
                 qPrintable(m_run->files().lastError()));
        // Ctrl+N adds one standalone block, so the count must rise by exactly one.
        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("ctrl+n")}));
        QVERIFY2(waitFor([&] { return m_run->files().standaloneBlocks(true)->size() == demoBlocks + 1; }, 5000),
                 qPrintable(describe(*m_run->files().standaloneBlocks(true))));

        // The Settings window over the main window, with the focus.
        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("ctrl+comma")}));
        const auto settings = m_run->desktop().waitForWindow(QStringLiteral("^Settings$"));
        QVERIFY2(settings, qPrintable(m_run->error()));
        // Settings is focused and on top before the second start, so the later checks show the
        // main window really came forward.
        QVERIFY(m_run->desktop().focus(*settings));
        QCOMPARE(focusedWindow(), settings);
        QVERIFY2(stackingOrder().endsWith(*settings), qPrintable(stackingOrder().join(u' ')));
        m_run->desktop().shoot(QStringLiteral("01-settings-in-front"));

        QString errors;
        const auto status = startAgain(demo, &errors);
        QVERIFY2(status, qPrintable(QStringLiteral("the second start did not end: ") + errors));
        QVERIFY2(*status == 0, qPrintable(QStringLiteral("exit status %1: %2").arg(*status).arg(errors)));

        // The first program brought its main window to the front and kept its schedule.
        QVERIFY2(waitFor([&] { return focusedWindow() == m_run->window(); }, 5000),
                 qPrintable(QStringLiteral("focus on %1, main window %2").arg(focusedWindow().value_or(QString()), m_run->window())));
        QVERIFY2(waitFor([&] { return stackingOrder().endsWith(m_run->window()); }, 5000),
                 qPrintable(stackingOrder().join(u' ')));
        m_run->desktop().shoot(QStringLiteral("02-main-in-front"));
        QVERIFY(m_run->desktop().programRunning());
        // After a second's pause the count must still be one above the demo's, so the second start
        // did not seed the demo day again. The next Ctrl+N shows the first program still takes
        // keys.
        QTest::qWait(1000);
        QCOMPARE(m_run->files().standaloneBlocks(true)->size(), demoBlocks + 1);
        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("ctrl+n")}));
        QVERIFY2(waitFor([&] { return m_run->files().standaloneBlocks(true)->size() == demoBlocks + 2; }, 5000),
                 qPrintable(describe(*m_run->files().standaloneBlocks(true))));
    }

    void aKilledProgramsLockIsTakenOver()
    {
        QVERIFY2(startWithTasks(), qPrintable(m_run->error()));
        // Killing leaves the lock file behind, which the next line confirms, so the relaunch must
        // take over a stale lock.
        m_run->desktop().program().kill();
        QVERIFY(m_run->desktop().program().waitForFinished(5000));
        QVERIFY(QFile::exists(QDir(m_run->files().dataFolder()).filePath(QStringLiteral("hourlet.lock"))));

        QVERIFY2(m_run->launch(), qPrintable(m_run->error()));
        // The new lock is held: one more start only brings this one forward.
        QString errors;
        const auto status = startAgain({}, &errors);
        // Comparing the optional with 0 also fails when the second start did not end.
        QVERIFY2(status == 0, qPrintable(errors));
        QVERIFY(m_run->desktop().programRunning());
        const auto quitStatus = m_run->quit();
        QVERIFY2(quitStatus == 0, qPrintable(m_run->error()));
    }

    void aDisplayThatCannotBeUsedIsReportedAndEnds_data()
    {
        QTest::addColumn<bool>("wayland");
        QTest::newRow("X display without a server") << false;
        QTest::newRow("Wayland session without Qt's Wayland plugin") << true;
    }

    void aDisplayThatCannotBeUsedIsReportedAndEnds()
    {
        QFETCH(bool, wayland);
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // These are removed so the program sees only the display set below and does not run the
        // demo.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "HOURLET_DEMO"})
            environment.remove(QString::fromLatin1(name));
        // A temporary home and XDG folders keep the program's settings and data away from the
        // user's.
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));

        QString program = QStringLiteral(HOURLET_BINARY);
        QString expected;
        if (wayland) {
            // A desktop whose Qt lacks the Wayland plugin: a copy of the program whose qt.conf names
            // a plugin folder with the X11 plugin only.
            program = home.filePath(QStringLiteral("hourlet"));
            // The copy lives in the temporary home so a qt.conf beside it sets where it looks for
            // plugins, which a copy elsewhere would not pick up.
            QVERIFY(QFile::copy(QStringLiteral(HOURLET_BINARY), program));
            QVERIFY(QFile::setPermissions(program, QFile::permissions(QStringLiteral(HOURLET_BINARY))));
            const QString platforms = home.filePath(QStringLiteral("plugins/platforms"));
            QVERIFY(QDir().mkpath(platforms));
            // Only the X11 plugin is linked in, so the program can load no Wayland platform
            // plugin.
            const QString xcb = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqxcb.so");
            QVERIFY2(QFile::link(xcb, platforms + QStringLiteral("/libqxcb.so")), qPrintable(xcb));
            QFile conf(home.filePath(QStringLiteral("qt.conf")));
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("[Paths]\nPlugins=" + QFile::encodeName(home.filePath(QStringLiteral("plugins"))) + '\n');
            conf.close();
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-hourlet-test"));
            environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
            expected = QStringLiteral("Hourlet cannot open its window: the Wayland display server at "
                                      "WAYLAND_DISPLAY=wayland-hourlet-test needs Qt's Wayland platform plugin, "
                                      "which is not installed.\nInstall the Debian package qt6-wayland");
        } else {
            // Counts up from 250 past any display number with a socket or lock file, so no server
            // answers at the chosen one.
            int number = 250;
            while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
                   || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                ++number;
            environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(number));
            expected = QStringLiteral("Hourlet cannot open its window: no display server answers at DISPLAY=:%1").arg(number);
        }
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, {});
        QVERIFY2(process.waitForFinished(20000), qPrintable(process.errorString()));
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        QVERIFY2(process.exitStatus() == QProcess::NormalExit, qPrintable(errors));
        // The program must end normally with status 1 and the exact explanation on standard error.
        QCOMPARE(process.exitCode(), 1);
        QVERIFY2(errors.contains(expected), qPrintable(errors));
    }

    void theScheduleFileAloneHoldsTheBlocksAfterQuit()
    {
        QVERIFY2(startWithTasks(), qPrintable(m_run->error()));
        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("ctrl+n")}));
        QVERIFY2(m_run->waitForStandaloneBlocks([](const QList<StoredBlock>& blocks) { return blocks.size() == 1; }),
                 qPrintable(m_run->files().lastError()));
        const auto status = m_run->quit();
        QVERIFY2(status == 0, qPrintable(m_run->error()));

        // A backup of the schedule file alone, as a user would copy it.
        QTemporaryDir backup;
        const QString copy = backup.filePath(QStringLiteral("schedule.sqlite"));
        QVERIFY(QFile::copy(m_run->files().schedulePath(), copy));
        try {
            // Only the copied main file is opened, so the block must have been written into it by
            // quit time and not left in another file beside it. Exactly one row titled Untitled
            // must be there.
            SQLite::Database db(copy.toStdString(), SQLite::OPEN_READWRITE);
            SQLite::Statement query(db, "SELECT title FROM standaloneBlock");
            QVERIFY(query.executeStep());
            QCOMPARE(QString::fromStdString(query.getColumn(0).getString()), QStringLiteral("Untitled"));
            QVERIFY(!query.executeStep());
        } catch (const std::exception& error) {
            QFAIL(error.what());
        }
    }

    void aTaskDraggedIntoAnotherProgramCarriesItsPayload()
    {
        QVERIFY2(startWithTasks(), qPrintable(m_run->error()));
        const auto main = m_run->desktop().windowGeometry(m_run->window());
        QVERIFY(main);
        QProcess receiver;
        receiver.setProcessEnvironment(m_run->desktop().environment());
        // The receiver sits 10 points right of the main window, so the drag leaves the program's
        // window.
        const QRect place(main->right() + 10, 100, 130, 300);
        receiver.start(QStringLiteral(HOURLET_DROP_RECEIVER),
                       {QStringLiteral("application/x-com.dayslab.task-item"), QString::number(place.x()),
                        QString::number(place.y()), QString::number(place.width()), QString::number(place.height())});
        QVERIFY(receiver.waitForStarted(10000));
        QVERIFY(m_run->desktop().waitForWindow(QStringLiteral("^Drop Receiver$")));

        const QList<QRect> lines = m_run->settledTaskListLines(QStringLiteral("task-list"));
        // Three lines are expected; the third, at the bottom, is the one dragged as the task.
        QVERIFY2(lines.size() == 3, qPrintable(QStringLiteral("expected 3 lines in the task list, found %1").arg(lines.size())));
        QVERIFY2(m_run->desktop().drag(m_run->toScreen(lines[2].center()), place.center(), 24, 30), qPrintable(m_run->error()));

        QByteArray output;
        // The wait's result is ignored; no output shows up as an empty payload below.
        waitFor(
            [&] {
                output += receiver.readAllStandardOutput();
                return output.contains("bytes:");
            },
            10000);
        receiver.kill();
        receiver.waitForFinished(5000);
        // Six is the length of "bytes:"; the rest of the line is the hex that the receiver
        // printed.
        const QByteArray line = output.mid(output.indexOf("bytes:") + 6).trimmed();
        // The payload is decoded from hex back into JSON and must name the task's UUID and title.
        const QJsonObject payload = QJsonDocument::fromJson(QByteArray::fromHex(line)).object();
        QVERIFY2(!payload.isEmpty(), output.constData());
        QCOMPARE(payload.value(QStringLiteral("taskUUID")).toString(), m_flights);
        QCOMPARE(payload.value(QStringLiteral("title")).toString(), QStringLiteral("Book the flights"));
    }
};

QTEST_GUILESS_MAIN(TestE2eDesktop)
#include "tst_e2e_desktop.moc"
