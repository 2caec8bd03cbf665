// The schedule's folder on a disk that fails it: full, or not writable. The folder is a real
// file system of its own (a small tmpfs), mounted read-only or filled up, so that the failure is
// the one a user meets, also as root (which file permissions do not stop).

#include "StoreFixture.h"
#include "TestSupport.h"

#include "platform/Error.h"
#include "store/ScheduleStore.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <optional>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace hourlet;
using namespace hourlet::test;
using store::ScheduleStore;

namespace {

// Set in main(): the mounts of this test stay in a mount namespace of its own, which goes with
// the process, so a test that fails half-way leaves nothing mounted.
bool ownMountNamespace = false;

bool enterOwnMountNamespace()
{
    // Before any thread exists: a namespace entered later would hold the calling thread only.
    return ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A tmpfs of its own at a folder, unmounted when it goes.
class SmallDisk {
public:
    explicit SmallDisk(const QString& folder) : m_folder(QFile::encodeName(folder))
    {
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k,mode=0755") == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isMounted() const { return m_mounted; }
    bool setReadOnly(bool readOnly)
    {
        return ::mount(nullptr, m_folder.constData(), nullptr,
                       MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0), nullptr)
            == 0;
    }
    // Writes a file until the disk has no space left, then frees `leave` bytes of it; true when
    // it ran full.
    bool fill(qint64 leave = 0)
    {
        QFile filler(QDir(QFile::decodeName(m_folder)).filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray chunk(4096, 'x');
        while (filler.write(chunk) == chunk.size()) {
        }
        return filler.error() != QFileDevice::NoError && filler.resize(filler.size() - leave);
    }
    bool makeRoom() { return QFile::remove(QDir(QFile::decodeName(m_folder)).filePath(QStringLiteral("filler"))); }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

QDateTime day() { return localMoment(2025, 3, 14); }

} // namespace

class TestScheduleFolder : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryDataHome> m_home;
    std::unique_ptr<SmallDisk> m_disk;

    // The folder on a disk of its own, with a schedule in it when asked for.
    void prepare(bool withSchedule)
    {
        QVERIFY(QDir().mkpath(m_home->supportFolder()));
        m_disk = std::make_unique<SmallDisk>(m_home->supportFolder());
        QVERIFY2(m_disk->isMounted(), "could not mount a tmpfs for the data folder");
        if (withSchedule) {
            ScheduleStore store(false);
            store.addStandaloneBlock(QStringLiteral("Written before"), day(), 540, 30, 0);
        }
    }

    void breakDisk(const QString& trouble)
    {
        if (trouble == QLatin1String("full"))
            QVERIFY(m_disk->fill());
        else if (trouble == QLatin1String("nearly full"))
            QVERIFY(m_disk->fill(8192)); // less than SQLite's index of the log takes
        else
            QVERIFY(m_disk->setReadOnly(true));
    }

    void mendDisk(const QString& trouble)
    {
        if (trouble.contains(QLatin1String("full")))
            QVERIFY(m_disk->makeRoom());
        else
            QVERIFY(m_disk->setReadOnly(false));
    }

    // The description names the data folder and says what is wrong with it, in place of
    // SQLite's own words.
    void expectClearWords(const QString& description, const QString& trouble)
    {
        const QString folder = m_home->supportFolder();
        const QString expected = trouble.contains(QLatin1String("full"))
            ? QStringLiteral("no space left on the disk that holds the folder “%1”").arg(folder)
            : QStringLiteral("the folder “%1” cannot be written").arg(folder);
        QVERIFY2(description.contains(expected, Qt::CaseInsensitive), qPrintable(description));
        QVERIFY2(!description.contains(QStringLiteral("disk I/O error"))
                     && !description.contains(QStringLiteral("unable to open database file"))
                     && !description.contains(QStringLiteral("database or disk is full"))
                     && !description.contains(QStringLiteral("readonly database")),
                 qPrintable(description));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a file system for the data folder needs root (CI runs as root)");
        QVERIFY2(ownMountNamespace, "could not enter a mount namespace of the test's own");
    }
    void init() { m_home = std::make_unique<TemporaryDataHome>(); }
    void cleanup()
    {
        m_disk.reset();
        m_home.reset();
    }

    // Opening the schedule in a folder that fails says what is wrong and where, not SQLite's
    // "disk I/O error" or "unable to open database file".
    void openingSaysWhatIsWrongWithTheFolder_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<bool>("withSchedule");
        QTest::newRow("full disk, no schedule yet") << QStringLiteral("full") << false;
        QTest::newRow("nearly full disk, no schedule yet") << QStringLiteral("nearly full") << false;
        QTest::newRow("read-only folder, no schedule yet") << QStringLiteral("read-only") << false;
        QTest::newRow("read-only folder, a schedule in it") << QStringLiteral("read-only") << true;
    }

    void openingSaysWhatIsWrongWithTheFolder()
    {
        QFETCH(QString, trouble);
        QFETCH(bool, withSchedule);
        prepare(withSchedule);
        breakDisk(trouble);

        std::optional<QString> failure;
        try {
            ScheduleStore store(false);
            // A schedule that opens in a read-only folder fails at the first change instead.
            store.addStandaloneBlock(QStringLiteral("New"), day(), 600, 30, 0);
        } catch (const Error& e) {
            failure = e.description();
        }
        QVERIFY2(failure, "the schedule opened and took a change");
        qInfo("%s", qPrintable(*failure));
        expectClearWords(*failure, trouble);

        // Mended, the folder opens, and what was written before is there.
        mendDisk(trouble);
        ScheduleStore store(false);
        test::waitFor(store.loadBlocks(day()));
        QCOMPARE(store.standaloneBlocks().size(), withSchedule ? 1 : 0);
    }

    // The disk fills up while the schedule is open: a change fails with words that say why,
    // leaves the lists as they were, and once there is room again the next change is saved.
    void aChangeOnAFullDiskSaysWhy()
    {
        prepare(true);
        ScheduleStore store(false);
        test::waitFor(store.loadBlocks(day()));
        QCOMPARE(store.standaloneBlocks().size(), 1);
        breakDisk(QStringLiteral("full"));

        std::optional<QString> failure;
        try {
            // Enough to need new pages, not only a page already in the log.
            store.addStandaloneBlock(QString(20000, QLatin1Char('t')), day(), 600, 30, 0);
        } catch (const Error& e) {
            failure = e.description();
        }
        QVERIFY2(failure, "the change was saved on a full disk");
        qInfo("%s", qPrintable(*failure));
        expectClearWords(*failure, QStringLiteral("full"));
        QVERIFY2(failure->contains(QStringLiteral("the change could not be saved")), qPrintable(*failure));
        QCOMPARE(store.standaloneBlocks().size(), 1);

        mendDisk(QStringLiteral("full"));
        store.addStandaloneBlock(QStringLiteral("After"), day(), 600, 30, 0);
        QCOMPARE(store.standaloneBlocks().size(), 2);
        test::waitFor(store.loadBlocks(day()));
        QCOMPARE(store.standaloneBlocks().size(), 2);
    }
};

int main(int argc, char** argv)
{
    ownMountNamespace = enterOwnMountNamespace();
    QCoreApplication app(argc, argv);
    TestScheduleFolder test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_schedulefolder.moc"
