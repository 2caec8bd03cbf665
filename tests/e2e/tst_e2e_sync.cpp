#include "ApacheServer.h"
#include "PlannerSession.h"
#include "ThingsDatabaseBuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include <memory>

using namespace hourlet::e2e;
using hourlet::test::ApacheServer;
using hourlet::test::ThingsTaskRow;

namespace {

const QString davUser = QStringLiteral("planner");
const QString davPassword = QStringLiteral("e2e-secret, with comma");

// The program sends a change two seconds after it was made and looks for changes on the server
// once a minute; here a fifth of a second after and every 300 ms, so a change travels within a
// second (more on a loaded machine). Both defaults have their own test with the sync engine.
constexpr int travelMs = 30000;

QProcessEnvironment syncQuickly()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOURLET_TEST_SYNC_SEND_DELAY_MS"), QStringLiteral("200"));
    environment.insert(QStringLiteral("HOURLET_TEST_SYNC_FETCH_INTERVAL_MS"), QStringLiteral("300"));
    return environment;
}

} // namespace

// Two machines, each with its own home and desktop, keeping one schedule in step through the
// same WebDAV account on a real Apache server.
class TestE2eSync : public QObject {
    Q_OBJECT

    std::unique_ptr<ApacheServer> m_server;
    std::unique_ptr<PlannerSession> m_first;
    std::unique_ptr<PlannerSession> m_second;

    // Sync switched on, the account in its file with the password (no Secret Service runs in
    // the session) readable by its owner only, and the same Things 3 task on both machines.
    bool prepare(PlannerSession& machine)
    {
        if (!machine.start())
            return false;
        machine.files().writeSettings({{QStringLiteral("iCloudSyncEnabled"), true}, {QStringLiteral("showCurrentTimeLine"), false}});
        QFile account(machine.files().cloudAccountPath());
        if (!account.open(QIODevice::WriteOnly))
            return false;
        account.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        account.write(QStringLiteral("[General]\nurl=%1\nuser=%2\npassword=%3\n")
                          .arg(m_server->baseUrl().toString(), davUser, davPassword)
                          .toUtf8());
        account.close();
        machine.things().addTask(ThingsTaskRow{.uuid = QStringLiteral("shared-task"), .title = QStringLiteral("Sort the mail"), .start = 0});
        return true;
    }

    // Record files the server holds below the account's folder.
    int serverRecordFiles() const
    {
        int files = 0;
        QDirIterator it(m_server->davDirectory(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            files += it.filePath().contains(QStringLiteral("ScheduleZone")) ? 1 : 0;
        }
        return files;
    }

private slots:
    void init()
    {
        m_server = std::make_unique<ApacheServer>(ApacheServer::Options{.user = davUser, .password = davPassword});
        m_first = std::make_unique<PlannerSession>();
        m_second = std::make_unique<PlannerSession>();
    }

    void cleanup()
    {
        m_first->keepShotsOfScenario(QStringLiteral("-first"));
        m_second->keepShotsOfScenario(QStringLiteral("-second"));
        m_first.reset();
        m_second.reset();
        m_server.reset();
    }

    void blockTravelsAndDeletionComesBack()
    {
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        QVERIFY2(prepare(*m_first), qPrintable(m_first->error()));
        QVERIFY2(prepare(*m_second), qPrintable(m_second->error()));

        // The first machine plans a block; it is sent to the server.
        QVERIFY2(m_first->launch(true, 9, syncQuickly()), qPrintable(m_first->error()));
        QVERIFY(m_first->desktop().key(m_first->window(), {QStringLiteral("ctrl+n")}));
        QVERIFY2(m_first->waitForStandaloneBlocks([](const QList<StoredBlock>& blocks) { return blocks.size() == 1; }),
                 qPrintable(m_first->error()));
        const StoredBlock made = m_first->lastStandaloneBlocks()[0];
        QVERIFY2(waitFor([&] { return serverRecordFiles() >= 1; }, 30000),
                 qPrintable(QStringLiteral("nothing reached the server: ") + m_first->error()));
        m_first->shot(QStringLiteral("made"));

        // The second machine, started afterwards, gets it and draws it at its time.
        QVERIFY2(m_second->launch(true, 9, syncQuickly()), qPrintable(m_second->error()));
        QVERIFY2(m_second->waitForStandaloneBlocks(
                     [&](const QList<StoredBlock>& blocks) {
                         return blocks.size() == 1 && blocks[0].id == made.id && blocks[0].startTime == made.startTime
                             && blocks[0].date == made.date && blocks[0].title == made.title;
                     },
                     travelMs),
                 qPrintable(describe(m_second->lastStandaloneBlocks()) + m_second->error()));
        const QRect card = m_second->cardRect(made.startTime, made.duration).adjusted(4, 4, -100, -4);
        QImage arrived;
        QVERIFY2(waitFor(
                     [&] {
                         arrived = m_second->desktop().screenshot(m_second->window());
                         return !inkBands(arrived, card.left(), card.right(), card.top(), 40).isEmpty()
                             && inkBands(arrived, card.left(), card.right(), card.top(), 40).first().top() < card.bottom();
                     },
                     5000, 30),
                 "the second machine stores the block but draws no card at its time");
        m_second->shot(QStringLiteral("arrived"));

        // Deleted there (selected by a click, then Backspace), it leaves the first machine too.
        QVERIFY(m_second->desktop().click(m_second->toScreen(QPoint(card.left() + 200, card.center().y()))));
        QVERIFY2(!m_second->settledShot(QStringLiteral("selected"), arrived, m_second->cardRect(made.startTime, made.duration)).isNull(),
                 "the clicked card shows no selection");
        QVERIFY(m_second->desktop().key(m_second->window(), {QStringLiteral("BackSpace")}));
        QVERIFY2(m_second->waitForStandaloneBlocks([](const QList<StoredBlock>& blocks) { return blocks.isEmpty(); }),
                 qPrintable(describe(m_second->lastStandaloneBlocks())));
        QVERIFY2(waitFor([&] { return serverRecordFiles() == 0; }, 30000),
                 qPrintable(QStringLiteral("the deletion did not reach the server: ") + m_second->error()));
        QVERIFY2(m_first->waitForStandaloneBlocks([](const QList<StoredBlock>& blocks) { return blocks.isEmpty(); }, travelMs),
                 qPrintable(QStringLiteral("the deletion did not reach the first machine: ") + describe(m_first->lastStandaloneBlocks())
                            + m_first->error()));
        const int cardTop = m_first->cardRect(made.startTime, made.duration).top() + 4;
        QVERIFY2(waitFor(
                     [&] {
                         const QImage gone = m_first->desktop().screenshot(m_first->window());
                         return inkBands(gone, card.left(), card.right(), cardTop, 40).isEmpty();
                     },
                     5000, 30),
                 "the first machine still draws the deleted block");
        m_first->shot(QStringLiteral("gone"));
    }
};

QTEST_GUILESS_MAIN(TestE2eSync)
#include "tst_e2e_sync.moc"
